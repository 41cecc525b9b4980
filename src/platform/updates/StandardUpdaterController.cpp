#include "platform/updates/StandardUpdaterController.h"

#include "platform/foundation/LogCategories.h"

namespace quenbrook::platform {

void StandardUpdaterController::startUpdater() {
    // Nothing to schedule: no feed is polled.
    started_ = true;
}

QString StandardUpdaterController::checkForUpdates() {
    const QString answer = QString::fromUtf8(kPackageManagerMessage);
    if (informer_) {
        informer_(QStringLiteral("Check for Updates"), answer);
    } else {
        qCInfo(lcUpdates).noquote() << answer;
    }
    return answer;
}

}  // namespace quenbrook::platform
