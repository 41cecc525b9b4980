#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace quenbrook::platform {

// Turns the bytes of an image file into an image: every format Qt's image plugins read, HEIC/HEIF
// through libheif and PDF (its first page) through Qt PDF. Decoding never needs more than
// kAllocationLimitMiB of pixel memory, so a small file that claims a huge picture fails instead of
// exhausting memory. A PDF page is drawn by PdfPageRenderer, bounded in its work and on a thread of its
// own: on the main thread a PDF decodes to nothing, elsewhere the caller waits for it a bounded time.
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

    // Reads the image file at `path` scaled to fit `box` (pixels, aspect kept, never enlarged). Only
    // files that declare their size are read, and only when the picture has at most
    // kMaxScaledDecodePixels and its full decode stays within the allocation limit (formats that
    // decode at a reduced scale themselves, JPEG, count at that scale). Null otherwise.
    // `maximumPixels` bounds the declared picture tighter.
    static constexpr qint64 kMaxScaledDecodePixels = 100'000'000;
    static QImage decodeFileScaled(const QString& path, const QSize& box,
                                   qint64 maximumPixels = kMaxScaledDecodePixels);
    // The picture scaled to `size` with smoothing, in full colour: a picture with a colour table (a
    // one-colour PNG, say) is converted first, since scaling it in its own format loses its colours.
    static QImage scaledInColour(const QImage& image, const QSize& size);
    // Called just before pixels of a file are decoded (tests count decodes); empty removes it.
    static void setScaledDecodeObserver(std::function<void(const QString& path)> observer);

  private:
    static QImage decodeWithImagePlugins(const QByteArray& data);
    static QImage decodeHeif(const QByteArray& data);
    static QImage decodePdf(const QByteArray& data);
};

}  // namespace quenbrook::platform
