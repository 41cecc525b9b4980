#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace quenbrook::platform {

// Reads the desktop's shared thumbnail cache ($XDG_CACHE_HOME/thumbnails): the PNG named after the
// MD5 of the file's URI, valid only while its "Thumb::MTime" equals the file's modification time.
// Never writes the cache and never runs a thumbnailer. Any thread.
class ThumbnailCache {
  public:
    // The cached thumbnail for a picture of `pixels` ("large" above 128 pixels, else "normal"; the
    // other size is tried next), or null when none is valid.
    static QImage cachedThumbnail(const QString& path, const QSize& pixels);
    // Where the thumbnail of that size would be.
    static QString thumbnailPath(const QString& path, bool large);
};

}  // namespace quenbrook::platform
