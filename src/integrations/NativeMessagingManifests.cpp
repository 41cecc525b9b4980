/*
 * Generates a JSON manifest for each supported browser and brings the copies on disk up to date.
 * The list of locations decides both where a manifest goes and which of two formats it takes. For
 * each location the text is built first and then compared with the existing file, so a write
 * happens only on a difference. A failure at one browser is logged and the loop moves on to the
 * next.
 */
#include "integrations/NativeMessagingManifests.h"

#include "QuenbrookVersion.h"
#include "kit/SharedConstants.h"
#include "kit/logging/Log.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace quenbrook {

std::vector<NativeMessagingManifests::Location> NativeMessagingManifests::locations() {
    const QString config = platform::Paths::configHome();
    const QString home = platform::Paths::homeDirectory();
    // The folder may have several parts: "BraveSoftware/Brave-Browser" gives a browser folder of
    // that path under the configuration home, with "/NativeMessagingHosts" added for the
    // manifests.
    const auto chromium = [&config](const char* browser, const char* folder) {
        const QString browserFolder = config + QLatin1Char('/') + QString::fromLatin1(folder);
        return Location{QString::fromLatin1(browser), browserFolder + QStringLiteral("/NativeMessagingHosts"),
                        false, browserFolder};
    };
    return {
        chromium("Chromium", "chromium"),
        chromium("Google Chrome", "google-chrome"),
        chromium("Brave", "BraveSoftware/Brave-Browser"),
        chromium("Vivaldi", "vivaldi"),
        chromium("Microsoft Edge", "microsoft-edge"),
        {QStringLiteral("Firefox"), home + QStringLiteral("/.mozilla/native-messaging-hosts"), true,
         home + QStringLiteral("/.mozilla")},
    };
}

QString NativeMessagingManifests::hostExecutablePath() {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QString(kNativeHostExecutable);
    // The program's own folder is tried first, so a host lying beside it wins over an installed
    // one. For a program in /usr/bin the second candidate cleans up to a path in
    // /usr/libexec/quenbrook.
    for (const QString& candidate :
         {dir + QLatin1Char('/') + name,
          QDir::cleanPath(dir + QStringLiteral("/../libexec/quenbrook/") + name)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            return info.absoluteFilePath();
        }
    }
    return {};
}

// Empty parts are dropped, so a trailing comma adds no id. Spaces around an id remain here and are
// trimmed when the manifest is built.
QStringList NativeMessagingManifests::configuredChromeExtensionIds() {
    return QString::fromLatin1(QUENBROOK_CHROME_EXTENSION_IDS).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QStringList NativeMessagingManifests::configuredFirefoxExtensionIds() {
    return QString::fromLatin1(QUENBROOK_FIREFOX_EXTENSION_IDS).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QByteArray NativeMessagingManifests::manifest(const Location& location, const QString& executablePath,
                                              const QStringList& chromeExtensionIds,
                                              const QStringList& firefoxExtensionIds) {
    QJsonObject object{
        {QStringLiteral("name"), QString(kNativeHostName)},
        {QStringLiteral("description"), QStringLiteral("Quenbrook")},
        {QStringLiteral("path"), executablePath},
        {QStringLiteral("type"), QStringLiteral("stdio")},
    };
    QJsonArray allowed;
    if (location.firefoxStyle) {
        for (const QString& id : firefoxExtensionIds) {
            allowed.append(id.trimmed());
        }
        object.insert(QStringLiteral("allowed_extensions"), allowed);
    } else {
        for (const QString& id : chromeExtensionIds) {
            // Chromium browsers match a whole origin, including the trailing slash, whereas the
            // Firefox branch lists bare ids.
            allowed.append(QStringLiteral("chrome-extension://%1/").arg(id.trimmed()));
        }
        object.insert(QStringLiteral("allowed_origins"), allowed);
    }
    // QJsonObject keeps its keys sorted, so equal input gives equal bytes. The comparison in
    // writeAll depends on that.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QStringList NativeMessagingManifests::writeAll(const QString& executablePath) {
    return writeAll(executablePath, configuredChromeExtensionIds(), configuredFirefoxExtensionIds());
}

QStringList NativeMessagingManifests::writeAll(const QString& executablePath,
                                               const QStringList& chromeExtensionIds,
                                               const QStringList& firefoxExtensionIds) {
    QStringList written;
    // hostExecutablePath() returns an empty string when it finds no host. Stopping here keeps
    // existing manifests from being overwritten with an empty path.
    if (executablePath.isEmpty()) {
        return written;
    }
    const QString fileName = QString(kNativeHostName) + QStringLiteral(".json");
    for (const Location& location : locations()) {
        if (!QFileInfo(location.browserFolder).isDir()) {
            continue;
        }
        const QString path = location.folder + QLatin1Char('/') + fileName;
        const QByteArray text = manifest(location, executablePath, chromeExtensionIds, firefoxExtensionIds);
        QFile existing(path);
        // A missing or unreadable file fails to open and is treated like one with different text,
        // so it goes on to be written.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text) {
            continue;
        }
        existing.close();
        if (!QDir().mkpath(location.folder)) {
            QB_LOG_WARN(QStringLiteral("Could not create %1 for the %2 native messaging host")
                            .arg(location.folder, location.browser));
            continue;
        }
        // QSaveFile writes to a temporary file and replaces the target only in commit(). A browser
        // therefore does not read a half-written manifest, and after a failed write the former one
        // is still in place.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            QB_LOG_WARN(QStringLiteral("Could not write the %1 native messaging manifest %2: %3")
                            .arg(location.browser, path, file.errorString()));
            continue;
        }
        written << path;
    }
    return written;
}

}  // namespace quenbrook
