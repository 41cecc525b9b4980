#include "window/MainWindowHiding.h"

#include "items/MainWindowServices.h"
#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/foundation/UserDefaults.h"

namespace quenbrook {

void hideMainWindowAndApplication() {
    const bool animated = platform::UserDefaults::standard().get(kFadeOutKey);
    const auto services = MainWindowServices::shared();
    if (!services) {
        QBDiagnosticLog::debug(QStringLiteral("Window"), QStringLiteral("hideSkipped reason=no-controller"));
        return;
    }
    services->hideMainWindowAndApplication(animated);
}

}  // namespace quenbrook
