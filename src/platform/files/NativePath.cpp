#include "platform/files/NativePath.h"

#include "platform/foundation/LosslessUtf8.h"

#include <QFile>

namespace quenbrook::platform {

QByteArray encodePath(const QString& path) {
    return holdsRawBytes(path) ? toLosslessUtf8(path) : QFile::encodeName(path);
}

QString decodePath(QByteArrayView bytes) {
    return fromLosslessUtf8(bytes);
}

QUrl fileURL(const QString& path) {
    if (!holdsRawBytes(path) || !path.startsWith(QLatin1Char('/'))) {
        return QUrl::fromLocalFile(path);
    }
    return QUrl::fromEncoded("file://" + toLosslessUtf8(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QString localPath(const QUrl& url) {
    if (!url.isLocalFile()) {
        return url.toLocalFile();
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString path = fromLosslessUtf8(bytes);
    if (!holdsRawBytes(path) || !url.host().isEmpty()) {
        return url.toLocalFile();
    }
    return path;
}

QString displayPath(const QString& path) {
    return withReplacementCharacters(path);
}

}  // namespace quenbrook::platform
