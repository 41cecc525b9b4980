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
        // The browser's own configuration folder: a manifest is written only where it exists, so a
        // browser that is not installed gets no folder made for it.
        QString browserFolder;
    };

    // Chromium, Google Chrome, Brave, Vivaldi, Edge (under $XDG_CONFIG_HOME) and Firefox (~/.mozilla).
    static std::vector<Location> locations();

    // The host executable beside the running program, or where it is installed; empty when neither
    // exists.
    static QString hostExecutablePath();

    // The manifest text for one location.
    static QByteArray manifest(const Location& location, const QString& executablePath,
                               const QStringList& chromeExtensionIds, const QStringList& firefoxExtensionIds);

    // Writes every manifest whose text differs from what is on disk, for the browsers whose
    // configuration folder exists; returns the paths written. Unchanged files are left alone, so a
    // second run writes nothing; a browser set up later gets its manifest at the next start.
    static QStringList writeAll(const QString& executablePath);
    static QStringList writeAll(const QString& executablePath, const QStringList& chromeExtensionIds,
                                const QStringList& firefoxExtensionIds);

    static QStringList configuredChromeExtensionIds();
    static QStringList configuredFirefoxExtensionIds();
};

}  // namespace quenbrook
