#include "platform/graphics/ImageDecoder.h"
#include <functional>
#include <mutex>

#include <QBuffer>
#include <QImageReader>
#include <QPdfDocument>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quenbrook::platform {

namespace {

constexpr qint64 kAllocationLimitBytes = qint64(ImageDecoder::kAllocationLimitMiB) * 1024 * 1024;

bool fitsAllocationLimit(qint64 width, qint64 height) {
    return width > 0 && height > 0 && width * height * 4 <= kAllocationLimitBytes;
}

// Pages are drawn at a size that gives the icon pipeline enough pixels without rasterising a poster.
constexpr qreal kPdfMinimumSide = 256;
constexpr qreal kPdfMaximumSide = 1024;

}  // namespace

QImage ImageDecoder::decode(const QByteArray& data) {
    if (data.isEmpty()) {
        return {};
    }
    if (data.startsWith("%PDF-")) {
        return decodePdf(data);
    }
    const auto heifType = heif_check_filetype(reinterpret_cast<const uint8_t*>(data.constData()),
                                              static_cast<int>(std::min<qsizetype>(data.size(), 64)));
    if (heifType == heif_filetype_yes_supported) {
        return decodeHeif(data);
    }
    return decodeWithImagePlugins(data);
}

QImage ImageDecoder::decodeWithImagePlugins(const QByteArray& data) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kAllocationLimitMiB);
    const QSize announced = reader.size();
    if (announced.isValid() && !fitsAllocationLimit(announced.width(), announced.height())) {
        return {};
    }
    QImage image = reader.read();
    if (!image.isNull() && !fitsAllocationLimit(image.width(), image.height())) {
        return {};
    }
    return image;
}

QImage ImageDecoder::decodeLargestFrame(const QByteArray& data) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kAllocationLimitMiB);
    const int count = reader.imageCount();
    if (count > kMaximumFrames) {
        return {};
    }
    QImage best;
    qint64 decodedBytes = 0;
    for (int i = 0; i < std::max(count, 1); ++i) {
        if (i > 0 && !reader.jumpToImage(i)) {
            break;
        }
        const QSize announced = reader.size();
        if (announced.isValid() && !fitsAllocationLimit(announced.width(), announced.height())) {
            continue;
        }
        QImage frame;
        if (!reader.read(&frame) || frame.isNull() || !fitsAllocationLimit(frame.width(), frame.height())) {
            continue;
        }
        // All the frames together stay under the one limit.
        decodedBytes += qint64(frame.width()) * frame.height() * 4;
        if (decodedBytes > kAllocationLimitBytes) {
            break;
        }
        if (best.isNull() || qint64(frame.width()) * frame.height() > qint64(best.width()) * best.height()) {
            best = frame;
        }
    }
    return best;
}

QImage ImageDecoder::decodeHeif(const QByteArray& data) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    if (!context) {
        return {};
    }
    if (heif_context_read_from_memory_without_copy(context.get(), data.constData(), size_t(data.size()),
                                                   nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, heif_image_handle_release);
    // Checked before decoding: the decoder allocates the full picture up front.
    if (!fitsAllocationLimit(heif_image_handle_get_width(handle.get()),
                             heif_image_handle_get_height(handle.get()))) {
        return {};
    }
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || !fitsAllocationLimit(width, height)) {
        return {};
    }
    // The plane belongs to the heif image; copy before it is released.
    return QImage(plane, width, height, stride, QImage::Format_RGBA8888).copy();
}

QImage ImageDecoder::decodePdf(const QByteArray& data) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
        return {};
    }
    const QSizeF points = document.pagePointSize(0);
    const qreal longest = std::max(points.width(), points.height());
    if (!(longest > 0)) {
        return {};
    }
    const qreal scale = std::clamp(longest, kPdfMinimumSide, kPdfMaximumSide) / longest;
    const QSize pixels(std::max(1, int(std::lround(points.width() * scale))),
                       std::max(1, int(std::lround(points.height() * scale))));
    if (!fitsAllocationLimit(pixels.width(), pixels.height())) {
        return {};
    }
    return document.render(0, pixels);
}

namespace {
std::mutex& scaledObserverMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void(const QString&)>& scaledObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}
}  // namespace

void ImageDecoder::setScaledDecodeObserver(std::function<void(const QString& path)> observer) {
    std::lock_guard lock(scaledObserverMutex());
    scaledObserver() = std::move(observer);
}

QImage ImageDecoder::decodeFileScaled(const QString& path, const QSize& box) {
    if (box.isEmpty()) {
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()) {
        return {};  // nothing declared: no decode
    }
    const qint64 pixels = qint64(declared.width()) * declared.height();
    if (pixels > kMaxScaledDecodePixels) {
        return {};
    }
    const QSize target = declared.width() <= box.width() && declared.height() <= box.height()
                             ? declared
                             : declared.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Most decoders produce the whole picture before it is scaled; JPEG decodes at a reduced scale.
    const bool decodesScaled = reader.format() == "jpeg" || reader.format() == "jpg";
    int bytesPerPixel = 4;
    const QImage::Format format = reader.imageFormat();
    if (format != QImage::Format_Invalid) {
        bytesPerPixel = std::max(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
    }
    const QSize decodedSize = decodesScaled ? target * 2 : declared;
    const qint64 decodeBytes = qint64(decodedSize.width()) * decodedSize.height() * bytesPerPixel;
    if (decodeBytes > qint64(kAllocationLimitMiB) * 1024 * 1024) {
        return {};
    }
    reader.setScaledSize(target);
    {
        std::function<void(const QString&)> observer;
        {
            std::lock_guard lock(scaledObserverMutex());
            observer = scaledObserver();
        }
        if (observer) {
            observer(path);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    return image;
}

}  // namespace quenbrook::platform
