// Icon links are read from any page: the element scan must never crash, and what it finds is always
// a non-empty, unquoted piece of the page that the candidate list can resolve.
#include "capture/IconLinkScanner.h"
#include "capture/QBFaviconFetcher.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenbrook::IconLinkScanner;
    using quenbrook::QBFaviconFetcher;
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QStringList hrefs = IconLinkScanner::iconHrefs(html);
    for (const QString& href : hrefs) {
        if (href.isEmpty() || href.contains(u'"') || href.contains(u'\'') || !html.contains(href)) {
            std::abort();
        }
    }
    // Each link element gives at most one address per pattern.
    if (hrefs.size() > 2 * html.count(QStringLiteral("<l"), Qt::CaseInsensitive) + 2) {
        std::abort();
    }

    static const QUrl base(QStringLiteral("https://example.org/dir/page.html"));
    const QList<QUrl> candidates = QBFaviconFetcher::faviconCandidates(html, base);
    if (candidates.isEmpty()) {
        std::abort();  // there is always at least the site's root icon
    }
    for (const QUrl& url : candidates) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
            scheme != QLatin1String("data")) {
            std::abort();
        }
    }
    return 0;
}
