#pragma once

#include <QString>
#include <QStringList>

namespace quenbrook {

// Shows the alert of a store that cannot be opened and waits for the user's choice. The widget layer
// implements it; without a display there is none.
// In the program: StoreOpenAlert (shell/ui/StoreOpenAlert.h).
class StoreOpenAlertPresenter {
  public:
    virtual ~StoreOpenAlertPresenter() = default;
    // The index of the chosen button.
    virtual int runModal(const QString& message, const QString& informativeText,
                         const QStringList& buttons) = 0;
};

}  // namespace quenbrook
