#pragma once

#include <QString>

namespace quenbrook {

// Joins scripting to the running program: the scripting services to the index processor and the
// data model, and the scripting and Services interfaces to the object the single instance put on the
// session bus. Main thread, once the store is open.
class ScriptingBinding {
  public:
    static constexpr QLatin1StringView kNoBusObject{
        "Scripting and the Services method are not available: Quenbrook is not on the session bus"};

    static void bindToProgram();
    // False (and logged) when no object is registered on the bus, as when there is no session bus.
    static bool installOnBus();
};

}  // namespace quenbrook
