#include "window/ui/OnboardingSheetHost.h"

#include "integrations/OnboardingSheetState.h"
#include "integrations/ui/OnboardingSheetView.h"

#include "platform/desktop/WindowHints.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QPointer>
#include <QTimer>

namespace quenbrook {

namespace {

// The sheet is part of its window: it goes away when the program hides the window (the tray icon, the
// hot key) and comes back in front of it when the window shows again; the window, while the sheet is
// up, hands the keyboard on to the sheet whenever it is activated. Lives as long as the sheet.
class SheetFollowsWindow : public QObject {
  public:
    SheetFollowsWindow(QWidget* sheet, QWidget* window) : QObject(sheet), sheet_(sheet), window_(window) {
        window->installEventFilter(this);
    }
    ~SheetFollowsWindow() override {
        if (window_) {
            window_->removeEventFilter(this);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || !sheet_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Hide:
                // Our own hide; a window manager that minimises the window leaves the sheet to come back
                // on its own.
                if (!event->spontaneous() && sheet_->isVisible()) {
                    hiddenWithWindow_ = true;
                    sheet_->hide();
                }
                break;
            case QEvent::Show:
                if (hiddenWithWindow_) {
                    hiddenWithWindow_ = false;
                    sheet_->show();
                }
                break;
            case QEvent::ActivationChange:
                if (window_->isActiveWindow() && sheet_->isVisible()) {
                    QTimer::singleShot(0, sheet_, [sheet = sheet_] {
                        if (sheet && sheet->isVisible() && !sheet->isActiveWindow()) {
                            sheet->raise();
                            sheet->activateWindow();
                            platform::WindowHints::activate(quint32(sheet->winId()), 0);
                        }
                    });
                }
                break;
            default:
                break;
        }
        return false;
    }

  private:
    QPointer<QWidget> sheet_;
    QPointer<QWidget> window_;
    bool hiddenWithWindow_ = false;
};

}  // namespace

OnboardingSheetHost::OnboardingSheetHost(std::function<QWidget*()> mainWindow,
                                         std::function<bool()> shouldShowWhatsNew,
                                         std::function<void()> dismissed, OnboardingSheetState* state)
    : mainWindow_(std::move(mainWindow)),
      shouldShowWhatsNew_(std::move(shouldShowWhatsNew)),
      dismissed_(std::move(dismissed)),
      state_(state ? state : &OnboardingSheetState::shared()) {}

OnboardingSheetHost::~OnboardingSheetHost() {
    delete prepared_.data();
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

namespace {

OnboardingSheetState::Flow sheetFlow(OnboardingFlow flow) {
    return flow == OnboardingFlow::newUser ? OnboardingSheetState::Flow::newUser
                                           : OnboardingSheetState::Flow::whatsNew;
}

}  // namespace

void OnboardingSheetHost::prepare(OnboardingFlow flow) {
    if (!state_ || state_->isPresented() || sheet_ || prepared_) {
        return;
    }
    QWidget* parent = mainWindow_ ? mainWindow_() : nullptr;
    auto* sheet =
        new OnboardingSheetView(parent, state_.data(), OnboardingSheetView::Environment(), sheetFlow(flow));
    // Its style and layout now, so the present only maps and paints it.
    sheet->ensurePolished();
    if (QLayout* layout = sheet->layout()) {
        layout->activate();
    }
    prepared_ = sheet;
}

void OnboardingSheetHost::present(OnboardingFlow flow, bool reTriggered) {
    if (!state_ || state_->isPresented()) {
        return;
    }
    state_->present(sheetFlow(flow), reTriggered);
    QWidget* parent = mainWindow_ ? mainWindow_() : nullptr;
    OnboardingSheetView* sheet = prepared_.data();
    prepared_ = nullptr;
    if (sheet && (sheet->flow() != sheetFlow(flow) || sheet->parentWidget() != parent)) {
        delete sheet;
        sheet = nullptr;
    }
    if (sheet) {
        sheet->followState();
    } else {
        sheet = new OnboardingSheetView(parent, state_.data());
    }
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
    if (parent) {
        new SheetFollowsWindow(sheet, parent->window());
    }
    sheet_ = sheet;
    sheet->open();
}

}  // namespace quenbrook
