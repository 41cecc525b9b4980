#include "window/ProductMenuServices.h"

#include "kit/logging/QBDiagnosticLog.h"

#include <QUrlQuery>

#include <mutex>

namespace quenbrook {

namespace {

const QString kWindowCategory = QStringLiteral("Window");

std::mutex sharedMutex;
std::shared_ptr<const ProductMenuServices>& sharedSlot() {
    static std::shared_ptr<const ProductMenuServices> slot;
    return slot;
}

std::function<void()> notAvailableYet(const QString& what) {
    return [what] { QBDiagnosticLog::info(kWindowCategory, what + QStringLiteral(" is not available yet")); };
}

}  // namespace

QUrl ProductMenuServices::standInManualURL(const QString& subPath) {
    return QUrl(QString(kManualRootAddress)).resolved(QUrl(subPath));
}

QUrl ProductMenuServices::standInNewsletterURL(const QString& campaign) {
    QUrl url{QString(kNewsletterAddress)};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("utm_source"), QStringLiteral("quenbrook"));
    query.addQueryItem(QStringLiteral("utm_medium"), QStringLiteral("app"));
    query.addQueryItem(QStringLiteral("utm_campaign"), campaign);
    url.setQuery(query);
    return url;
}

ProductMenuServices ProductMenuServices::standIns() {
    ProductMenuServices services;
    services.showFileTrackingSettings = notAvailableYet(QStringLiteral("The file tracking settings window"));
    services.showURLTrackingSettings = notAvailableYet(QStringLiteral("The URL tracking options window"));
    services.displayAbout = notAvailableYet(QStringLiteral("The About window"));
    services.showSettings = notAvailableYet(QStringLiteral("The settings window"));
    services.manualURL = &ProductMenuServices::standInManualURL;
    services.newsletterURL = &ProductMenuServices::standInNewsletterURL;
    services.openBrowserExtensionPage = [](const QString& path, SupportedBrowser::Browser browser) {
        QBDiagnosticLog::info(kWindowCategory,
                              QStringLiteral("The %1 extension page is not available yet (%2)")
                                  .arg(SupportedBrowser::rawValue(browser), path));
    };
    services.supportAddress = QString(kSupportAddress);
    services.communityAddress = QString(kCommunityAddress);
    return services;
}

std::shared_ptr<const ProductMenuServices> ProductMenuServices::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedSlot()) {
        sharedSlot() = std::make_shared<const ProductMenuServices>(standIns());
    }
    return sharedSlot();
}

void ProductMenuServices::setShared(std::shared_ptr<const ProductMenuServices> services) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(services);
}

}  // namespace quenbrook
