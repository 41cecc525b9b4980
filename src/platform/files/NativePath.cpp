/*
 * Converts paths between the program's text, the file system's bytes and file URLs. Encoding and
 * both URL directions use Qt's own conversion unless the path holds raw bytes, which go through
 * the lossless form instead.
 */
#include "platform/files/NativePath.h"

#include "platform/foundation/LosslessUtf8.h"

#include <QFile>

#include <algorithm>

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
    // The slash is exempt from encoding so that it still separates folders.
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

QString editedName(const QString& name, const QString& typed) {
    if (!holdsRawBytes(name)) {
        return typed;
    }
    // The shown form has one U+FFFD in place of each stray byte, so the two line up unit for unit.
    const QString shown = displayPath(name);
    const qsizetype limit = std::min(shown.size(), typed.size());
    qsizetype head = 0;
    while (head < limit && shown.at(head) == typed.at(head)) {
        ++head;
    }
    qsizetype tail = 0;
    // Stopping at limit - head keeps the two ends from overlapping. Changing "aab" to "ab" gives
    // head 1 and tail 1, hence "a" + "" + "b"; unbounded, the tail would claim the "a" again.
    while (tail < limit - head && shown.at(shown.size() - 1 - tail) == typed.at(typed.size() - 1 - tail)) {
        ++tail;
    }
    return name.left(head) + typed.mid(head, typed.size() - head - tail) + name.right(tail);
}

}  // namespace quenbrook::platform
