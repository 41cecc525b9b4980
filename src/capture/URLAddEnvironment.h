#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

class URLFilteringCache;
class URLSchemeRateLimiter;

// What the steps of an accepted add-URL request need from the rest of the program. The program binds
// the real pieces once at start-up (`install`); tests pass fakes.
struct URLAddEnvironment {
    // What the page fetch found.
    struct PageMetadata {
        std::optional<QString> title;
        std::optional<QByteArray> faviconData;
        bool faviconProvided = false;  // the request's own favicon was used
    };
    using PageMetadataCompletion = std::function<void(PageMetadata)>;
    using DataCompletion = std::function<void(std::optional<QByteArray>)>;
    using ItemCompletion = std::function<void()>;

    // The page fetch for title and icon (page URL, whether a title is needed, the favicon address,
    // request identifier). Completes exactly once, on a queue of its choosing.
    std::function<void(const QUrl&, bool, const std::optional<QUrl>&, const QString&, PageMetadataCompletion)>
        fetchPageMetadata;
    // The provided-favicon fetch: a data: URL decoded, an http(s) address fetched.
    std::function<void(const QUrl&, DataCompletion)> fetchProvidedFavicon;
    // The stored icon form (PNG, longest side at most 128 pixels), or nothing.
    std::function<std::optional<QByteArray>(const QImage&)> storableIconData;
    // The items manager's `addURLItem` (address, title, icon data, source application name, request
    // identifier, completion after the save).
    std::function<void(const QString&, const std::optional<QString>&, const std::optional<QByteArray>&,
                       const std::optional<QString>&, const QString&, ItemCompletion)>
        addURLItem;
    // The icon of a URL scheme's fallback; URLAddPipeline::fallbackIconForURL unless replaced.
    std::function<std::optional<QByteArray>(const QUrl&)> fallbackIcon;
    // A request came from a browser's extension (by its stored name): the suggestion of that extension
    // learns it is in use. Unbound, nothing is noted.
    std::function<void(const QString& browserName)> noteExtensionUsed;

    // The capture filter and the limiter; the shared ones unless replaced.
    std::shared_ptr<URLFilteringCache> filter;
    URLSchemeRateLimiter* limiter = nullptr;

    // The environment bound at start-up, with the shared filter and limiter filled in.
    static URLAddEnvironment shared();
    static void install(URLAddEnvironment environment);
};

}  // namespace quenbrook
