// The add-URL request reader and its text cleaners on arbitrary input.
#include "capture/RawURLReader.h"
#include "capture/URLAddRequest.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using quenbrook::RawURLReader;
using quenbrook::URLAddRequest;

namespace {

// Unlike assert, this still stops the run when NDEBUG is defined.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool hasLineControl(const QString& text) {
    return text.contains(QChar(0)) || text.contains(QChar('\r')) || text.contains(QChar('\n'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const auto parts = RawURLReader::splitRawURL(text);
    if (parts.query) {
        // The items are dropped: this call only has to return without crashing.
        RawURLReader::queryItems(*parts.query);
    }
    if (const auto parameters = URLAddRequest::parseURLAddParameters(text)) {
        check(!parameters->urlString.isEmpty());
        URLAddRequest::validatedAddURL(parameters->urlString);
    }
    if (const auto cleaned = URLAddRequest::sanitizedText(text)) {
        check(!cleaned->isEmpty());
        check(!cleaned->contains(QChar(0)) && !cleaned->contains(QChar('\r')) &&
              !cleaned->contains(QChar('\n')));
        // Cleaning may drop or replace characters but must not lengthen the text.
        check(cleaned->size() <= text.size());
    }
    if (const auto favicon = URLAddRequest::sanitizedFaviconString(text)) {
        check(!hasLineControl(*favicon));
        // The limit counts UTF-8 bytes, not QChars: "é" is one QChar but two bytes.
        check(favicon->toUtf8().size() <= URLAddRequest::kMaxFaviconBytes);
    }
    if (const auto url = URLAddRequest::validatedAddURL(text)) {
        // The input is tested here, not the result: text with a line control or over the length
        // limit must be refused, not repaired.
        check(!hasLineControl(text) && text.size() <= URLAddRequest::kMaxURLLength);
        check(!url->scheme().isEmpty());
    }
    // Any text may be passed; the name that comes back is not checked.
    URLAddRequest::normalizedBrowserName(text);
    return 0;
}
