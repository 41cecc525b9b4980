/*
 * Takes an add-URL request from raw text to a stored item. `handleAddURL` applies the rate limit,
 * checks the host and parses; `submitURLAdd`, which can also be entered directly with finished
 * parameters, validates the address and asks the capture filter, whose verdict may come later. An
 * allowed address is entered in a mutex-guarded map of waiting pages while its title or icon is
 * read, then leaves the map and goes to `storeURLItem`. `storeWaitingPagesNow` empties that map
 * and stores what was still waiting, without icons.
 */
#include "capture/URLAddPipeline.h"

#include "capture/RawURLReader.h"
#include "capture/URLAddEnvironment.h"
#include "capture/URLAddRequest.h"
#include "capture/URLFilteringCache.h"
#include "capture/URLSchemeRateLimiter.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/ThemeIconIndex.h"

#include <QIcon>

#include <map>
#include <memory>
#include <mutex>

namespace quenbrook {

namespace {

QString category() {
    return QString(URLAddRequest::kLogCategory);
}

void requestLine(const QString& diagnosticID, const QString& tail, bool warning = false) {
    const QString line = QStringLiteral("request=") + diagnosticID + tail;
    if (warning) {
        QBDiagnosticLog::warning(category(), line);
    } else {
        QBDiagnosticLog::debug(category(), line);
    }
}

// Names are tried in order, so the preferred icon comes first; an empty icon means that none could
// be drawn.
QIcon firstThemeIcon(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        // A theme without the name still hands out an icon object; only one that draws counts.
        const QIcon icon = platform::ThemeIcons::icon(QString::fromLatin1(name));
        if (!icon.isNull() && !icon.pixmap(32).isNull()) {
            return icon;
        }
    }
    return {};
}

QIcon folderIcon() {
    return firstThemeIcon({"folder", "inode-directory"});
}
QIcon messageIcon() {
    return firstThemeIcon({"message-rfc822", "mail-message", "mail-read", "mail-unread", "mail-read-symbolic",
                           "mail-unread-symbolic"});
}
QIcon urlTypeIcon() {
    return firstThemeIcon({"text-html", "applications-internet", "text-x-generic"});
}

// The accepted pages not stored yet, each until the read of its page or icon ends.
struct WaitingPage {
    // Both are copies: the request may be long over when the page is stored, and it is stored
    // through the environment it was accepted with.
    URLAddParameters parameters;
    URLAddEnvironment environment;
};

std::mutex& waitingMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch this only with `waitingMutex` held. Tickets count upwards, so iterating the map gives the
// order of acceptance.
std::map<quint64, WaitingPage>& waitingPages() {
    static std::map<quint64, WaitingPage> pages;
    return pages;
}

quint64 startWaiting(const URLAddParameters& parameters, const URLAddEnvironment& environment) {
    static quint64 nextTicket = 0;
    // The lock guards the ticket counter as well as the map.
    std::lock_guard lock(waitingMutex());
    const quint64 ticket = ++nextTicket;
    waitingPages().emplace(ticket, WaitingPage{parameters, environment});
    return ticket;
}

void endWaiting(quint64 ticket) {
    std::lock_guard lock(waitingMutex());
    // Erasing a ticket that is no longer in the map does nothing.
    waitingPages().erase(ticket);
}

// On the main thread the block runs before this returns; from any other thread it is queued and
// runs later.
void onMainThread(std::function<void()> block) {
    if (platform::DispatchQueue::isMainThread()) {
        block();
    } else {
        platform::DispatchQueue::main().async(std::move(block));
    }
}

}  // namespace

URLAddSubmissionResult URLAddPipeline::handleAddURL(const QString& rawURL) {
    return handleAddURL(rawURL, URLAddEnvironment::shared());
}

