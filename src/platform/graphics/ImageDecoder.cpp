#include "platform/graphics/ImageDecoder.h"
#include <functional>
#include <mutex>

#include "platform/files/NativePath.h"
#include "platform/graphics/PdfPageRenderer.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quenbrook::platform {

namespace {

constexpr qint64 kAllocationLimitBytes = qint64(ImageDecoder::kAllocationLimitMiB) * 1024 * 1024;

bool fitsAllocationLimit(qint64 width, qint64 height) {
    return width > 0 && height > 0 && width * height * 4 <= kAllocationLimitBytes;
}

// libheif, opened when the first HEIF picture arrives: with its decoders (x265, libde265, aom, dav1d)
// it costs about 2 MB of resident memory in every process that merely links it, and most runs never
// see such a picture.
struct Libheif {
    decltype(&heif_check_filetype) checkFiletype = nullptr;
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_set_maximum_image_size_limit) setMaximumImageSizeLimit = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemoryWithoutCopy = nullptr;
    decltype(&heif_context_get_primary_image_handle) primaryImageHandle = nullptr;
    decltype(&heif_image_handle_release) imageHandleRelease = nullptr;
    decltype(&heif_image_handle_get_width) imageHandleWidth = nullptr;
    decltype(&heif_image_handle_get_height) imageHandleHeight = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_get_width) imageWidth = nullptr;
    decltype(&heif_image_get_height) imageHeight = nullptr;
    decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Null when the library or one of its functions is missing.
const Libheif* libheif() {
    static const Libheif* const loaded = []() -> const Libheif* {
        // Kept open for the life of the process.
        void* library = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            return nullptr;
        }
        static Libheif functions;
        const bool complete =
            resolve(library, "heif_check_filetype", functions.checkFiletype) &&
            resolve(library, "heif_context_alloc", functions.contextAlloc) &&
            resolve(library, "heif_context_free", functions.contextFree) &&
            resolve(library, "heif_context_set_maximum_image_size_limit",
                    functions.setMaximumImageSizeLimit) &&
            resolve(library, "heif_context_read_from_memory_without_copy",
                    functions.readFromMemoryWithoutCopy) &&
            resolve(library, "heif_context_get_primary_image_handle", functions.primaryImageHandle) &&
            resolve(library, "heif_image_handle_release", functions.imageHandleRelease) &&
            resolve(library, "heif_image_handle_get_width", functions.imageHandleWidth) &&
            resolve(library, "heif_image_handle_get_height", functions.imageHandleHeight) &&
            resolve(library, "heif_decode_image", functions.decodeImage) &&
            resolve(library, "heif_image_release", functions.imageRelease) &&
            resolve(library, "heif_image_get_width", functions.imageWidth) &&
            resolve(library, "heif_image_get_height", functions.imageHeight) &&
            resolve(library, "heif_image_get_plane_readonly", functions.planeReadonly);
        return complete ? &functions : nullptr;
    }();
    return loaded;
}

// Whether the bytes are a HEIF picture libheif decodes. Only a file whose first box is `ftyp` can
// be one (libheif answers "no" to anything else), so other pictures never open the library.
bool isSupportedHeif(const QByteArray& data) {
    if (data.size() < 8 || data.mid(4, 4) != "ftyp") {
        return false;
    }
    const Libheif* heif = libheif();
    return heif && heif->checkFiletype(reinterpret_cast<const uint8_t*>(data.constData()),
                                       static_cast<int>(std::min<qsizetype>(data.size(), 64))) ==
                       heif_filetype_yes_supported;
}

// The longest side of a HEIF picture or tile decoded: a picture within the allocation limit is never
// longer on a side unless it is a thin strip.
constexpr int kHeifMaximumSide = 8192;

// How long a worker waits for a PDF page before it does without.
constexpr std::chrono::milliseconds kPdfPageWait(10000);

}  // namespace

QImage ImageDecoder::decode(const QByteArray& data) {
    if (data.isEmpty()) {
        return {};
    }
    if (data.startsWith("%PDF-")) {
        return decodePdf(data);
    }
    if (isSupportedHeif(data)) {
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
    const Libheif* heif = libheif();
    if (!heif) {
        return {};
    }
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif->contextAlloc(),
                                                                        heif->contextFree);
    if (!context) {
        return {};
    }
    // The sizes a file declares (the picture's, its grid's) are checked below, but a tile's coded
    // stream can name a far larger picture, which the decoder allocates before anything is compared:
    // libheif refuses any picture or tile past this side, before its decoder runs.
    heif->setMaximumImageSizeLimit(context.get(), kHeifMaximumSide);
    if (heif->readFromMemoryWithoutCopy(context.get(), data.constData(), size_t(data.size()), nullptr).code !=
        heif_error_Ok) {
        return {};
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif->primaryImageHandle(context.get(), &rawHandle).code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif->imageHandleRelease);
    // Checked before decoding: the decoder allocates the full picture up front.
    if (!fitsAllocationLimit(heif->imageHandleWidth(handle.get()), heif->imageHandleHeight(handle.get()))) {
        return {};
    }
    heif_image* rawImage = nullptr;
    if (heif->decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif->imageRelease);
    const int width = heif->imageWidth(image.get(), heif_channel_interleaved);
    const int height = heif->imageHeight(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif->planeReadonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || !fitsAllocationLimit(width, height)) {
        return {};
    }
    // The plane belongs to the heif image; copy before it is released.
    return QImage(plane, width, height, stride, QImage::Format_RGBA8888).copy();
}

QImage ImageDecoder::decodePdf(const QByteArray& data) {
    // Drawn on the page renderer's own thread, one document at a time, and never waited for on the
    // main thread: its callers read PDF files in the background (FilterIconAssetStore).
    return PdfPageRenderer::renderWaiting(data, kPdfPageWait);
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

QImage ImageDecoder::decodeFileScaled(const QString& path, const QSize& box, qint64 maximumPixels) {
    if (box.isEmpty()) {
        return {};
    }
    // A regular file only: a named pipe or a device in a picture's place would hold the reader in
    // open() or feed it for ever.
    const int descriptor =
        ::open(platform::encodePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return {};
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return {};
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()) {
        return {};  // nothing declared: no decode
    }
    const qint64 pixels = qint64(declared.width()) * declared.height();
    if (pixels > std::min(kMaxScaledDecodePixels, maximumPixels)) {
        return {};
    }
    const QSize target = declared.width() <= box.width() && declared.height() <= box.height()
                             ? declared
                             : declared.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Most decoders produce the whole picture, which is then scaled here in full colour; JPEG decodes
    // at a reduced scale itself.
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
    if (decodesScaled) {
        reader.setScaledSize(target);
    }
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
    return image.size() == target ? image : scaledInColour(image, target);
}

QImage ImageDecoder::scaledInColour(const QImage& image, const QSize& size) {
    if (image.isNull() || image.size() == size) {
        return image;
    }
    QImage colour = image;
    if (image.colorCount() > 0 || image.depth() < 24) {
        // Brought near the size in its own format first (nearest pixels keep the colour table), so the
        // full-colour copy stays small whatever the picture's size.
        const QSize near = (size * 2).boundedTo(image.size());
        if (near != image.size()) {
            colour = image.scaled(near, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        }
        colour = colour.convertToFormat(colour.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
    }
    return colour.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace quenbrook::platform
