/*
 * Runs a small settings window that is built once, on first use. The list options are written by
 * SettingsBinding, while their click handlers only post a notification that the items list should
 * refresh. The login box has no bound setting: showWindow makes a new StartAtLoginController and
 * copies its state into the box, and a press writes through that controller and reads the result
 * back. Closing goes through windowShouldClose, which can keep the window open.
 */
#include "shell/ui/QBPreferencesWindowController.h"

#include "kit/SettingKeys.h"
#include "kit/ui/ViewExtensions.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"
#include "shell/StartAtLoginController.h"
#include "tracking/QBItemsManager.h"
#include "window/QBMainWindowController.h"
#include "window/ui/HotKeyRecorderView.h"
#include "window/ui/SettingsBinding.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace quenbrook {

namespace {

// Asks its controller before it closes.
class PreferencesWindow : public QWidget {
  public:
    // Returns false to keep the window open; when empty, the window closes without asking.
    std::function<bool()> shouldClose;

  protected:
    void closeEvent(QCloseEvent* event) override {
        // An ignored close event leaves the window showing, so the user can still finish with the
        // control that kept its focus.
        if (shouldClose && !shouldClose()) {
            event->ignore();
            return;
        }
        QWidget::closeEvent(event);
    }
};

}  // namespace

QBPreferencesWindowController::QBPreferencesWindowController(LoginControllerFactory makeLoginController)
    : makeLoginController_(std::move(makeLoginController)) {
    // An empty std::function throws when called, so it is replaced here and showWindow can call
    // the factory unchecked. A factory that returns null is allowed for, as the users of its
    // result check it.
    if (!makeLoginController_) {
        makeLoginController_ = [] { return std::make_unique<StartAtLoginController>(); };
    }
}

QBPreferencesWindowController::~QBPreferencesWindowController() = default;

QWidget* QBPreferencesWindowController::window() {
    if (!window_) {
        windowDidLoad();
    }
    return window_.get();
}

// Builds the widgets without reading the login state: until showWindow runs there is no login
// controller, and the box stays off.
void QBPreferencesWindowController::windowDidLoad() {
    auto window = std::make_unique<PreferencesWindow>();
    window->shouldClose = [this] { return windowShouldClose(); };
    window->setWindowTitle(platform::StringTable::text("Quenbrook Settings"));

    startAtLoginCheckbox_ =
        new QCheckBox(platform::StringTable::text("Start Quenbrook at login"), window.get());
    startAtLoginCheckbox_->setObjectName(QStringLiteral("startAtLoginCheckbox"));
    // The recorder is the "Hot Key" setting itself.
    shortcutRecorder_ = new HotKeyRecorderView(window.get());
    showFoldersCheckbox_ =
        new QCheckBox(platform::StringTable::text("Show folders in All Files"), window.get());
    showAppsCheckbox_ =
        new QCheckBox(platform::StringTable::text("Show applications in All Files"), window.get());
    showPreviewsCheckbox_ = new QCheckBox(platform::StringTable::text("Show previews"), window.get());
    trackerSettingsButton_ =
        new QPushButton(platform::StringTable::text("Tracking Settings\u2026"), window.get());

    // The list options edit their settings; the actions below only announce the change.
    SettingsBinding::bindToggle(showFoldersCheckbox_, window.get(), kShowFoldersKey,
                                SettingsBinding::Refresh::none);
    SettingsBinding::bindToggle(showAppsCheckbox_, window.get(), kShowAppsKey,
                                SettingsBinding::Refresh::none);
    SettingsBinding::bindToggle(showPreviewsCheckbox_, window.get(), kShowPreviewsKey,
                                SettingsBinding::Refresh::none);

    auto* form = new QFormLayout;
    form->addRow(QString(), startAtLoginCheckbox_);
    form->addRow(QStringLiteral("Hot key:"), shortcutRecorder_);
    form->addRow(QString(), showFoldersCheckbox_);
    form->addRow(QString(), showAppsCheckbox_);
    form->addRow(QString(), showPreviewsCheckbox_);
    auto* layout = new QVBoxLayout(window.get());
    layout->addLayout(form);
    layout->addWidget(trackerSettingsButton_, 0, Qt::AlignLeft);

    // The clicked signal comes with a press and not with setChecked, so
    // updateStartAtLoginCheckboxState can set the box without being taken for the user and
    // registering the program again.
    connect(startAtLoginCheckbox_, &QCheckBox::clicked, this,
            &QBPreferencesWindowController::startAtLoginPressed);
    connect(showFoldersCheckbox_, &QCheckBox::clicked, this,
            &QBPreferencesWindowController::showFoldersInAllFilesClicked);
    connect(showAppsCheckbox_, &QCheckBox::clicked, this,
            &QBPreferencesWindowController::showAppsInAllFilesClicked);
    connect(showPreviewsCheckbox_, &QCheckBox::clicked, this,
            &QBPreferencesWindowController::showPreviewsClicked);
    connect(trackerSettingsButton_, &QPushButton::clicked, this,
            &QBPreferencesWindowController::displayTrackerSettings);
    window_ = std::move(window);
}

void QBPreferencesWindowController::showWindow() {
    // Taken before window() creates the window, so that sizing and centring happen once and a
    // place chosen by the user is kept.
    const bool first = !window_;
    QWidget* shown = window();
    if (first) {
        shown->adjustSize();
        centerWindowOnScreen(shown);
    }
    showAndActivateWindow(shown);
    // The login item may have changed outside the program since the last show.
    startAtLoginController_ = makeLoginController_();
    updateStartAtLoginCheckboxState();
}

// Does nothing before the window is built, and shows the box as off while there is no login
// controller.
void QBPreferencesWindowController::updateStartAtLoginCheckboxState() {
    if (!startAtLoginCheckbox_) {
        return;
    }
    startAtLoginCheckbox_->setChecked(startAtLoginController_ && startAtLoginController_->startAtLogin());
}

void QBPreferencesWindowController::startAtLoginPressed() {
    // The box has already changed when this runs, so its state is what the user wants. If the box
    // was off, a press asks for true; should startAtLogin() still give false afterwards, the box
    // goes off again.
    if (startAtLoginController_) {
        startAtLoginController_->setStartAtLogin(startAtLoginCheckbox_->isChecked());
    }
    // A registration that failed shows as the box switching back.
    updateStartAtLoginCheckboxState();
}

// Shared by the three list options. The notification does not say which option changed, so a
// receiver has to look at the settings themselves.
void QBPreferencesWindowController::postRefresh() {
    platform::NotificationCenter::defaultCenter().post(
        QString(ZMDataModel::kItemsListShouldRefreshNotification), this);
}

void QBPreferencesWindowController::showFoldersInAllFilesClicked() {
    postRefresh();
}

void QBPreferencesWindowController::showAppsInAllFilesClicked() {
    postRefresh();
}

void QBPreferencesWindowController::showPreviewsClicked() {
    postRefresh();
}

// Opens nothing itself; showing the tracking settings is left to whoever listens for this
// notification.
void QBPreferencesWindowController::displayTrackerSettings() {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(kShowTrackerSettingsNotification),
                                                       this);
}

bool QBPreferencesWindowController::windowShouldClose() {
    // Without a focused control inside this window there is no edit to end, and the window may
    // close at once.
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !window_ || !window_->isAncestorOf(focused)) {
        return true;
    }
    focused->clearFocus();
    // If the control still has the focus after being told to give it up, it has refused, and the
    // close is turned down.
    return QApplication::focusWidget() != focused;
}

}  // namespace quenbrook