URLAddSubmissionResult URLAddPipeline::handleAddURL(const QString& rawURL,
                                                    const URLAddEnvironment& environment) {
    URLSchemeRateLimiter& limiter =
        environment.limiter ? *environment.limiter : URLSchemeRateLimiter::shared();
    // Comes before any parsing, so malformed requests pass through the limiter too.
    if (!limiter.checkRequest()) {
        URLAddRequest::logURLSchemeError({URLSchemeError::Kind::rateLimitExceeded, {}});
        return URLAddSubmissionResult::rateLimited();
    }
    const RawURLReader::RawURLParts parts = RawURLReader::splitRawURL(rawURL);
    // The host is compared as written, so its case matters. A missing host is compared as an empty
    // string.
    if (parts.host.value_or(QString()) != QLatin1String(URLAddRequest::kRequiredHost)) {
        URLAddRequest::logURLSchemeError(
            {URLSchemeError::Kind::unsupportedHost, parts.host.value_or(QString())});
        return URLAddSubmissionResult::invalidURL(rawURL);
    }
    const auto parameters = URLAddRequest::parseURLAddParameters(rawURL);
    if (!parameters) {
        return URLAddSubmissionResult::invalidURL(rawURL);
    }
    // Only the Safari extension sends its pages through the scheme; the others use the local API.
    if (const auto source = URLAddRequest::sourceName(*parameters);
        source && *source == QLatin1String("Safari") && environment.noteExtensionUsed) {
        // Noted before the address is validated and filtered, so a page that is later refused
        // still shows that the extension is in use.
        environment.noteExtensionUsed(*source);
    }
    return submitURLAdd(*parameters, environment);
}

URLAddSubmissionResult URLAddPipeline::submitURLAdd(const URLAddParameters& parameters) {
    return submitURLAdd(parameters, URLAddEnvironment::shared());
}

URLAddSubmissionResult URLAddPipeline::submitURLAdd(const URLAddParameters& parameters,
                                                    const URLAddEnvironment& environment) {
    const QString id = parameters.diagnosticID;
    requestLine(id, QStringLiteral(" received"));
    const auto url = URLAddRequest::validatedAddURL(parameters.urlString);
    if (!url) {
        requestLine(id, QStringLiteral(" rejected reason=invalid-url"), true);
        URLAddRequest::logURLSchemeError({URLSchemeError::Kind::invalidURLFormat, parameters.urlString});
        return URLAddSubmissionResult::invalidURL(parameters.urlString);
    }
    const std::shared_ptr<URLFilteringCache> filter =
        environment.filter ? environment.filter : URLFilteringCache::shared();
    // Handles a decision, immediate or delivered later on the main queue.
    auto handle = [parameters, url = *url, environment](URLFilteringCache::Decision decision) {
        // The lambda owns copies of all it needs, because a deferred verdict arrives after
        // `submitURLAdd` has returned.
        switch (decision) {
            case URLFilteringCache::Decision::allow:
                requestLine(parameters.diagnosticID, QStringLiteral(" filter=allow"));
                continueAllowedURLAdd(parameters, url, environment);
                return URLAddSubmissionResult::accepted();
            case URLFilteringCache::Decision::filter:
                requestLine(parameters.diagnosticID, QStringLiteral(" filter=reject"));
                return URLAddSubmissionResult::filtered();
            case URLFilteringCache::Decision::unavailable:
                break;
        }
        // Without a working filter the page is not stored: no verdict counts as a refusal, and
        // only the warning in the log tells the two apart.
        requestLine(parameters.diagnosticID, QStringLiteral(" filter=unavailable"), true);
        return URLAddSubmissionResult::filtered();
    };
    // The return value of `handle` is dropped in the callback, as the caller has its answer by
    // then.
    const auto evaluation =
        filter->evaluate(absoluteString(parameters), URLAddRequest::sourceName(parameters),
                         [handle](URLFilteringCache::Decision d) { handle(d); });
    // The caller hears "accepted" before the verdict is known; a later refusal shows only in the
    // log.
    if (evaluation.deferred) {
        requestLine(id, QStringLiteral(" filter=deferred"));
        return URLAddSubmissionResult::accepted();
    }
    return handle(evaluation.decision);
}

