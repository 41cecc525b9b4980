/*
 * Filters usage events by the user's setting and passes those that remain to the registered
 * clients. The registry is shared static state without a lock, and an event reaches just the
 * clients registered before it.
 */
#include "shell/analytics/ZMWAnalytics.h"

#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"

#include <vector>

namespace quenbrook {

namespace {

// Created on first use, so registration does not depend on the order in which static objects are
// set up.
std::vector<std::shared_ptr<AnalyticsClient>>& clients() {
    static std::vector<std::shared_ptr<AnalyticsClient>> registry;
    return registry;
}

}  // namespace

void ZMWAnalytics::trackEvent(const std::optional<QString>& name, const QString& path,
                              const std::optional<QVariantMap>& properties) {
    const bool allowed = platform::UserDefaults::standard().get(kAllowAnalyticsKey);
    QVariantMap sent;
    if (allowed) {
        sent = properties.value_or(QVariantMap());
    } else {
        // The user turned analytics off: only an event that reports that choice itself goes out.
        if (!properties || properties->isEmpty() || !properties->contains(QString(kForcedKey))) {
            return;
        }
        sent = *properties;
    }
    // Overwrites a "Build type" given by the caller.
    sent.insert(QString(kBuildTypeKey), QString(kBuildTypeValue));
    // The marker is for the check above and is removed whether analytics is on or off. With
    // analytics off, {"Forced": true, "State": "off"} goes out as {"State": "off", "Build type":
    // "Direct"}; the marker's value is not looked at.
    sent.remove(QString(kForcedKey));
    for (const auto& client : clients()) {
        client->trackEvent(name, path, sent);
    }
}

void ZMWAnalytics::registerClient(std::shared_ptr<AnalyticsClient> client) {
    // Keeping null out lets trackEvent call the clients without a check.
    if (client) {
        clients().push_back(std::move(client));
    }
}

std::size_t ZMWAnalytics::clientCount() {
    return clients().size();
}

void ZMWAnalytics::removeAllClients() {
    clients().clear();
}

void ZMWAnalytics::removeAllClientsForTesting() {
    clients().clear();
}

}  // namespace quenbrook
