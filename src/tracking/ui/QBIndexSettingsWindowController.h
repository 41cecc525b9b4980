#pragma once

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "tracking/ui/TrackingWindowBase.h"

#include <functional>
#include <memory>

class QAbstractButton;
class QMimeData;
class QPushButton;
class QTableView;
class QWidget;

namespace quenbrook {

namespace platform {
class ManagedObjectContext;
struct Notification;
}  // namespace platform
class IndexSettings;
class IndexSettingsTableModel;
class QBDropFileView;
class QBTablePlaceholderView;
class TrackingSettingsAlerts;
class ZMDataModel;

// The file tracking settings window: the watched folders, the whitelisted texts, the excluded
// extensions, paths and texts (rule rows of types 0 to 4), edited in a scratch context of its own
// and applied by saving it; and a drop target that tells whether a file would be listed under the
// rules as they are edited. One per program, made on first use and kept.
class QBIndexSettingsWindowController : public QObject, public TrackingWindowBase {
    Q_OBJECT
  public:
    struct Environment {
        // The shared data model when null.
        ZMDataModel* dataModel = nullptr;
        // The program's message boxes when null.
        TrackingSettingsAlerts* alerts = nullptr;
        // What an apply runs after its save; the data model's own when unset.
        std::function<void()> finishInitialization;
        std::function<void()> postNotificationForMonitors;
        std::function<void()> postIndexSettingsChanged;
        // Brings a window forward without taking the focus; raise() when unset.
        std::function<void(QWidget*)> orderFront;
    };

    QBIndexSettingsWindowController();
    explicit QBIndexSettingsWindowController(Environment environment);
    ~QBIndexSettingsWindowController() override;

    // A hidden window starts again from the stored rules at step 1; a shown one (also minimised)
    // keeps its step and edits. Either way it comes forward, un-minimised.
    void showWindow();

    void startWithSettingsInParent();
    void resetSettings();
    void applyChanges();

    // The rule type of the current step (0 to 4), and its setter (the step buttons use stepPressed).
    int currentIndexSettingType() const { return currentIndexSettingType_; }
    void setCurrentIndexSettingType(int type);
    // 1 for the path steps (types 0 and 1), else 0.
    int currentSettingType() const;
    // Step 1 to 5 as its button does.
    void stepPressed(int step);
    static int typeOfStep(int step);

    void plusButtonPressed();
    void minusButtonPressed();
    void refreshPermissionsPressed();

    void openPanelWithTargetURL(const QUrl& target);
    // Which entries the open panel offers.
    bool panelShouldEnableURL(const QUrl& url) const;
    // Runs the chosen folders through the rules' checks, showing each alert after the one before
    // was dismissed; `completion` gets the folders to add, in their order.
    void filterURLs(const QList<QUrl>& urls, std::function<void(const QList<QUrl>&)> completion);
    void addURLsToIndexSettings(const QList<QUrl>& urls);

    // Drops on the table: whether the drag would be taken, and taking it (the checks run a turn later,
    // after the drag was answered).
    bool canAcceptDrop(const QMimeData* mimeData) const;
    void acceptDrop(const QMimeData* mimeData);

    // The drop view's action: the result popover for its file.
    void fileToCheckDropped(QBDropFileView* sender);

    // The window's parts, for the tests and the screenshots.
    QTableView* tableView() const { return tableView_; }
    IndexSettingsTableModel* tableModel() const { return model_; }
    QBDropFileView* dropFileView() const { return dropFileView_; }
    QBTablePlaceholderView* placeholderView() const { return placeholderView_; }
    QPushButton* refreshPermissionsButton() const { return refreshPermissionsButton_; }
    QLabel* staleMessage() const { return staleMessage_; }
    QAbstractButton* stepButton(int step) const;
    QFrame* dropResultPopover() const { return dropResultPopover_; }
    QLabel* dropResultLabel() const { return dropResultLabel_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Table;
    class TextDelegate;
    struct FilterRun;

    void buildWindow();
    void mocChanged(const platform::Notification& notification);
    void updateCurrentData();
    void showOrHideTableViewPlaceholder();
    QString placeholderTextForCurrentSettingType() const;
    void refreshPermissionsControls();
    void rebuildCells();
    void selectRows(const std::vector<IndexSettings*>& rows);
    void editSelectedRowSoon();
    void endEditing();
    void filterNext(const std::shared_ptr<FilterRun>& run);
    void addDroppedURLs(const QList<QUrl>& urls, int type);
    void insertRows(int type, const QStringList& values);
    void applyChanges(bool closing);
    void windowWillClose();
    std::vector<IndexSettings*> selectedRows() const;
    bool folderAccessFailed(const QString& path) const;
    bool folderAccessHasFailures() const;

    Environment env_;
    QTableView* tableView_ = nullptr;
    IndexSettingsTableModel* model_ = nullptr;
    QBDropFileView* dropFileView_ = nullptr;
    QBTablePlaceholderView* placeholderView_ = nullptr;
    QPushButton* refreshPermissionsButton_ = nullptr;
    QLabel* staleMessage_ = nullptr;
    QList<QAbstractButton*> stepButtons_;
    QPointer<QFrame> dropResultPopover_;
    QPointer<QLabel> dropResultLabel_;

    bool needToEditNewSelection_ = false;
    int currentIndexSettingType_ = 0;
    QUrl targetURLForOpenDialog_;
    // Queued work holds this weakly and does nothing once the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
