#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace quenbrook {

// Which browser origins the local API accepts and whether a Host header names this loopback server.
// Pure functions of their inputs; the server keeps the stored settings.
class LocalAPIOriginPolicy {
  public:
    // The one trusted web origin, a build setting.
    static const std::set<QString>& builtInAllowedOrigins();
    // "chrome-extension://", "moz-extension://", "safari-web-extension://", in this order.
    static const QStringList& extensionOriginPrefixes();
    static bool hasExtensionOriginPrefix(const QString& origin);

    // The origin to accept and echo, or nothing.
    static std::optional<QString> corsOrigin(const QString& origin, bool allowExtensionPages,
                                             const std::set<QString>& storedAllowedOrigins,
                                             bool allowNullOrigin);
    // The stored list, trimmed, with everything but extension origins and the built-in one dropped.
    static std::set<QString> normalizedAllowedOrigins(const QStringList& origins);
    static bool isAllowedHost(const std::optional<QString>& host, std::optional<int> serverPort);
};

}  // namespace quenbrook
