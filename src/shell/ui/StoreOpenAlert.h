#pragma once

#include "shell/StoreOpenAlertPresenter.h"

namespace quenbrook {

// The store-open alert as a modal message box, its buttons in the order given.
class StoreOpenAlert : public StoreOpenAlertPresenter {
  public:
    int runModal(const QString& message, const QString& informativeText, const QStringList& buttons) override;
};

}  // namespace quenbrook
