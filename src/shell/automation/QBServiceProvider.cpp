/*
 * Turns the texts another program sends into local paths and hands them on as one batch. Each
 * entry goes through pathOfEntry, which passes texts with a scheme to pathOfFileURL and takes the
 * rest only as absolute paths. All entries are checked before the addPaths hook is called, so one
 * bad entry means nothing is added.
 */
#include "shell/automation/QBServiceProvider.h"

#include "platform/files/NativePath.h"
#include "shell/automation/ScriptingServices.h"

#include <QRegularExpression>

namespace quenbrook {

std::optional<QString> QBServiceProvider::pathOfFileURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // "file://server/x" names a file on another machine, not "/x" here.
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    // The percent-encoded bytes of a name that is not UTF-8 (what a file manager hands over for such
    // a file) are kept, so the path still reaches the file.
    const QString path =
        platform::decodePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) {
        return std::nullopt;
    }
    return path;
}

bool QBServiceProvider::hasURLScheme(const QString& text) {
    // A colon after a slash does not count: "/a:b" stays a path, while "mailto:x" matches and is
    // then refused as no file URL.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

std::optional<QString> QBServiceProvider::pathOfEntry(const QString& entry) {
    if (hasURLScheme(entry)) {
        return pathOfFileURL(QUrl(entry, QUrl::StrictMode));
    }
    if (!entry.startsWith(QLatin1Char('/')) || entry.contains(QChar(0))) {
        return std::nullopt;
    }
    return entry;
}

bool QBServiceProvider::addToQuenbrookService(const QStringList& pboard, const QString& /*userData*/,
                                              QString* error) {
    QStringList paths;
    QStringList refused;
    for (const QString& entry : pboard) {
        if (const auto path = pathOfEntry(entry)) {
            paths << *path;
        } else {
            refused << entry;
        }
    }
    if (!refused.isEmpty()) {
        if (error) {
            *error = QString(kErrorNotAFileFormat).arg(refused.join(QStringLiteral(", ")));
        }
        return false;
    }
    // Reached only with an empty request, since each entry lands in one of the two lists; it
    // succeeds even while the hook is unbound.
    if (paths.isEmpty()) {
        return true;
    }
    const ScriptingServices& services = ScriptingServices::shared();
    if (!ScriptingServices::isBound(bool(services.addPaths), "addPaths")) {
        if (error) {
            *error = QStringLiteral("Adding files is not available yet.");
        }
        return false;
    }
    services.addPaths(paths);
    return true;
}

}  // namespace quenbrook
