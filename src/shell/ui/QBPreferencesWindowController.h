#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class QWidget;

namespace quenbrook {

class HotKeyRecorderView;
class StartAtLoginController;

// The older, smaller settings window: start at login, the global hot key, three list options and a
// button to the file tracking settings. The login state is read afresh at every show. Main thread only.
class QBPreferencesWindowController : public QObject {
    Q_OBJECT

  public:
    // Makes the login switch's controller at each show; the autostart entry's by default.
    using LoginControllerFactory = std::function<std::unique_ptr<StartAtLoginController>()>;
    explicit QBPreferencesWindowController(LoginControllerFactory makeLoginController = {});
    ~QBPreferencesWindowController() override;

    void showWindow();
    QWidget* window();

    void updateStartAtLoginCheckboxState();
    void startAtLoginPressed();
    void showFoldersInAllFilesClicked();
    void showAppsInAllFilesClicked();
    void showPreviewsClicked();
    void displayTrackerSettings();
    // Whether the window may close: the focused control must let go of its focus (ending its edit).
    bool windowShouldClose();

    HotKeyRecorderView* shortcutRecorder() const { return shortcutRecorder_; }
    QCheckBox* startAtLoginCheckbox() const { return startAtLoginCheckbox_; }
    QCheckBox* showFoldersCheckbox() const { return showFoldersCheckbox_; }
    QCheckBox* showAppsCheckbox() const { return showAppsCheckbox_; }
    QCheckBox* showPreviewsCheckbox() const { return showPreviewsCheckbox_; }
    QPushButton* trackerSettingsButton() const { return trackerSettingsButton_; }
    StartAtLoginController* startAtLoginController() const { return startAtLoginController_.get(); }

  private:
    void windowDidLoad();
    void postRefresh();

    LoginControllerFactory makeLoginController_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<StartAtLoginController> startAtLoginController_;
    HotKeyRecorderView* shortcutRecorder_ = nullptr;
    QCheckBox* startAtLoginCheckbox_ = nullptr;
    QCheckBox* showFoldersCheckbox_ = nullptr;
    QCheckBox* showAppsCheckbox_ = nullptr;
    QCheckBox* showPreviewsCheckbox_ = nullptr;
    QPushButton* trackerSettingsButton_ = nullptr;
};

}  // namespace quenbrook
