#include "platform/graphics/ThumbnailCache.h"

#include "platform/files/NativePath.h"
#include "platform/files/RegularFile.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageDecoder.h"

#include <QCryptographicHash>
#include <QFile>

#include <optional>

#include <glib.h>
#include <sys/stat.h>

namespace quenbrook::platform {

namespace {
QString fileURI(const QString& path) {
    const QByteArray encoded = platform::encodePath(path);
    gchar* uri = g_filename_to_uri(encoded.constData(), nullptr, nullptr);
    if (!uri) {
        return {};
    }
    QString text = QString::fromUtf8(uri);
    g_free(uri);
    return text;
}

// The text of a tEXt chunk before the picture data, or nothing.
std::optional<QByteArray> pngText(const QByteArray& bytes, const QByteArray& key) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature)) {
        return std::nullopt;
    }
    qsizetype at = signature.size();
    while (at + 12 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const quint32 length =
            (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (length > quint32(bytes.size() - at - 12) || type == "IDAT" || type == "IEND") {
            return std::nullopt;
        }
        if (type == "tEXt") {
            const QByteArray data = bytes.mid(at + 8, length);
            const qsizetype nul = data.indexOf('\0');
            if (nul > 0 && data.left(nul) == key) {
                return data.mid(nul + 1);
            }
        }
        at += 12 + qsizetype(length);
    }
    return std::nullopt;
}

// Thumbnails are small; anything large is not one.
constexpr qint64 kMaximumThumbnailBytes = 8 * 1024 * 1024;

// Null when there is no valid thumbnail, also when a named pipe, a device or a huge file stands in its
// place. The picture is decoded under the decoder's memory limit, so a small file that claims a huge
// picture is refused too.
QImage readValid(const QString& thumbnail, qint64 mtime) {
    const RegularFile::Read read = RegularFile::read(thumbnail, kMaximumThumbnailBytes);
    if (!read.ok()) {
        return {};
    }
    const auto stored = pngText(read.bytes, "Thumb::MTime");
    bool ok = false;
    if (!stored || stored->toLongLong(&ok) != mtime || !ok) {
        return {};  // stale or foreign
    }
    return ImageDecoder::decode(read.bytes);
}
}  // namespace

QString ThumbnailCache::thumbnailPath(const QString& path, bool large) {
    const QString uri = fileURI(path);
    if (uri.isEmpty()) {
        return {};
    }
    const QByteArray md5 = QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex();
    return Paths::cacheHome() + QStringLiteral("/thumbnails/") +
           (large ? QStringLiteral("large/") : QStringLiteral("normal/")) + QString::fromLatin1(md5) +
           QStringLiteral(".png");
}

QImage ThumbnailCache::cachedThumbnail(const QString& path, const QSize& pixels) {
    struct stat info {};
    if (::stat(platform::encodePath(path).constData(), &info) != 0) {
        return {};
    }
    const qint64 mtime = info.st_mtim.tv_sec;
    const bool large = std::max(pixels.width(), pixels.height()) > 128;
    for (bool size : {large, !large}) {
        const QString thumbnail = thumbnailPath(path, size);
        if (thumbnail.isEmpty()) {
            continue;
        }
        QImage image = readValid(thumbnail, mtime);
        if (!image.isNull()) {
            return image;
        }
    }
    return {};
}

}  // namespace quenbrook::platform
