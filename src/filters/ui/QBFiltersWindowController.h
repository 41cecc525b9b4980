#pragma once

#include "filters/ui/FilterDropTest.h"
#include "kit/ui/ScratchContextEditor.h"
#include "model/QBIndexSettings.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectID.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace quenbrook {

class DataType;
class Filter;
class FilterAttribute;
class QBDropFileView;
class QBPathControl;
class QBFilterNameAndIconViewController;
class QBTablePlaceholderView;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
struct Notification;
}  // namespace platform

// The window in which the user edits one filter: its rule rows step by step, the file kinds it requires,
// its scopes, its flagged-only switch and the source applications of its web pages; it also names new
// filters and tells whether a dropped file would pass. It works on a scratch child of the UI context;
// nothing reaches the store until Apply, or a close with changes pending. Main thread.
class QBFiltersWindowController : public QWidget {
    Q_OBJECT
  public:
    struct Services {
        ZMDataModel* dataModel = nullptr;          // the shared one unless given
        std::function<void()> lowerWindowLevel;    // the main window goes to the normal level
        std::function<void()> restoreWindowLevel;  // and back when the editor closes
    };

    // The nine steps: the rule type each lists, the list kind and the texts.
    struct Step {
        int number;
        qint32 attributeType;  // -1 for file types
        int listKind;          // 0 text, 1 folders, 2 source applications, 3 file types
        QString columnTitle;
        QString placeholder;
        QString newRowText;  // text lists
        QString prompt;      // folder lists
    };
    static const std::vector<Step>& steps();

    static constexpr QLatin1StringView kSelectFilterIDKey{"ReloadFiltersSidebarSelectFilterIDKey"};
    static constexpr QLatin1StringView kICloudPath{"~/Library/Mobile Documents"};

    explicit QBFiltersWindowController(Services services, QWidget* parent = nullptr);
    ~QBFiltersWindowController() override;

    void showWindow();
    void editFilter(Filter* filter);
    void startWithAddingFilter();

    // Actions.
    void stepPressed(int step);
    void plusButtonPressed();
    void minusButtonPressed();
    void applyChanges();
    void resetSettings();
    void scopeFilesCheckboxChanged();
    void scopeLinksCheckboxChanged();
    void onlyFlaggedButtonClicked();
    void setFileTypeChecked(int row, bool on);
    void setSourceAppChecked(int row, bool on);
    void revealICloud();
    void fileToCheckDropped(const QUrl& url);

    // Drops on the rule table: whether they would be taken, and taking them.
    bool validateDrop(const QList<QUrl>& urls) const;
    bool acceptDrop(const QList<QUrl>& urls);

