/*
 * Turns a page address or a given icon address into bytes that are known to decode as an image.
 * For a page, the HTML is loaded and read as strict UTF-8, its icon links (or the site's
 * "/favicon.ico") become a candidate list, and the candidates are requested one at a time until a
 * body passes `imageFromData`. A given address is decoded in place when it is a data: URL and
 * otherwise runs through the same search with a single candidate. Completions receive the bytes as
 * they arrived; shrinking them to the stored PNG is a separate step, `storableIconData`.
 */
#include "capture/QBFaviconFetcher.h"

#include "capture/IconLinkScanner.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/net/CurlURLLoader.h"
#include "platform/net/DataURL.h"
#include "platform/net/URLLoadingError.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QStringDecoder>
#include <QSvgRenderer>

#include <cmath>

namespace quenbrook {

namespace {

using platform::URLLoadingErrorCode;

const QString kCategory = QString(QBFaviconFetcher::kLogCategory);

// Two overloads, because some log words in the header are QLatin1StringView and the others plain
// char pointers.
void debugLine(QLatin1StringView word) {
    QBDiagnosticLog::debug(kCategory, word);
}
void debugLine(const char* word) {
    QBDiagnosticLog::debug(kCategory, QString::fromLatin1(word));
}

// Compares exactly, so the caller must lower-case the scheme first.
bool isNetworkScheme(const QString& lowerScheme) {
    return lowerScheme == QLatin1String("http") || lowerScheme == QLatin1String("https");
}

// More frames than this are not looked at; real icon files hold a handful.

std::optional<QImage> renderSvg(const QByteArray& data) {
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) {
        return std::nullopt;
    }
    // The view box gives the proportions; a drawing without one falls back to its default size,
    // and one with neither is treated as square, which also keeps the division below away from
    // zero.
    QSizeF size = renderer.viewBoxF().size();
    if (size.width() <= 0 || size.height() <= 0) {
        size = renderer.defaultSize();
    }
    if (size.width() <= 0 || size.height() <= 0) {
        size = QSizeF(1, 1);
    }
    const double side = QBFaviconFetcher::kSvgRenderSide;
    // The longer side becomes 128: a 24 x 12 view box gives a scale of 5.33 and an image of 128 x
    // 64. The lower bound of 1 keeps a very thin drawing from rounding to an empty image.
    const double scale = side / std::max(size.width(), size.height());
    const int width = std::max(1, static_cast<int>(std::lround(size.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(size.height() * scale)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

// The state of one search, shared by the successive loader callbacks. `next` is the index of the
// candidate to request next.
struct FirstImageSearch {
    QList<QUrl> urls;
    qsizetype next = 0;
    QBFaviconFetcher::Loader loader;
    QBFaviconFetcher::DataCompletion completion;
    QUrl trustedPage;
    QHostAddress trustedPeer;
};

// Each callback either completes the search or calls this again, so at most one request of a
// search is under way. The callback holds the shared pointer, which keeps the state alive between
// requests.
void tryNextCandidate(const std::shared_ptr<FirstImageSearch>& search) {
    if (search->next >= search->urls.size()) {
        search->completion(std::nullopt);
        return;
    }
    // The index moves on before the load starts, so a callback that calls back in finds the
    // following candidate.
    const QUrl url = search->urls.at(search->next++);
    search->loader->loadData(
        QBFaviconFetcher::iconRequest(url, search->trustedPage, search->trustedPeer),
        [search](std::optional<QByteArray> data, std::optional<platform::URLResponse>,
                 std::optional<platform::Error> error) {
            if (error) {
                if (platform::isURLLoadingError(*error, URLLoadingErrorCode::TimedOut)) {
                    debugLine(QBFaviconFetcher::kFetchTimedOut);
                } else if (platform::isURLLoadingError(*error, URLLoadingErrorCode::AddressRefused)) {
                    debugLine(QBFaviconFetcher::kFetchBlocked);
                } else {
                    QBDiagnosticLog::debug(kCategory, QString(QBFaviconFetcher::kFetchFailed) +
                                                          QBDiagnosticLog::errorSummary(*error));
                }
                tryNextCandidate(search);
                return;
            }
            // A successful download is not enough: a body that does not decode, such as an HTML
            // error page, moves the search on just as a failed request does.
            if (data && QBFaviconFetcher::imageFromData(*data)) {
                search->completion(std::move(data));
                return;
            }
            tryNextCandidate(search);
        });
}

std::optional<QString> strictUTF8(const std::optional<QByteArray>& body) {
    if (!body || body->isEmpty()) {
        return std::nullopt;
    }
    // This decoder keeps state, so an unfinished character at the very end is held back and not
    // counted as an error. A page cut at the size limit in the middle of a character therefore
    // still decodes; a bad sequence elsewhere rejects the whole text.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

platform::URLRequest QBFaviconFetcher::iconRequest(const QUrl& url, const QUrl& trustedPage,
                                                   const QHostAddress& trustedPeer) {
    platform::URLRequest request(url, kRequestTimeout);
    request.maxBodyBytes = kMaxIconBytes;
    // Part of an image is of no use, so an icon body must not be cut. `pageRequest` does the
    // opposite, since icon links can be found in the first part of a page.
    request.truncateOversizedBody = false;
    request.trustedOrigin = trustedPage;
    request.trustedPeer = trustedPeer;
    return request;
}

platform::URLRequest QBFaviconFetcher::pageRequest(const QUrl& url, double timeout) {
    platform::URLRequest request(url, timeout);
    request.maxBodyBytes = kMaxPageBytes;
    request.truncateOversizedBody = true;
    request.trustedOrigin = url;
    return request;
}

std::optional<QString> QBFaviconFetcher::decodePageText(const std::optional<QByteArray>& body) {
    return strictUTF8(body);
}

std::optional<QImage> QBFaviconFetcher::imageFromData(const QByteArray& data) {
    if (data.isEmpty()) {
        return std::nullopt;
    }
    // QBuffer wants a pointer to a non-const array, hence the copy; QByteArray shares its data, so
    // it costs little.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    // The format is taken from the bytes themselves. This reader only identifies it; the decoding
    // below starts again from `data`.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    const QByteArray format = reader.format().toLower();
    if (format == "svg" || format == "svgz") {
        return renderSvg(data);
    }
    // The same decoder and limits as every other picture the program reads.
    const QImage best = platform::ImageDecoder::decodeLargestFrame(data);
    if (best.isNull()) {
        return std::nullopt;
    }
    return best;
}

std::optional<QByteArray> QBFaviconFetcher::storableIconData(const QByteArray& data) {
    const std::optional<QImage> image = imageFromData(data);
    if (!image) {
        return std::nullopt;
    }
    return storableIconData(*image);
}

std::optional<QByteArray> QBFaviconFetcher::storableIconData(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    // Icons only shrink: 512 x 256 has a scale of 0.25 and becomes 128 x 64, while 16 x 16 has a
    // scale of 1 and keeps its size. For 1000 x 2 the short side rounds to 0 and is raised to 1.
    const int longest = std::max(image.width(), image.height());
    const int target = std::min(longest, kStoredIconSide);
    const double scale = double(target) / double(longest);
    const int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
    QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage bitmap = (width == source.width() && height == source.height())
                        ? source
                        : source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !bitmap.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

bool QBFaviconFetcher::isFetchableFaviconURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!isNetworkScheme(scheme)) {
        debugLine(kRejectedScheme);
        return false;
    }
    if (url.host().isEmpty()) {
        debugLine(kMissingHost);
        return false;
    }
    return true;
}

std::optional<QByteArray> QBFaviconFetcher::decodeDataURL(const QUrl& url) {
    const platform::DataURL::Result decoded = platform::DataURL::decode(url);
    if (decoded.status == platform::DataURL::Status::MissingSeparator) {
        debugLine(kDataURLMissingSeparator);
        return std::nullopt;
    }
    // Decoding the URL proves nothing about its content, so empty bytes and bytes that are no
    // image are refused here as well.
    if (decoded.status == platform::DataURL::Status::Decoded && !decoded.bytes.isEmpty() &&
        imageFromData(decoded.bytes)) {
        return decoded.bytes;
    }
    debugLine(kInvalidImageData);
    return std::nullopt;
}

QList<QUrl> QBFaviconFetcher::extractFaviconURLsFrom(const QString& html, const QUrl& baseURL) {
    QList<QUrl> urls;
    const QStringView scanned = QStringView(html).left(kScannedCharacters);
    for (const QString& text : IconLinkScanner::iconHrefs(scanned)) {
        const QUrl relative(text);
        // An empty href is not a valid QUrl and stops here; resolved, it would name the page
        // itself.
        if (!relative.isValid()) {
            continue;
        }
        const QUrl url = baseURL.resolved(relative);
        if (!url.isValid() || url.isEmpty()) {
            continue;
        }
        const QString scheme = url.scheme().toLower();
        if (!isNetworkScheme(scheme) && scheme != QLatin1String("data")) {
            debugLine(kRejectedScheme);
            continue;
        }
        urls.append(url);
    }
    return urls;
}

QList<QUrl> QBFaviconFetcher::faviconCandidates(const std::optional<QString>& html, const QUrl& pageURL) {
    if (html) {
        QList<QUrl> links = extractFaviconURLsFrom(*html, pageURL);
        if (!links.isEmpty()) {
            return links;
        }
    }
    const QUrl root = pageURL.resolved(QUrl(QStringLiteral("/favicon.ico")));
    if (!root.isValid() || root.isRelative() || root.host().isEmpty()) {
        return {};
    }
    return {root};
}

void QBFaviconFetcher::fetchFirstImage(const QList<QUrl>& urls, const Loader& loader,
                                       DataCompletion completion, const QUrl& trustedPage,
                                       const QHostAddress& trustedPeer) {
    auto search = std::make_shared<FirstImageSearch>();
    // Only the first eight addresses are kept, in their given order; an empty list completes with
    // nothing straight away.
    search->urls = urls.mid(0, kMaxCandidates);
    search->loader = loader;
    search->completion = std::move(completion);
    search->trustedPage = trustedPage;
    search->trustedPeer = trustedPeer;
    tryNextCandidate(search);
}

void QBFaviconFetcher::fetchProvidedFavicon(const QUrl& faviconURL, const Loader& loader,
                                            DataCompletion completion, const QUrl& trustedPage,
                                            const QHostAddress& trustedPeer) {
    // Handled before `isFetchableFaviconURL`, which accepts http and https only.
    if (faviconURL.scheme().toLower() == QLatin1String("data")) {
        std::optional<QByteArray> data = decodeDataURL(faviconURL);
        if (!data) {
            debugLine(kDataURLDecodeFailed);
        }
        completion(std::move(data));
        return;
    }
    if (isFetchableFaviconURL(faviconURL)) {
        fetchFirstImage({faviconURL}, loader, std::move(completion), trustedPage, trustedPeer);
        return;
    }
    debugLine(kInvalidFaviconURL);
    completion(std::nullopt);
}

void QBFaviconFetcher::fetchFaviconFor(const QUrl& pageURL, DataCompletion completion) {
    Loader loader = platform::CurlURLLoader::shared();
    loader->loadData(pageRequest(pageURL, kRequestTimeout),
                     [loader, pageURL, completion = std::move(completion)](
                         std::optional<QByteArray> data, std::optional<platform::URLResponse> response,
                         std::optional<platform::Error> error) mutable {
                         // A failed page load does not end the fetch: without HTML the candidate
                         // list falls back to "/favicon.ico".
                         const std::optional<QString> html = error ? std::nullopt : strictUTF8(data);
                         // The peer address comes from the page's own response; without a response
                         // it is a null address.
                         fetchFirstImage(faviconCandidates(html, pageURL), loader, std::move(completion),
                                         pageURL, response ? response->peerAddress : QHostAddress());
                     });
}

void QBFaviconFetcher::fetchFaviconFrom(const QUrl& faviconURL, DataCompletion completion) {
    // No page is named here, so the request carries an empty trusted page and peer.
    fetchProvidedFavicon(faviconURL, platform::CurlURLLoader::shared(), std::move(completion));
}

}  // namespace quenbrook
