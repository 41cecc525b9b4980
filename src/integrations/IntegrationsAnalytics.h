#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quenbrook {

// The analytics entry point of the integrations and onboarding code. The program's analytics live
// above this layer, so start-up binds the sink; unbound, nothing is recorded.
class IntegrationsAnalytics {
  public:
    using Sink = std::function<void(const std::optional<QString>& name, const QString& path,
                                    const std::optional<QVariantMap>& properties)>;

    static void setSink(Sink sink);
    static void trackEvent(const std::optional<QString>& name, const QString& path,
                           const std::optional<QVariantMap>& properties = std::nullopt);
};

}  // namespace quenbrook
