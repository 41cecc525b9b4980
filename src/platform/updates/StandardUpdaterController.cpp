#include "platform/updates/StandardUpdaterController.h"

#include <QDebug>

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
        qInfo().noquote() << answer;
    }
    return answer;
}

}  // namespace quenbrook::platform
