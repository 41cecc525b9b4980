#pragma once

#include "integrations/OnboardingSheetState.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quenbrook {

namespace platform {
struct Error;
}

class FolderChooser;
class PageDots;
class ZMDataModel;

// The folder chooser's judge of the items it lists: only existing folders that are neither watched
// already (as stored when the chooser opened) nor chosen in this sheet can be picked. Folders the
// watched-folder rules refuse stay enabled; they are refused after the choice.
class OpenPanelDelegate {
  public:
    OpenPanelDelegate(OnboardingSheetState* state, QStringList watchedFolderPaths);
    bool shouldEnableURL(const QUrl& url) const;
    bool shouldEnablePath(const QString& path) const { return shouldEnableURL(QUrl::fromLocalFile(path)); }

  private:
    QPointer<OnboardingSheetState> state_;
    QStringList watchedFolderPaths_;
};

// The first-run and what's-new sheet over the main window. It keeps no flow state of its own: the
// shared state says which flow and page it shows and holds the chosen folders. It closes through its
// primary button on the last page; Escape leaves it up. The window manager's close ends it as a start
// without a display does (the default folders only, none of the chosen ones), and a minimised sheet
// comes straight back: the window under it takes no keys while it is away.
class OnboardingSheetView : public QDialog {
    Q_OBJECT
  public:
    enum class Page { welcome = 0, chooseFolders = 1, whatsNew = 2, connectTools = 3 };

    struct Environment {
        ZMDataModel* dataModel = nullptr;  // the shared one
        FolderChooser* chooser = nullptr;  // the shared one
        // Shows the "Folder Not Allowed" alert; `closed` must run when it goes away. Default: a
        // window-modal message box on the sheet.
        std::function<void(const QString& title, const QString& message, std::function<void()> closed)>
            showAlert;
        // Shows a failed save. Default: the program's message box presenter.
        std::function<void(const platform::Error& error)> showError;
        // Opens an address in the browser. Default: the desktop's handler for it.
        std::function<void(const QUrl& url)> openURL;
        // Builds the tools page's content. Default: the connect-tools view.
        std::function<QWidget*(const QString& analyticsContext, QWidget* parent)> makeConnectTools;
        // Reads the stored watched folders (tests count the reads). Default: from the data model's store.
        std::function<QStringList()> readWatchedFolderPaths;
    };

    static constexpr int kWidth = 440;
    static constexpr int kHeight = 580;
    static constexpr int kWholeListLimit = 6;  // longer folder lists scroll
    static constexpr int kScrollListMaximumHeight = 120;
    static constexpr int kChooseFoldersFocusDelayMs = 200;

    explicit OnboardingSheetView(QWidget* parent = nullptr, OnboardingSheetState* state = nullptr);
    // `flow`: the flow to build for ahead of the state's present (none: the state's own flow); the
    // sheet then takes up the state with followState once the state is presented.
    OnboardingSheetView(QWidget* parent, OnboardingSheetState* state, Environment environment,
                        std::optional<OnboardingSheetState::Flow> flow = std::nullopt);
    ~OnboardingSheetView() override;

    static QList<Page> pages(OnboardingSheetState::Flow flow);
    static QString flowPrefix(OnboardingSheetState::Flow flow);

    OnboardingSheetState& state() const { return *state_; }
    OnboardingSheetState::Flow flow() const { return flow_; }
    // Shows what the state says now (its page and chosen folders): for a sheet built ahead of it.
    void followState();
    Page currentPage() const;
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* chooseFoldersButton() const { return chooseFolders_; }
    PageDots* pageDots() const { return dots_; }
    const std::optional<QString>& alertMessage() const { return alertMessage_; }

    // The actions of the buttons, also for the keyboard.
    void primaryAction();
    void backAction();
    void chooseFolders();
    // The chooser's answer: the chosen folders, or nothing when the user cancelled.
    void handleChosenFolders(const QStringList& paths);
    // Closes the sheet as done.
    void dismiss();

    void reject() override;
    void setVisible(bool visible) override;

    // The sheet's size in a screen's available area: its own size, smaller where the area is smaller
    // (with room for the window manager's title bar); its pages scroll, its buttons stay in view.
    static QSize sizeWithin(const QRect& available);
    static constexpr int kTitleBarAllowance = 40;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* makeHeader(const QString& title, const QString& subtitle, bool withIcon);
    QWidget* makePage(Page page);
    QWidget* makeWelcomePage();
    QWidget* makeWhatsNewPage();
    QWidget* makeChooseFoldersPage();
    QWidget* makeConnectToolsPage();
    QPushButton* makeLink(const QString& text, const QIcon& trailingIcon);
    QWidget* folderList(const QList<QWidget*>& rows, const QString& scrollName);
    void refreshWatchedFolders();
    void refreshChosenFolders();
    void syncToStep();
    void keepPrimaryTheOnlyDefault();
    void setAlertMessage(const QString& message);
    void finishWithTheDefaults();
    void recordPageView(const QString& path) const;
    QStringList watchedFolderPaths() const;
    void openURL(const QUrl& url) const;

    QPointer<OnboardingSheetState> state_;
    Environment env_;
    OnboardingSheetState::Flow flow_;
    QList<Page> pages_;
    QStackedWidget* stack_ = nullptr;
    PageDots* dots_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* chooseFolders_ = nullptr;
    QVBoxLayout* watchedSection_ = nullptr;
    QWidget* watchedList_ = nullptr;
    QVBoxLayout* chosenSection_ = nullptr;
    QWidget* chosenList_ = nullptr;
    std::optional<QString> alertMessage_;
    bool completionRecorded_ = false;
    bool saving_ = false;
    int shownPage_ = -1;
};

}  // namespace quenbrook
