#include "tracking/ApplicationRelevance.h"

#include "platform/desktop/AppRegistry.h"

#include <QMimeDatabase>

namespace quenbrook {

namespace {

constexpr QLatin1StringView kFolderMimeType{"inode/directory"};
constexpr QLatin1StringView kSchemeHandlerPrefix{"x-scheme-handler/"};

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
        static const QMimeDatabase database;
        type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    }
    return handlersForType(type).contains(platform::AppRegistry::normalizedIdentifier(bundleID));
}

QStringList ApplicationRelevance::applicationsForURLScheme(const QString& scheme) {
    const QSet<QString> handlers = handlersForType(QString(kSchemeHandlerPrefix) + scheme);
    return QStringList(handlers.begin(), handlers.end());
}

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

}  // namespace quenbrook
