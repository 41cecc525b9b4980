/*
 * Keeps the one set of scripting hooks, built on first use, and logs a warning with the hook's
 * name when a caller reports it unbound.
 */
#include "shell/automation/ScriptingServices.h"

#include "kit/logging/Log.h"

namespace quenbrook {

ScriptingServices& ScriptingServices::shared() {
    static ScriptingServices services;
    return services;
}

bool ScriptingServices::isBound(bool bound, const char* hook) {
    if (!bound) {
        QB_LOG_WARN(QStringLiteral("Scripting service not available: %1").arg(QString::fromLatin1(hook)));
    }
    return bound;
}

}  // namespace quenbrook
