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

    // A null image when the bytes are no image this program reads or would exceed the limit.
    static QImage decode(const QByteArray& data);

  private:
    static QImage decodeWithImagePlugins(const QByteArray& data);
    static QImage decodeHeif(const QByteArray& data);
    static QImage decodePdf(const QByteArray& data);
};

}  // namespace quenbrook::platform
