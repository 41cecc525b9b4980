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

    // Seconds on a monotonic clock (time since boot), for intervals that must not jump with the wall
    // clock; tests replace it.
    static double uptime();
    // Installs a replacement; an empty function restores the monotonic clock.
    static void setUptimeProvider(std::function<double()> provider);
};

}  // namespace quenbrook::platform
