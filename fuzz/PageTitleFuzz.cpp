// Page bodies come from any web server: the title extraction and the character-reference decoding
// must never crash, and decoding never makes a text longer (every reference is at least three
// characters and decodes to at most two).
#include "capture/PageMetadataFetcher.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenbrook::PageMetadataFetcher;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString decoded = PageMetadataFetcher::decodeHTMLEntities(text);
    if (decoded.size() > text.size()) {
        std::abort();
    }
    if (!text.contains(u'&') && decoded != text) {
        std::abort();
    }

    const std::optional<QString> title = PageMetadataFetcher::extractTitle(text);
    if (title && title->isEmpty()) {
        std::abort();
    }
    return 0;
}
