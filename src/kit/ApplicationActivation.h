#pragma once

#include <QLatin1String>

namespace quenbrook {

// Posted (object: the application) when the program becomes active after another program had the
// focus; a focus moving between two windows of ours posts nothing.
inline constexpr QLatin1StringView kApplicationDidBecomeActiveNotification{
    "ApplicationDidBecomeActiveNotification"};

}  // namespace quenbrook