// The ticket is taken before any read starts, since a read may finish at once and `endWaiting`
// must find the entry. Taken afterwards, the entry would stay in the map and the page would be
// stored again by `storeWaitingPagesNow`.
void URLAddPipeline::continueAllowedURLAdd(const URLAddParameters& parameters, const QUrl& url,
                                           const URLAddEnvironment& environment) {
    const QString scheme = url.scheme().toLower();
    // Accepted: stored whatever happens to the reads below, at the latest when the program quits.
    const quint64 ticket = startWaiting(parameters, environment);
    // A missing favicon field and the word "unknown" are treated alike.
    const bool hasFavicon = parameters.faviconString &&
                            *parameters.faviconString != QLatin1String(URLAddParameters::kUnknownValue);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        std::optional<QUrl> faviconURL;
        if (hasFavicon) {
            const QUrl parsed(*parameters.faviconString, QUrl::StrictMode);
            // An address that does not parse strictly is dropped without failing the request; the
            // page fetch then runs with no given icon.
            if (parsed.isValid()) {
                faviconURL = parsed;
            }
        }
        // A title that is present counts as given even if it is empty.
        const bool needsTitle = !parameters.title.has_value();
        auto finish = [parameters, needsTitle, environment,
                       ticket](URLAddEnvironment::PageMetadata metadata) {
            // The page leaves the map before it is stored, so that a later `storeWaitingPagesNow`
            // does not store it again.
            endWaiting(ticket);
            URLAddParameters stored = parameters;
            // A given title wins over whatever the fetch found. Otherwise the fetched title is
            // used, or the untitled text if there was none.
            if (needsTitle) {
                stored.title =
                    URLAddRequest::sanitizedText(metadata.title ? metadata.title : QString(kUntitledURL));
            }
            // The label tells where the icon was looked for, not that one was found: it reads
            // automatic even when the icon data is empty.
            const QString label =
                QString::fromLatin1(metadata.faviconProvided ? kLabelProvided : kLabelAutomatic);
            storeURLItem(
                stored, metadata.faviconData,
                [id = stored.diagnosticID, label] {
                    requestLine(id, QStringLiteral(" completed icon=") + label);
                },
                environment);
        };
        if (environment.fetchPageMetadata) {
            environment.fetchPageMetadata(url, needsTitle, faviconURL, parameters.diagnosticID,
                                          std::move(finish));
        } else {
            // With no fetch bound, the empty metadata stores the page at once, without an icon.
            finish({});
        }
        return;
    }

    // Addresses without a page: the provided icon, else one by scheme; the title as given.
    auto storeWithFallback = [parameters, url, environment, ticket] {
        // Icons are drawn through QPixmap, which belongs to the GUI thread. The ticket ends inside
        // the block, so a page whose block is still queued remains in the waiting map.
        onMainThread([parameters, url, environment, ticket] {
            endWaiting(ticket);
            const auto icon = environment.fallbackIcon ? environment.fallbackIcon(url)
                                                       : fallbackIconForURL(url, environment);
            storeURLItem(
                parameters, icon,
                [id = parameters.diagnosticID] {
                    requestLine(id, QStringLiteral(" completed icon=") + QLatin1String(kLabelScheme));
                },
                environment);
        });
    };
    const QUrl faviconURL = hasFavicon ? QUrl(*parameters.faviconString, QUrl::StrictMode) : QUrl();
    // A missing, "unknown" or invalid favicon, or an unbound fetch, goes straight to the icon
    // chosen by scheme.
    if (hasFavicon && faviconURL.isValid() && environment.fetchProvidedFavicon) {
        environment.fetchProvidedFavicon(faviconURL, [parameters, environment, storeWithFallback,
                                                      ticket](std::optional<QByteArray> data) {
            // The ticket is ended here only on success. On failure it stays open until
            // `storeWithFallback` ends it.
            if (data) {
                endWaiting(ticket);
                storeURLItem(
                    parameters, data,
                    [id = parameters.diagnosticID] {
                        requestLine(id, QStringLiteral(" completed icon=") + QLatin1String(kLabelProvided));
                    },
                    environment);
                return;
            }
            requestLine(parameters.diagnosticID, QStringLiteral(" iconFallback=scheme"));
            storeWithFallback();
        });
        return;
    }
    storeWithFallback();
}

