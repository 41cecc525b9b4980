/*
 * Works out a page's missing title and icon in a chain of loader callbacks that ends in finish,
 * the one function here that calls the completion. When a title is needed the page is loaded
 * first, and its HTML also serves the icon search if no provided icon works. Otherwise a provided
 * icon, if there is one, is tried before the page is loaded. A failed step is not passed to the
 * caller as an error: it leaves the title or icon empty and the chain goes on.
 */
#include "capture/PageMetadataFetcher.h"

#include "capture/QBFaviconFetcher.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/net/URLLoadingError.h"

#include <QRegularExpression>

#include <array>

namespace quenbrook {

namespace {

using platform::Error;
using platform::URLResponse;
using Loader = std::shared_ptr<platform::URLDataLoading>;

const QString kCategory = QString(PageMetadataFetcher::kLogCategory);

struct EntityName {
    const char16_t* name;
    char16_t character;
};

// Case-sensitive, as written in the markup.
constexpr std::array<EntityName, 5> kHTMLEntityNames{{
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
    {u"apos", u'\''},
}};

// Takes the text between the ampersand and the semicolon; an empty result tells decodeHTMLEntities
// to keep the reference as written.
std::optional<QString> decodeReference(QStringView body) {
    if (body.startsWith(u'#')) {
        bool ok = false;
        uint value = 0;
        // For #x27 the digits start at index 2 and read as hexadecimal 27, which is 39, an
        // apostrophe; #39 starts at index 1 and gives the same character.
        if (body.size() > 1 && (body.at(1) == u'x' || body.at(1) == u'X')) {
            value = body.mid(2).toUInt(&ok, 16);
        } else {
            value = body.mid(1).toUInt(&ok, 10);
        }
        // The reference pattern's digit limits still admit 9999999 and FFFFFF, beyond the last
        // Unicode code point 10FFFF, and surrogates such as D800 are not characters on their own.
        if (!ok || (value >= 0xD800 && value <= 0xDFFF) || value >= 0x110000) {
            return std::nullopt;
        }
        const char32_t scalar = value;
        // A value above FFFF becomes two UTF-16 units here, which a single QChar could not hold.
        return QString::fromUcs4(&scalar, 1);
    }
    for (const EntityName& entity : kHTMLEntityNames) {
        if (body == QStringView(entity.name)) {
            return QString(QChar(entity.character));
        }
    }
    return std::nullopt;
}

void finish(const PageMetadataFetcher::Completion& completion, std::optional<QString> title,
            std::optional<QByteArray> icon, PageMetadataFetcher::FaviconSource source) {
    PageMetadataFetcher::Metadata metadata;
    metadata.title = std::move(title);
    metadata.faviconData = std::move(icon);
    metadata.faviconSource = source;
    completion(std::move(metadata));
}

// The HTML may be absent after a failed load or decode; the candidates are then asked for with the
// page URL alone.
void searchPageIcons(const std::optional<QString>& html, const QUrl& pageURL, const QHostAddress& pagePeer,
                     const Loader& loader, std::optional<QString> title,
                     const PageMetadataFetcher::Completion& completion) {
    const QList<QUrl> candidates = QBFaviconFetcher::faviconCandidates(html, pageURL);
    if (candidates.isEmpty()) {
        finish(completion, std::move(title), std::nullopt, PageMetadataFetcher::FaviconSource::page);
        return;
    }
    QBFaviconFetcher::fetchFirstImage(
        candidates, loader,
        [completion, title = std::move(title)](std::optional<QByteArray> data) {
            // Also runs with empty data, so a page without a usable icon still completes, keeping
            // its title.
            finish(completion, title, std::move(data), PageMetadataFetcher::FaviconSource::page);
        },
        pageURL, pagePeer);
}

void noteBlocked(const std::optional<Error>& error) {
    if (error && platform::isURLLoadingError(*error, platform::URLLoadingErrorCode::AddressRefused)) {
        QBDiagnosticLog::debug(kCategory, QString(PageMetadataFetcher::kFetchBlocked));
    }
}

// Loads the page only to find its icon; failures are silent.
void loadPageForIcon(const QUrl& pageURL, const Loader& loader,
                     const PageMetadataFetcher::Completion& completion) {
    loader->loadData(
        QBFaviconFetcher::pageRequest(pageURL, PageMetadataFetcher::kIconPageTimeout),
        [pageURL, loader, completion](std::optional<QByteArray> data, std::optional<URLResponse> response,
                                      std::optional<Error> error) {
            noteBlocked(error);
            // After an error the data is not decoded, but the icon search goes on without HTML.
            const std::optional<QString> html = error ? std::nullopt : QBFaviconFetcher::decodePageText(data);
            searchPageIcons(html, pageURL, response ? response->peerAddress : QHostAddress(), loader,
                            std::nullopt, completion);
        });
}

}  // namespace

PageMetadataFetcher::PageMetadataFetcher(std::shared_ptr<platform::URLDataLoading> loader)
    : loader_(std::move(loader)) {}

void PageMetadataFetcher::fetch(const QUrl& pageURL, bool needsTitle, const std::optional<QUrl>& faviconURL,
                                const QString& diagnosticID, Completion completion) const {
    // The callbacks hold this copy and not the fetcher, which may therefore be destroyed while a
    // request is running.
    const Loader loader = loader_;
    const QString fallbackLine = QStringLiteral("request=") + diagnosticID + QString(kIconFallbackAutomatic);

    if (!needsTitle) {
        if (!faviconURL) {
            loadPageForIcon(pageURL, loader, completion);
            return;
        }
        QBFaviconFetcher::fetchProvidedFavicon(
            *faviconURL, loader,
            [pageURL, loader, completion, fallbackLine](std::optional<QByteArray> data) {
                if (data) {
                    finish(completion, std::nullopt, std::move(data), FaviconSource::provided);
                    return;
                }
                QBDiagnosticLog::debug(kCategory, fallbackLine);
                loadPageForIcon(pageURL, loader, completion);
            },
            pageURL);
        return;
    }

    loader->loadData(
        QBFaviconFetcher::pageRequest(pageURL, kTitlePageTimeout),
        [pageURL, faviconURL, loader, completion, fallbackLine](
            std::optional<QByteArray> data, std::optional<URLResponse> response, std::optional<Error> error) {
            // Kept for the icon requests that follow; a default address stands for no response.
            const QHostAddress pagePeer = response ? response->peerAddress : QHostAddress();
            std::optional<QString> html;
            if (error) {
                noteBlocked(error);
                logError(kCategory, QString(kTitleFetchFailed), *error);
            } else {
                html = QBFaviconFetcher::decodePageText(data);
                if (!html) {
                    QBDiagnosticLog::debug(kCategory, QString(kHTMLDecodeFailed));
                }
            }
            std::optional<QString> title = html ? extractTitle(*html) : std::nullopt;
            if (!faviconURL) {
                searchPageIcons(html, pageURL, pagePeer, loader, std::move(title), completion);
                return;
            }
            // The HTML and title travel along in the callback, so falling back to the page's icons
            // needs no second page load.
            QBFaviconFetcher::fetchProvidedFavicon(
                *faviconURL, loader,
                [pageURL, pagePeer, loader, completion, fallbackLine, html,
                 title](std::optional<QByteArray> icon) {
                    if (icon) {
                        finish(completion, title, std::move(icon), FaviconSource::provided);
                        return;
                    }
                    QBDiagnosticLog::debug(kCategory, fallbackLine);
                    searchPageIcons(html, pageURL, pagePeer, loader, title, completion);
                },
                pageURL, pagePeer);
        });
}

std::optional<QString> PageMetadataFetcher::extractTitle(const QString& html) {
    // The text may not contain a less-than sign, so a title with markup inside does not match.
    // Letter case is ignored.
    static const QRegularExpression pattern(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid()) {
        logError(
            kCategory, QString(kTitleExtractionFailed),
            Error(QStringLiteral("QRegularExpression"), pattern.patternErrorOffset(), pattern.errorString()));
        return std::nullopt;
    }
    const QRegularExpressionMatch match = pattern.match(html);
    if (!match.hasMatch() || match.lastCapturedIndex() < 1) {
        return std::nullopt;
    }
    // The captured text " Q &amp; A " becomes "Q & A". Trimming comes first, so a space written as
    // a reference survives it.
    const QString title = decodeHTMLEntities(match.captured(1).trimmed());
    if (title.isEmpty()) {
        return std::nullopt;
    }
    return title;
}

// Makes one pass over the original text, so decoded output is not decoded again: &amp;lt; becomes
// &lt; and stops there.
QString PageMetadataFetcher::decodeHTMLEntities(const QString& text) {
    if (!text.contains(u'&')) {
        return text;
    }
    static const QRegularExpression reference(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]+);"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text since the previous reference. In "a &lt; b" the match spans 2 to
        // 6: the two characters before it are copied, the sign is decoded, and the tail from 6 is
        // added after the loop.
        out.append(QStringView(text).sliced(last, match.capturedStart(0) - last));
        const std::optional<QString> decoded = decodeReference(match.capturedView(1));
        if (decoded) {
            out.append(*decoded);
        } else {
            out.append(match.capturedView(0));
        }
        last = match.capturedEnd(0);
    }
    out.append(QStringView(text).sliced(last));
    return out;
}

}  // namespace quenbrook
