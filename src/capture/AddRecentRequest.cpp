/*
 * Turns the raw text of a command URL into a request, or refuses it at the first rule it breaks.
 * QUrl only judges whether the text is a valid URL; the parts used afterwards are cut from the raw
 * text, and path and query are decoded separately. The reason is written on refusal alone, so the
 * caller's `problem` keeps its old text on success.
 */
#include "capture/AddRecentRequest.h"

#include "capture/RawURLReader.h"

#include <QUrl>

#include <utility>

namespace quenbrook {

std::optional<AddRecentRequest> AddRecentRequest::fromURL(const QString& rawURL, QString* problem) {
    const auto refuse = [problem](const char* reason) -> std::optional<AddRecentRequest> {
        if (problem) {
            *problem = QString::fromLatin1(reason);
        }
        return std::nullopt;
    };
    if (!QUrl(rawURL, QUrl::StrictMode).isValid()) {
        return refuse("not a valid URL");
    }
    const RawURLReader::RawURLParts parts = RawURLReader::splitRawURL(rawURL);
    // A host would otherwise vanish silently: "//tmp/x" names host "tmp" and path "/x".
    if (parts.host && !parts.host->isEmpty()) {
        return refuse("the URL names a host");
    }
    const std::optional<QString> path = RawURLReader::percentDecodeStrict(parts.path);
    if (!path) {
        return refuse("the path is not properly percent-encoded UTF-8");
    }
    // Tested on the decoded text, so an escaped leading slash counts like a literal one. A NUL
    // anywhere in the path is refused with the same reason.
    if (!path->startsWith(QLatin1Char('/')) || path->contains(QChar(0))) {
        return refuse("the path is not absolute");
    }
    AddRecentRequest request;
    request.path = *path;
    if (parts.query) {
        const auto items = RawURLReader::queryItems(*parts.query);
        if (!items) {
            return refuse("the query is not properly percent-encoded UTF-8");
        }
        const std::pair<const char*, QString*> fields[] = {{"source", &request.source},
                                                           {"callbackURL", &request.callbackURL},
                                                           {"displayPath", &request.displayPath},
                                                           {"bundleID", &request.bundleID}};
        for (const RawURLReader::QueryItem& item : *items) {
            // Names are compared exactly, case included, and an item that matches none of them is
            // ignored without an error.
            for (const auto& [name, field] : fields) {
                if (item.name == QLatin1String(name)) {
                    // An item without "=" has no value; an empty value is still a value.
                    *field = !item.value            ? QString()
                             : item.value->isNull() ? QStringLiteral("")
                                                    : *item.value;
                }
            }
        }
    }
    return request;
}

}  // namespace quenbrook
