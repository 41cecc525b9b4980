#pragma once

#include <QString>

#include <functional>

namespace quenbrook::platform {

// Catches a context or object used off its queue. In debug builds a violation fails an assertion;
// a handler installed here receives violations instead (and turns the check on in release builds),
// so tests can see them.
class QueueChecking {
  public:
    using Handler = std::function<void(const QString& message)>;

    static void setViolationHandler(Handler handler);  // an empty handler restores the default
    static bool isActive();
    static void reportViolation(const QString& message);
};

}  // namespace quenbrook::platform