std::optional<QByteArray> URLAddPipeline::fallbackIconForURL(const QUrl& url,
                                                             const URLAddEnvironment& environment) {
    const QString scheme = url.scheme().toLower();
    // Without the converter no icon could be brought into the stored form, so the search is
    // skipped.
    if (scheme.isEmpty() || !environment.storableIconData) {
        return std::nullopt;
    }
    QIcon icon;
    if (scheme == QLatin1String("file")) {
        icon = folderIcon();
    } else if (scheme == QLatin1String("mailto")) {
        icon = messageIcon();
    } else if (scheme == QLatin1String("ftp") || scheme == QLatin1String("sftp")) {
        icon = urlTypeIcon();
    } else {
        // Any other scheme, such as "tel", gets the icon of the application registered for it, or
        // the general web icon when there is no handler or the handler has no icon.
        const QString handler = platform::AppRegistry::defaultHandlerForURIScheme(scheme);
        if (!handler.isEmpty()) {
            icon = platform::AppRegistry::iconForApplication(handler);
        }
        if (icon.isNull()) {
            icon = urlTypeIcon();
        }
    }
    if (icon.isNull()) {
        return std::nullopt;
    }
    // QIcon may return less than 128 pixels but does not enlarge, so the converter can receive a
    // smaller image.
    const QImage image = icon.pixmap(QSize(128, 128)).toImage();
    if (image.isNull()) {
        return std::nullopt;
    }
    return environment.storableIconData(image);
}

// Without a bound `addURLItem` the error is logged and `completion` is not called, so no
// "completed" line follows.
void URLAddPipeline::storeURLItem(const URLAddParameters& parameters,
                                  const std::optional<QByteArray>& iconData, std::function<void()> completion,
                                  const URLAddEnvironment& environment) {
    if (!environment.addURLItem) {
        QBDiagnosticLog::error(category(), QStringLiteral("request=") + parameters.diagnosticID +
                                               QStringLiteral(" storeUnavailable"));
        return;
    }
    // The address goes on in its text form, not as the parsed QUrl.
    environment.addURLItem(absoluteString(parameters), parameters.title, iconData,
                           URLAddRequest::sourceName(parameters), parameters.diagnosticID,
                           [completion = std::move(completion)] {
                               if (completion) {
                                   completion();
                               }
                           });
}

void URLAddPipeline::storeWaitingPagesNow() {
    std::map<quint64, WaitingPage> pages;
    {
        std::lock_guard lock(waitingMutex());
        // The swap empties the shared map under the lock, and the storing happens after its
        // release, so code called from `addURLItem` can take the same mutex without a deadlock. A
        // second call finds only pages accepted since.
        pages.swap(waitingPages());
    }
    for (auto& entry : pages) {
        WaitingPage& page = entry.second;
        URLAddParameters stored = std::move(page.parameters);
        // The title read has not ended, so a page without a given title gets the same untitled
        // text as after a read that found none.
        if (!stored.title) {
            stored.title = URLAddRequest::sanitizedText(QString(kUntitledURL));
        }
        requestLine(stored.diagnosticID, QStringLiteral(" storedBeforeItsRead"));
        // No icon is looked up at this point; the item is stored with none, and the log says so.
        storeURLItem(
            stored, std::nullopt,
            [id = stored.diagnosticID] { requestLine(id, QStringLiteral(" completed icon=none")); },
            page.environment);
    }
}

}  // namespace quenbrook
