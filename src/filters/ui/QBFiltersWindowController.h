#pragma once

#include "filters/ui/FilterDropTest.h"
#include "kit/ui/ScratchContextEditor.h"
#include "platform/store/ManagedObjectID.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;

namespace quenbrook {

class Filter;
class FilterNameSheet;
class QBDropFileView;
class RuleListModel;
class RuleTableView;
class StepSwitcher;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
struct Notification;
}  // namespace platform

// The window in which the user edits one filter: the nine step buttons (`StepSwitcher`) over the rule
// table (`RuleTableView` showing a `RuleListModel`, with the folder rows' `RulePathMenu`), the scopes and
// the flagged-only switch, "Drop a File to Test" (`FilterDropTest`), Reset and Apply (`FilterApply`); a
// new filter is named first on a `FilterNameSheet`. It works on a scratch child of the UI context
// (`ScratchContextEditor`); nothing reaches the store until Apply, or a close with changes pending.
// This class holds the window and wires its pieces together. Main thread.
class QBFiltersWindowController : public QWidget {
    Q_OBJECT
  public:
    struct Services {
        ZMDataModel* dataModel = nullptr;          // the shared one unless given
        std::function<void()> lowerWindowLevel;    // the main window goes to the normal level
        std::function<void()> restoreWindowLevel;  // and back when the editor closes
    };

    explicit QBFiltersWindowController(Services services, QWidget* parent = nullptr);
    ~QBFiltersWindowController() override;

    void showWindow();
    void editFilter(Filter* filter);
    void startWithAddingFilter();

    // What its buttons do.
    void showStep(int number);
    void addRule();
    void removeSelectedRules();
    void applyChanges();
    void resetSettings();
    // Tells under the drop view whether the file would pass the filter being edited.
    void testDroppedFile(const QUrl& url);

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape that no field or open cell took closes the editor, as its close box does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildWindow();
    void startWithSettingsInParent();
    void updateFilterFromFilterID();
    void editFilterResettingMoc(Filter* filter, bool reset);
    void mocChanged(const platform::Notification& notification);
    void applyChanges(bool closing);
    void nameSheetDidEnd(FilterNameSheet* sheet, int code);
    void setPendingChanges(bool pending) { editor_.setPendingChanges(pending); }
    // Include Files or Include Links, clicked.
    void scopeCheckboxClicked(QCheckBox* clicked);
    void onlyFlaggedButtonClicked();
    void updateStepButtonsEnabled();
    void updateScopeCheckboxesFromFilter();
    void updateEditingEnabled();
    void endFieldEditing();
    void filterWentMissing();
    QString windowTitleFor(const QString& title) const;
    Filter* filter() const;
    const std::shared_ptr<platform::ManagedObjectContext>& moc() const { return editor_.context(); }
    ZMDataModel* dataModel() const;

    Services services_;
    // The scratch context, the pending mark and the apply-and-close rule. An apply that ends after the
    // window went on to another filter (or a new one) leaves that edit alone.
    ScratchContextEditor editor_{
        {[this](bool closing) { applyChanges(closing); }, [this] { endFieldEditing(); },
         [this](const platform::Notification& notification) { mocChanged(notification); },
         QStringLiteral("Merging changes to Filters editor")}};
    platform::ManagedObjectID representedFilterID_;

    StepSwitcher* steps_ = nullptr;
    QCheckBox* includeFilesCheckbox_ = nullptr;
    QCheckBox* includeLinksCheckbox_ = nullptr;
    QCheckBox* flaggedButton_ = nullptr;
    RuleListModel* rules_ = nullptr;
    RuleTableView* table_ = nullptr;
    QPushButton* plusButton_ = nullptr;
    QPushButton* minusButton_ = nullptr;
    QBDropFileView* dropFileView_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    FilterDropTest dropTest_;
    QPointer<FilterNameSheet> nameSheet_;
};

}  // namespace quenbrook
