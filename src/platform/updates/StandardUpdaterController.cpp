/*
 * Notes that the updater was started and answers a check with one fixed sentence, which goes to
 * the informer when one is set, otherwise to the log, and is returned either way.
 */
#include "platform/updates/StandardUpdaterController.h"

#include "platform/foundation/LogCategories.h"
#include "platform/foundation/StringTable.h"

namespace quenbrook::platform {

void StandardUpdaterController::startUpdater() {
    // Nothing to schedule: no feed is polled.
    started_ = true;
}

QString StandardUpdaterController::checkForUpdates() {
    const QString answer = platform::StringTable::text("Updates come from the package manager on Linux.");
    if (informer_) {
        informer_(StringTable::text("Check for Updates"), answer);
    } else {
        qCInfo(lcUpdates).noquote() << answer;
    }
    return answer;
}

}  // namespace quenbrook::platform
