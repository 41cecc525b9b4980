#pragma once

#include <QByteArray>
#include <QImage>

namespace quenbrook::platform {

// Turns the bytes of an image file into an image: every format Qt's image plugins read, HEIC/HEIF
// through libheif and PDF (its first page) through Qt PDF. Decoding never needs more than
// kAllocationLimitMiB of pixel memory, so a small file that claims a huge picture fails instead of
// exhausting memory.
class ImageDecoder {
  public:
    static constexpr int kAllocationLimitMiB = 64;

    // Icons carry one picture per size; more frames than this is no icon.
    static constexpr int kMaximumFrames = 16;

    // A null image when the bytes are no image this program reads or would exceed the limit.
    static QImage decode(const QByteArray& data);
    // The largest frame of an image with several (an icon file), under the same limit for all the
    // frames decoded together; null when there are more than kMaximumFrames or none fits.
    static QImage decodeLargestFrame(const QByteArray& data);

  private:
    static QImage decodeWithImagePlugins(const QByteArray& data);
    static QImage decodeHeif(const QByteArray& data);
    static QImage decodePdf(const QByteArray& data);
};

}  // namespace quenbrook::platform
