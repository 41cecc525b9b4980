#pragma once

#include <vector>

namespace quenbrook {

class Filter;

// Rebuilds the items snapshot scripts read and, when sent to filters, their cached entries.
class QBRefreshEntriesCommand {
  public:
    // No receivers: the application.
    explicit QBRefreshEntriesCommand(std::vector<Filter*> evaluatedReceivers = {});

    void performDefaultImplementation() const;

  private:
    std::vector<Filter*> receivers_;
};

}  // namespace quenbrook
