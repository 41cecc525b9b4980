// The add-URL request reader and its text cleaners on arbitrary input.
#include "capture/URLCommand.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using quenbrook::URLCommand;

namespace {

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

    const auto parts = URLCommand::splitRawURL(text);
    if (parts.query) {
        URLCommand::queryItems(*parts.query);
    }
    if (const auto parameters = URLCommand::parseURLAddParameters(text)) {
        check(!parameters->urlString.isEmpty());
        URLCommand::validatedAddURL(parameters->urlString);
    }
    if (const auto cleaned = URLCommand::sanitizedText(text)) {
        check(!cleaned->isEmpty());
        check(!cleaned->contains(QChar(0)) && !cleaned->contains(QChar('\r')) &&
              !cleaned->contains(QChar('\n')));
        check(cleaned->size() <= text.size());
    }
    if (const auto favicon = URLCommand::sanitizedFaviconString(text)) {
        check(!hasLineControl(*favicon));
        check(favicon->toUtf8().size() <= URLCommand::kMaxFaviconBytes);
    }
    if (const auto url = URLCommand::validatedAddURL(text)) {
        check(!hasLineControl(text) && text.size() <= URLCommand::kMaxURLLength);
        check(!url->scheme().isEmpty());
    }
    URLCommand::normalizedBrowserName(text);
    return 0;
}
