#pragma once

#include <QDateTime>

#include <functional>

namespace quenbrook::platform {

// The current time for code whose behaviour depends on it (ages, expiries); tests replace it.
class Clock {
  public:
    static QDateTime now();
    // Installs a replacement; an empty function restores the system clock.
    static void setNowProvider(std::function<QDateTime()> provider);
};

}  // namespace quenbrook::platform
