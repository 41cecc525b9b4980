/*
 * Picks the items that concern one application by asking the desktop's application registry which
 * handlers a content type has. relevantItems tests an item against the application's own
 * identifier first, then against its file type or URL scheme; both of these end in
 * handlersForType, whose answers are cached by type name under the mutex. The questions are
 * virtual calls, so an override also changes what relevantItems returns.
 */
#include "tracking/ApplicationRelevance.h"

#include "model/FileItem.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/files/NativePath.h"

#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>

namespace quenbrook {

namespace {

constexpr QLatin1StringView kFolderMimeType{"inode/directory"};
constexpr QLatin1StringView kSchemeHandlerPrefix{"x-scheme-handler/"};

bool sameApplication(const QString& a, const QString& b) {
    return platform::AppRegistry::normalizedIdentifier(a) == platform::AppRegistry::normalizedIdentifier(b);
}

}  // namespace

std::shared_ptr<ApplicationRelevance> ApplicationRelevance::shared() {
    static const std::shared_ptr<ApplicationRelevance> relevance = std::make_shared<ApplicationRelevance>();
    return relevance;
}

QString ApplicationRelevance::applicationPath(const QString& bundleID) {
    const std::optional<platform::AppRegistry::Application> app =
        platform::AppRegistry::application(bundleID);
    return app ? app->filePath : QString();
}

bool ApplicationRelevance::applicationAcceptsFile(const QString& bundleID, const QString& path,
                                                  bool isFolder) {
    QString type = QString(kFolderMimeType);
    if (!isFolder) {
        // Matched by extension alone, so the file is not opened and need not exist.
        static const QMimeDatabase database;
        type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    }
    return handlersForType(type).contains(platform::AppRegistry::normalizedIdentifier(bundleID));
}

QStringList ApplicationRelevance::applicationsForURLScheme(const QString& scheme) {
    // "https" is looked up as "x-scheme-handler/https", so schemes share the cache with file
    // types. The set gives the handlers no fixed order.
    const QSet<QString> handlers = handlersForType(QString(kSchemeHandlerPrefix) + scheme);
    return QStringList(handlers.begin(), handlers.end());
}

// The lock is released during the registry query, so a slow lookup does not hold up other threads.
// Two threads may both miss the same type and query it; the second insert then replaces the first.
// An empty answer is cached too.
QSet<QString> ApplicationRelevance::handlersForType(const QString& type) {
    {
        std::lock_guard lock(mutex_);
        const auto found = handlersByType_.constFind(type);
        if (found != handlersByType_.constEnd()) {
            return found.value();
        }
    }
    QSet<QString> handlers;
    for (const platform::AppRegistry::Application& app :
         platform::AppRegistry::handlersForContentType(type)) {
        handlers.insert(app.identifier);
    }
    std::lock_guard lock(mutex_);
    handlersByType_.insert(type, handlers);
    return handlers;
}

std::vector<FileItem*> ApplicationRelevance::relevantItems(const std::vector<FileItem*>& items,
                                                           const QString& forBundleID) {
    std::vector<FileItem*> relevant;
    if (forBundleID.isEmpty()) {
        return relevant;
    }
    ApplicationRelevance& applications = *this;
    // Asked once per run. An application that is not installed cannot match by file type, but its
    // own items and URL schemes are still tested.
    const bool applicationKnown = !applications.applicationPath(forBundleID).isEmpty();
    const QString bundleID = platform::AppRegistry::normalizedIdentifier(forBundleID);
    // One answer per scheme for the whole run.
    QHash<QString, bool> schemeAnswers;
    for (FileItem* item : items) {
        bool keep = false;
        if (!item->bundleID().isEmpty() && sameApplication(item->bundleID(), forBundleID)) {
            keep = true;
        } else if (!item->isURLItem()) {
            keep = applicationKnown &&
                   applications.applicationAcceptsFile(forBundleID, item->fullpath(), item->pointsToFolder());
        } else if (!item->sourceURL().isEmpty()) {
            // A file URL is judged as a file, never as a folder; other valid URLs go by scheme.
            // With 50 https items the handlers are asked for once and the other 49 take the stored
            // answer. An item with an empty source URL or an invalid URL is left out unless it is
            // the application's own.
            const QUrl url = item->url();
            if (url.isValid() && url.isLocalFile()) {
                keep = applicationKnown &&
                       applications.applicationAcceptsFile(forBundleID, platform::localPath(url), false);
            } else if (url.isValid()) {
                const QString scheme = url.scheme().toLower();
                const auto found = schemeAnswers.constFind(scheme);
                if (found != schemeAnswers.constEnd()) {
                    keep = found.value();
                } else {
                    const QStringList handlers = applications.applicationsForURLScheme(scheme);
                    keep = std::any_of(handlers.begin(), handlers.end(), [&](const QString& handler) {
                        return sameApplication(handler, bundleID);
                    });
                    schemeAnswers.insert(scheme, keep);
                }
            }
        }
        if (keep) {
            relevant.push_back(item);
        }
    }
    return relevant;
}

}  // namespace quenbrook
