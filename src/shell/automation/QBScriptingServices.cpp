/*
 * Holds the one services object the whole process shares and logs a warning naming the hook when a
 * caller finds it unbound.
 */
#include "shell/automation/QBScriptingServices.h"

#include "kit/logging/Log.h"

namespace quenbrook {

QBScriptingServices& QBScriptingServices::shared() {
    static QBScriptingServices services;
    return services;
}

bool QBScriptingServices::isBound(bool bound, const char* hook) {
    if (!bound) {
        QB_LOG_WARN(QStringLiteral("Scripting service not available: %1").arg(QString::fromLatin1(hook)));
    }
    return bound;
}

}  // namespace quenbrook
