// Feeds arbitrary bytes to the decoder of user-chosen filter icon images (Qt's image plugins, libheif,
// Qt PDF after the measure of its streams): it must answer an image or nothing, within its memory limit.
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/PdfPageRenderer.h"

#include <cstddef>
#include <cstdint>

// Qt PDF 6.4 keeps the availability object of a document that failed to open (its close() returns early
// without a document), about 1 KiB per malformed PDF. Not ours to free; everything else must not leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Pdf.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A PDF page is drawn here, on the fuzzer's thread: the decoder draws none on a main thread.
    const QImage image = bytes.startsWith("%PDF-")
                             ? quenbrook::platform::PdfPageRenderer::drawFirstPageHere(bytes)
                             : quenbrook::platform::ImageDecoder::decode(bytes);
    if (!image.isNull() && qint64(image.width()) * image.height() * 4 >
                               qint64(quenbrook::platform::ImageDecoder::kAllocationLimitMiB) * 1024 * 1024) {
        __builtin_trap();
    }
    return 0;
}
