#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

namespace quenbrook::platform {

// Bytes from the kernel's secure random source (getrandom(2)). Unlike Qt's system generator, a
// failure is reported instead of being papered over with a weaker source.
class SecureRandom {
  public:
    // `count` random bytes, or nothing when the kernel could not deliver them.
    static std::optional<QByteArray> bytes(int count);

    // Tests replace the source to see how callers handle a failure; an empty function restores it.
    static void setSourceForTesting(std::function<std::optional<QByteArray>(int)> source);
};

}  // namespace quenbrook::platform
