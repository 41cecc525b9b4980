/*
 * Forwards events to one process-wide callback, held in a function-local static so that it is
 * constructed on first use, even when another static's initialiser binds it.
 */
#include "integrations/IntegrationsAnalytics.h"

namespace quenbrook {

namespace {
IntegrationsAnalytics::Sink& sink() {
    static IntegrationsAnalytics::Sink value;
    return value;
}
}  // namespace

void IntegrationsAnalytics::setSink(Sink value) {
    sink() = std::move(value);
}

void IntegrationsAnalytics::trackEvent(const std::optional<QString>& name, const QString& path,
                                       const std::optional<QVariantMap>& properties) {
    if (const Sink& current = sink()) {
        current(name, path, properties);
    }
}

}  // namespace quenbrook
