#pragma once

#include "window/QBMainWindowController.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quenbrook {

// TEMPORARY: the onboarding and what's-new sheet until the onboarding part of the program brings its
// own: a window-modal dialog on the main window with one button that dismisses it. It keeps the sheet's
// state as the main window reads it.
class StandInOnboardingSheet : public OnboardingSheetPresenting {
  public:
    static constexpr const char* kLogCategory = "Onboarding";

    // `shouldShowWhatsNew`: whether the store came from the legacy store and what's new is still due;
    // `dismissed`: run after the sheet went away (the main window re-applies its level rule).
    StandInOnboardingSheet(std::function<QWidget*()> mainWindow, std::function<bool()> shouldShowWhatsNew,
                           std::function<void()> dismissed);
    ~StandInOnboardingSheet() override;

    bool isPresented() const override;
    bool allowsTips() const override { return allowsTips_; }
    void setAllowsTips(bool allows) override { allowsTips_ = allows; }
    bool shouldShowWhatsNew() const override;
    void present(OnboardingFlow flow, bool reTriggered) override;

    QDialog* sheet() const { return sheet_; }

  private:
    std::function<QWidget*()> mainWindow_;
    std::function<bool()> shouldShowWhatsNew_;
    std::function<void()> dismissed_;
    bool allowsTips_ = true;
    QPointer<QDialog> sheet_;
};

}  // namespace quenbrook
