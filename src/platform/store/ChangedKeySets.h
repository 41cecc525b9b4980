#pragma once

// Internal to the store: the changed-key sets that objects-did-change reports.

#include "platform/store/ChangeRecord.h"

#include <QSet>
#include <QString>

#include <map>
#include <vector>

namespace quenbrook::platform {

class EntityDescription;

// The names of the attributes and relationships a record changes.
QSet<QString> keysOf(const EntityDescription& entity, const ChangeRecord& record);

// The changed-key sets of one save. Records that changed the same keys get one shared set, so a
// save of many alike records builds a handful of sets instead of one per record.
class ChangedKeySets {
  public:
    QSet<QString> keysOf(const EntityDescription& entity, const ChangeRecord& record);

  private:
    std::vector<int> signature_;
    std::map<std::vector<int>, QSet<QString>> sets_;
};

}  // namespace quenbrook::platform
