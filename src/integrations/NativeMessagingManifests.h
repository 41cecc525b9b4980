#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quenbrook {

// The per-user manifests that tell browsers where the native-messaging host lives.
class NativeMessagingManifests {
  public:
    struct Location {
        QString browser;
        QString folder;
        bool firefoxStyle = false;  // "allowed_extensions" instead of "allowed_origins"
    };

    // Chromium, Google Chrome, Brave, Vivaldi, Edge (under $XDG_CONFIG_HOME) and Firefox (~/.mozilla).
    static std::vector<Location> locations();

    // The host executable beside the running program, or where it is installed; empty when neither
    // exists.
    static QString hostExecutablePath();

    // The manifest text for one location.
    static QByteArray manifest(const Location& location, const QString& executablePath,
                               const QStringList& chromeExtensionIds, const QStringList& firefoxExtensionIds);

    // Writes every manifest whose text differs from what is on disk; returns the paths written.
    // Unchanged files are left alone, so a second run writes nothing.
    static QStringList writeAll(const QString& executablePath);
    static QStringList writeAll(const QString& executablePath, const QStringList& chromeExtensionIds,
                                const QStringList& firefoxExtensionIds);

    static QStringList configuredChromeExtensionIds();
    static QStringList configuredFirefoxExtensionIds();
};

}  // namespace quenbrook