    // What the window holds now.
    Filter* filter() const { return filter_; }
    const std::shared_ptr<platform::ManagedObjectContext>& moc() const { return editor_.context(); }
    bool pendingChanges() const { return editor_.pendingChanges(); }
    bool isApplying() const { return editor_.applying(); }
    int currentStep() const { return currentStep_; }
    qint32 currentFilterAttributeType() const { return currentFilterAttributeType_; }
    int currentSettingType() const;
    bool isCurrentSettingForFiles() const;
    bool isCurrentSettingForLinks() const;
    QString columnTitle() const;
    QString placeholderText() const;
    bool isPlaceholderShown() const;
    QTableView* tableView() const;
    QPushButton* stepButton(int step) const;
    QCheckBox* includeFilesCheckbox() const { return includeFilesCheckbox_; }
    QCheckBox* includeLinksCheckbox() const { return includeLinksCheckbox_; }
    QCheckBox* flaggedButton() const { return flaggedButton_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* resetButton() const { return resetButton_; }
    QPushButton* plusButton() const { return plusButton_; }
    QPushButton* minusButton() const { return minusButton_; }
    QBDropFileView* dropFileView() const { return dropFileView_; }
    QDialog* nameSheet() const { return nameSheetWindow_; }
    QBFilterNameAndIconViewController* nameAndIconViewController() const {
        return nameAndIconViewController_;
    }
    // The rows shown now, as text (values, file type titles or application names).
    QStringList rowTexts() const;
    // A folder row's caution tool tip; empty when it shows none.
    QString cautionToolTipForRow(int row) const;
    bool rowShowsICloudCell(int row) const;
    // Opens the path menu of a folder row whose path control lies at `controlRect` in the table.
    void popUpPathMenu(int row, const QRect& controlRect);
    // The path menu while it is open.
    QMenu* pathMenu() const;
    // In the table's viewport: a folder row's menu arrow, and the cloud row's button (empty otherwise).
    QRect pathMenuArrowRect(int row) const;
    QRect iCloudButtonRect(int row) const;
    bool isFilterFolderTracked(const QString& path, QString* reason);

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape that no field or open cell took closes the editor, as its close box does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    class RuleModel;
    class RuleTable;
    friend class RuleModel;
    friend class RuleTable;

    void buildWindow();
    void startWithSettingsInParent();
    void updateFilterFromFilterID();
    void editFilterResettingMoc(Filter* filter, bool reset);
    void mocChanged(const platform::Notification& notification);
    void applyChanges(bool closing);
    void nameSheetDidEnd(QDialog* sheet, QBFilterNameAndIconViewController* editor, int code);
    void reportFilterNotAdded(QBFilterNameAndIconViewController* editor);
    void setPendingChanges(bool pending) { editor_.setPendingChanges(pending); }
    void updateCurrentData();
    void showOrHideTableViewPlaceholder();
    void loadSourceApps();
    void syncSourceAppsToCoreData();
    void updateStepButtonsEnabled();
    void updateScopeCheckboxesFromFilter();
    void updateEditingEnabled();
    void highlightStepButton(int step);
    void addURLsToFilterAttributes(const QList<QUrl>& urls);
    void addPathsAsRows(const QStringList& paths);
    void endFieldEditing();
    void filterWentMissing();
    QString windowTitleFor(const QString& title) const;
    std::vector<FilterAttribute*> rulesOfCurrentType() const;
    std::vector<DataType*> dataTypes() const;
    ZMDataModel* dataModel() const;

    Services services_;
    // The scratch context, the pending mark and the apply-and-close rule. An apply that ends after the
    // window went on to another filter (or a new one) leaves that edit alone.
    ScratchContextEditor editor_{
        {[this](bool closing) { applyChanges(closing); }, [this] { endFieldEditing(); },
         [this](const platform::Notification& notification) { mocChanged(notification); },
         QStringLiteral("Merging changes to Filters editor")}};
    platform::ManagedObjectID representedFilterID_;
    Filter* filter_ = nullptr;
    platform::ObserverToken indexSettingsObserver_;
    bool showingFileTypes_ = false;
    qint32 currentFilterAttributeType_ = 0;
    int currentStep_ = 1;
    struct SourceApp {
        QString name;
        bool selected = false;
    };
    std::vector<SourceApp> sourceApps_;
    std::optional<QBIndexSettings> trackingSettings_;

    RuleModel* model_ = nullptr;
    RuleTable* tableView_ = nullptr;
    QBTablePlaceholderView* placeholderView_ = nullptr;
    QLabel* columnTitleLabel_ = nullptr;
    std::vector<QPushButton*> stepButtons_;
    QCheckBox* includeFilesCheckbox_ = nullptr;
    QCheckBox* includeLinksCheckbox_ = nullptr;
    QCheckBox* flaggedButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QPushButton* plusButton_ = nullptr;
    QPushButton* minusButton_ = nullptr;
    QBDropFileView* dropFileView_ = nullptr;
    QBPathControl* pathMenuControl_ = nullptr;
    FilterDropTest dropTest_;
    QPointer<QDialog> nameSheetWindow_;
    QPointer<QBFilterNameAndIconViewController> nameAndIconViewController_;
    bool placeholderShown_ = false;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
