/*
 * Reads the fade setting at the moment of the call and passes it to the shared host, which does
 * the hiding.
 */
#include "window/MainWindowHiding.h"

#include "items/ItemsHostWindow.h"
#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/foundation/UserDefaults.h"

namespace quenbrook {

void hideMainWindowAndApplication() {
    const bool animated = platform::UserDefaults::standard().get(kFadeOutKey);
    // Fetched once into a local, so the host that is tested is also the one that is called.
    const auto services = ItemsHostWindow::shared();
    if (!services) {
        QBDiagnosticLog::debug(QStringLiteral("Window"), QStringLiteral("hideSkipped reason=no-controller"));
        return;
    }
    services->hideMainWindowAndApplication(animated);
}

}  // namespace quenbrook
