#include "window/ui/OnboardingSheetHost.h"

#include "integrations/OnboardingSheetState.h"
#include "integrations/ui/OnboardingSheetView.h"

#include <QAction>
#include <QKeySequence>

namespace quenbrook {

OnboardingSheetHost::OnboardingSheetHost(std::function<QWidget*()> mainWindow,
                                         std::function<bool()> shouldShowWhatsNew,
                                         std::function<void()> dismissed, OnboardingSheetState* state)
    : mainWindow_(std::move(mainWindow)),
      shouldShowWhatsNew_(std::move(shouldShowWhatsNew)),
      dismissed_(std::move(dismissed)),
      state_(state ? state : &OnboardingSheetState::shared()) {}

OnboardingSheetHost::~OnboardingSheetHost() {
    if (sheet_) {
        QObject::disconnect(sheet_, nullptr, nullptr, nullptr);
        delete sheet_.data();
        // The shared state outlives this host: a sheet taken down with it is no longer up.
        if (state_) {
            state_->setIsPresented(false);
        }
    }
}

bool OnboardingSheetHost::isPresented() const {
    return state_ && state_->isPresented();
}

bool OnboardingSheetHost::allowsTips() const {
    return state_ && state_->allowsTips();
}

void OnboardingSheetHost::setAllowsTips(bool allows) {
    if (state_) {
        state_->setAllowsTips(allows);
    }
}

bool OnboardingSheetHost::shouldShowWhatsNew() const {
    return shouldShowWhatsNew_ ? shouldShowWhatsNew_() : OnboardingSheetState::shouldShowWhatsNew();
}

OnboardingSheetView* OnboardingSheetHost::sheetView() const {
    return sheet_.data();
}

QDialog* OnboardingSheetHost::sheet() const {
    return sheet_.data();
}

void OnboardingSheetHost::present(OnboardingFlow flow, bool reTriggered) {
    if (!state_ || state_->isPresented()) {
        return;
    }
    state_->present(flow == OnboardingFlow::newUser ? OnboardingSheetState::Flow::newUser
                                                    : OnboardingSheetState::Flow::whatsNew,
                    reTriggered);
    QWidget* parent = mainWindow_ ? mainWindow_() : nullptr;
    auto* sheet = new OnboardingSheetView(parent, state_.data());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet, &QDialog::finished, sheet, [this] {
        if (state_) {
            state_->setIsPresented(false);
        }
        if (dismissed_) {
            dismissed_();
        }
        if (state_) {
            state_->setAllowsTips(true);
        }
    });
    // The window under the sheet takes no keys while the sheet is up; the program's quit key
    // (Ctrl+Q, an application-wide action of the window) works from the sheet as well.
    if (parent) {
        const QKeySequence quitKey(Qt::CTRL | Qt::Key_Q);
        const QList<QAction*> actions = parent->findChildren<QAction*>();
        for (QAction* action : actions) {
            if (action->shortcut() == quitKey && action->shortcutContext() == Qt::ApplicationShortcut) {
                sheet->addAction(action);
            }
        }
    }
    sheet_ = sheet;
    sheet->open();
}

}  // namespace quenbrook
