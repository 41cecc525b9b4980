#pragma once

#include "shell/analytics/AnalyticsClient.h"

#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <memory>
#include <optional>

namespace quenbrook {

// The one way the program reports usage events: applies the user's choice ("AllowAnalytics"), adds the
// fixed "Build type" property and hands the event to every registered client. Main thread only.
class ZMWAnalytics {
  public:
    static constexpr QLatin1StringView kForcedKey{"Forced"};
    static constexpr QLatin1StringView kBuildTypeKey{"Build type"};
    static constexpr QLatin1StringView kBuildTypeValue{"Direct"};

    // `properties` absent and empty are different: only given, non-empty properties holding "Forced"
    // pass while analytics is off.
    static void trackEvent(const std::optional<QString>& name, const QString& path,
                           const std::optional<QVariantMap>& properties = std::nullopt);

    // Appends a client (none for a null one); clients are never removed while the program runs.
    static void registerClient(std::shared_ptr<AnalyticsClient> client);
    static std::size_t clientCount();
    // Empties the registry; for tests.
    // Drops every client; at the end of the run, while the application object still exists (a
    // client's network objects must not be torn down after it).
    static void removeAllClients();
    static void removeAllClientsForTesting();
};

}  // namespace quenbrook
