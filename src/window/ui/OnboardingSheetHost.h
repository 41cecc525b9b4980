#pragma once

#include "window/QBMainWindowController.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;

namespace quenbrook {

class OnboardingSheetState;
class OnboardingSheetView;

// Brings the onboarding and what's-new sheet up over the main window for the controller, with the
// shared onboarding state behind it: the state says whether the sheet is up and whether tips may show.
class OnboardingSheetHost : public OnboardingSheetPresenting {
  public:
    // `shouldShowWhatsNew`: none asks the onboarding state; `dismissed`: run after the sheet went away
    // (the main window re-applies its level rule). `state` defaults to the shared one.
    OnboardingSheetHost(std::function<QWidget*()> mainWindow, std::function<bool()> shouldShowWhatsNew,
                        std::function<void()> dismissed, OnboardingSheetState* state = nullptr);
    ~OnboardingSheetHost() override;

    bool isPresented() const override;
    bool allowsTips() const override;
    void setAllowsTips(bool allows) override;
    bool shouldShowWhatsNew() const override;
    void present(OnboardingFlow flow, bool reTriggered) override;
    void prepare(OnboardingFlow flow) override;

    QDialog* sheet() const;
    OnboardingSheetView* sheetView() const;

  private:
    std::function<QWidget*()> mainWindow_;
    std::function<bool()> shouldShowWhatsNew_;
    std::function<void()> dismissed_;
    QPointer<OnboardingSheetState> state_;
    QPointer<OnboardingSheetView> sheet_;
    // Built by prepare, hidden, until present takes it.
    QPointer<OnboardingSheetView> prepared_;
};

}  // namespace quenbrook
