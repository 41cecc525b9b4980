#pragma once

#include <QLatin1StringView>

namespace quenbrook {

// Where the running program answers on the session bus, and its scripting interface (the native
// messaging host calls it too, and links nothing of the program's).
inline constexpr QLatin1StringView kDBusServiceName{"com.zellmoor.Quenbrook"};
inline constexpr QLatin1StringView kDBusObjectPath{"/com/zellmoor/Quenbrook"};
inline constexpr QLatin1StringView kDBusScriptingInterface{"com.zellmoor.Quenbrook.Scripting"};

// A page refused by the limit of page submissions a minute: nothing of it was kept.
inline constexpr QLatin1StringView kDBusErrorRateLimited{"com.zellmoor.Quenbrook.Error.RateLimited"};

}  // namespace quenbrook
