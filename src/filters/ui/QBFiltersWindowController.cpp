/*
 * Builds the filter editing window and carries one filter through it. The filter is remembered by
 * object ID, fetched from a scratch context and handed to the rule model, and filter() reads it
 * back from there. The scope and flagged boxes write straight into that scratch object and set the
 * pending mark; Apply and closing then go through the context editor. A null filter() is a normal
 * state, for instance while a new filter is being named: it disables the editing controls and
 * makes the handlers that touch the filter return early. Loading has a fixed order: context,
 * filter, step, then scope boxes and enabled state.
 */
#include "filters/ui/QBFiltersWindowController.h"

#include "filters/ui/FilterApply.h"
#include "filters/ui/FilterNameSheet.h"
#include "filters/ui/RuleListModel.h"
#include "filters/ui/RulePathMenu.h"
#include "filters/ui/RuleTableView.h"
#include "filters/ui/StepSwitcher.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "kit/ui/FolderChooser.h"
#include "kit/ui/QBDropFileView.h"
#include "kit/ui/ScreenFit.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/QBIndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/StoreNotifications.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace quenbrook {

using platform::StringTable;

QBFiltersWindowController::QBFiltersWindowController(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
    setObjectName(QStringLiteral("QBFiltersWindowController"));
    // Closing just hides the window, so the same object can be shown again with another filter.
    setAttribute(Qt::WA_DeleteOnClose, false);
    editor_.setWindow(this);
    buildWindow();
    // Passing this as the context object drops the connection when the window is destroyed, so the
    // lambda can't run on a dead window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            raise();
    });
}

// The rule model is a Qt child, deleted by the QWidget base destructor after this class's own
// members, editor_ among them, are gone. Clearing it here makes it let go of the filter while the
// editor still exists. The name sheet goes now for the same reason, since its finished handler
// works with those members; deleting a null QPointer does nothing.
QBFiltersWindowController::~QBFiltersWindowController() {
    rules_->clear();
    delete nameSheet_;
}

ZMDataModel* QBFiltersWindowController::dataModel() const {
    return services_.dataModel ? services_.dataModel : ZMDataModel::sharedDataModel();
}

// The rule model holds the one pointer to the edited filter, so the table and the handlers here
// can't disagree about which filter is open. Null when nothing is being edited.
Filter* QBFiltersWindowController::filter() const {
    return rules_->filter();
}

void QBFiltersWindowController::buildWindow() {
    resize(640, 480);
    // Ctrl+W closes the editor from anywhere in it (the pending changes are applied first, as on a
    // click of the close box).
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    auto* outer = new QVBoxLayout(this);

    steps_ = new StepSwitcher(this);
    connect(steps_, &StepSwitcher::stepChosen, this, &QBFiltersWindowController::showStep);
    outer->addWidget(steps_);

    auto* scopeRow = new QHBoxLayout();
    includeFilesCheckbox_ = new QCheckBox(StringTable::text(QStringLiteral("Include Files")), this);
    includeFilesCheckbox_->setObjectName(QStringLiteral("includeFilesCheckbox"));
    includeLinksCheckbox_ = new QCheckBox(StringTable::text(QStringLiteral("Include Links")), this);
    includeLinksCheckbox_->setObjectName(QStringLiteral("includeLinksCheckbox"));
    flaggedButton_ = new QCheckBox(StringTable::text(QStringLiteral("Only Flagged Items")), this);
    flaggedButton_->setObjectName(QStringLiteral("flaggedButton"));
    // Uses clicked and not toggled: clicked comes from the user, while setChecked() doesn't emit
    // it. Loading a filter into the boxes, or putting a box back in the handler, therefore doesn't
    // write to the filter or mark it as changed.
    for (QCheckBox* scope : {includeFilesCheckbox_, includeLinksCheckbox_})
        connect(scope, &QCheckBox::clicked, this, [this, scope] { scopeCheckboxClicked(scope); });
    connect(flaggedButton_, &QCheckBox::clicked, this, [this] { onlyFlaggedButtonClicked(); });
    scopeRow->addWidget(includeFilesCheckbox_);
    scopeRow->addWidget(includeLinksCheckbox_);
    scopeRow->addStretch(1);
    scopeRow->addWidget(flaggedButton_);
    outer->addLayout(scopeRow);

    auto* middle = new QHBoxLayout();
    auto* tableColumn = new QVBoxLayout();
    // The model has to exist before the table, which is built on it. Its edits arrive through
    // rulesEdited and set the pending mark, so the table needs no tie to the window for that.
    rules_ = new RuleListModel(services_.dataModel, this);
    connect(rules_, &RuleListModel::rulesEdited, this, [this] { setPendingChanges(true); });
    table_ = new RuleTableView(rules_, this);
    new RulePathMenu(table_);
    tableColumn->addWidget(table_, 1);

    auto* buttonsRow = new QHBoxLayout();
    plusButton_ = new QPushButton(QStringLiteral("+"), this);
    plusButton_->setObjectName(QStringLiteral("plusButton"));
    minusButton_ = new QPushButton(QStringLiteral("−"), this);
    minusButton_->setObjectName(QStringLiteral("minusButton"));
    plusButton_->setAccessibleName(platform::StringTable::text("Add"));
    minusButton_->setAccessibleName(platform::StringTable::text("Remove"));
    for (QPushButton* b : {plusButton_, minusButton_}) {
        b->setAutoDefault(false);
        b->setFixedWidth(32);
        buttonsRow->addWidget(b);
    }
    connect(plusButton_, &QPushButton::clicked, this, [this] { addRule(); });
    connect(minusButton_, &QPushButton::clicked, this, [this] { removeSelectedRules(); });
    buttonsRow->addStretch(1);
    tableColumn->addLayout(buttonsRow);
    middle->addLayout(tableColumn, 1);

    dropFileView_ = new QBDropFileView(this);
    dropFileView_->setObjectName(QStringLiteral("dropFileView"));
    dropFileView_->setFixedSize(150, 130);
    dropFileView_->setAction([this](QBDropFileView* sender) { testDroppedFile(sender->droppedURL()); });
    auto* side = new QVBoxLayout();
    side->addWidget(dropFileView_);
    side->addStretch(1);
    middle->addLayout(side);
    outer->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    resetButton_ = new QPushButton(StringTable::text(QStringLiteral("Reset")), this);
    resetButton_->setObjectName(QStringLiteral("resetButton"));
    applyButton_ = new QPushButton(StringTable::text(QStringLiteral("Apply")), this);
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    for (QPushButton* b : {resetButton_, applyButton_}) {
        b->setAutoDefault(false);
        bottom->addWidget(b);
    }
    connect(resetButton_, &QPushButton::clicked, this, [this] { resetSettings(); });
    connect(applyButton_, &QPushButton::clicked, this, [this] { applyChanges(); });
    outer->addLayout(bottom);
}

QString QBFiltersWindowController::windowTitleFor(const QString& title) const {
    // The edited mark shows only where the title holds "[*]".
    return title + QStringLiteral(" [*]");
}

// Expects a filter to be loaded already or about to be; it touches just the window. Placement is
// handed over as a callback for the editor to run. Lowering the main window's level is optional
// and is undone in closeEvent().
void QBFiltersWindowController::showWindow() {
    rules_->forgetTrackingSettings();
    // Opened centred on the screen the user works on, and no larger than it.
    editor_.show([this] { ScreenFit::centreOnScreen(this); });
    if (services_.lowerWindowLevel)
        services_.lowerWindowLevel();
}

void QBFiltersWindowController::editFilter(Filter* filter) {
    editFilterResettingMoc(filter, true);
}

// With reset true the edit starts in a new scratch context. With reset false the current context
// is kept, which a filter just added there needs, because it exists nowhere else yet. The filter
// passed in supplies its title and ID alone, so it may belong to another context.
void QBFiltersWindowController::editFilterResettingMoc(Filter* filter, bool reset) {
    setWindowTitle(
        windowTitleFor(StringTable::format(StringTable::text(QStringLiteral("Editing Filter '%@'")),
                                           {filter ? filter->localizedTitle() : QString()})));
    // The ID is kept, not the pointer, because a managed object belongs to its own context;
    // updateFilterFromFilterID() looks up the scratch context's own copy. A null filter gives a
    // null ID and so an empty editor.
    representedFilterID_ = filter ? filter->ManagedObject::objectID() : platform::ManagedObjectID();
    if (reset)
        startWithSettingsInParent();
    else
        updateFilterFromFilterID();
    showStep(1);
    updateScopeCheckboxesFromFilter();
    updateEditingEnabled();
}

// Swaps in a new child context and so leaves behind what was changed in the former one. That
// serves both opening a filter and Reset. The filter must be fetched again afterwards, since the
// old pointer belongs to the old context. Without a data model both contexts are null and the
// editor stays disabled.
void QBFiltersWindowController::startWithSettingsInParent() {
    ZMDataModel* model = dataModel();
    editor_.setContext(model ? model->newMainChildContext() : nullptr, model ? model->uiContext() : nullptr);
    updateFilterFromFilterID();
    updateEditingEnabled();
}

// A missing context or a null ID quietly gives no filter; the error is logged just when an ID was
// set but led to nothing usable.
void QBFiltersWindowController::updateFilterFromFilterID() {
    Filter* filter = nullptr;
    if (moc() && !representedFilterID_.isNull()) {
        platform::Error error;
        filter = dynamic_cast<Filter*>(moc()->existingObjectWithID(representedFilterID_, &error));
        // The cast gives null both for an object not found and for one of another type. An object
        // already marked deleted counts as missing too.
        if (!filter || filter->isDeleted()) {
            filter = nullptr;
            QBDiagnosticLog::error(QString(), QStringLiteral("Couldn't find filter with ObjectID: %1")
                                                  .arg(representedFilterID_.uriRepresentation()));
        }
    }
    // Called with null as well, so that the model drops the filter it showed before.
    rules_->edit(filter, moc());
}

// Whether the filter still exists is settled before anything else, because the later steps would
// work on rows of an object that may be gone.
void QBFiltersWindowController::mocChanged(const platform::Notification& notification) {
    const platform::ObjectsDidChange changes = platform::ObjectsDidChange::from(notification);
    if (Filter* edited = filter()) {
        // invalidatedAll comes first and short-circuits the rest, so isDeleted() isn't called on
        // an object whose context has been invalidated as a whole.
        const bool gone = changes.invalidatedAll ||
                          std::find(changes.deleted.begin(), changes.deleted.end(),
                                    static_cast<platform::ManagedObject*>(edited)) != changes.deleted.end();
        if (gone || edited->isDeleted()) {
            filterWentMissing();
            return;
        }
    }
    // Looks for rule rows (FilterAttribute) alone; the scope and flagged handlers set the pending
    // mark themselves. Other changes still reach the reload below.
    if (ScratchContextEditor::editsRows(changes, [](platform::ManagedObject* object) {
            return dynamic_cast<FilterAttribute*>(object) != nullptr;
        }))
        setPendingChanges(true);
    rules_->reload();
}

void QBFiltersWindowController::filterWentMissing() {
    // A merged save deleted the filter: nothing left to edit, nothing to save for it.
    rules_->edit(nullptr, moc());
    updateEditingEnabled();
}

// Must run after each change of the edited filter, including a change to null. It also brings the
// flagged box up to date, which updateScopeCheckboxesFromFilter() leaves out.
void QBFiltersWindowController::updateEditingEnabled() {
    const bool editable = filter() != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{plusButton_, minusButton_, includeFilesCheckbox_,
                                                      includeLinksCheckbox_, flaggedButton_, dropFileView_,
                                                      resetButton_, table_}) {
        w->setEnabled(editable);
    }
    if (editable)
        updateStepButtonsEnabled();
    else
        steps_->enableForScopes(false, false);
    // The && keeps filter() from being dereferenced when it is null; the box then shows unchecked.
    flaggedButton_->setChecked(editable && filter()->flaggedValue());
}

// An unknown number leaves the current step as it is. An open cell is ended before the model
// changes step, since it belongs to a row of the step being left.
void QBFiltersWindowController::showStep(int number) {
    const RuleStep* step = ruleStep(number);
    if (!step)
        return;
    table_->endEditing();
    steps_->setCurrent(number);
    rules_->showStep(*step);
    table_->setFocus();
}

void QBFiltersWindowController::endFieldEditing() {
    table_->endEditing();
}

void QBFiltersWindowController::addRule() {
    endFieldEditing();
    if (!filter() || !moc())
        return;
    const RuleStep& step = rules_->step();
    if (step.listKind == RuleListKind::Text) {
        // addTextRow() gives the new row straight to startEditing(), so the user types into it at
        // once.
        table_->startEditing(rules_->addTextRow());
        return;
    }
    if (step.listKind != RuleListKind::Folders)
        return;
    FolderChooser::Options options;
    options.allowsMultipleSelection = true;
    options.canChooseDirectories = true;
    // Single files may be chosen in the excluded-folder step alone; other folder steps accept
    // directories only.
    options.canChooseFiles = step.attributeType == FilterAttribute::ExcludedFolder;
    options.prompt = step.prompt;
    options.title = step.prompt;
    // The answer can come after the window is gone, hence the QPointer check. An empty list adds
    // nothing.
    FolderChooser::shared().chooseFolders(this, options,
                                          [self = QPointer<QBFiltersWindowController>(this),
                                           add = rules_->pathAdder()](const QStringList& paths) {
                                              if (!self || paths.isEmpty())
                                                  return;
                                              // Inserted after the chooser has closed.
                                              QTimer::singleShot(0, self, [add, paths] { add(paths); });
                                          });
}

void QBFiltersWindowController::removeSelectedRules() {
    table_->removeSelectedRules();
}

// Qt has already flipped the box when this runs, so isChecked() gives the new state. Unchecking
// the last scope is put back before the filter is touched, and no pending mark is set.
void QBFiltersWindowController::scopeCheckboxClicked(QCheckBox* clicked) {
    if (!filter())
        return;
    // One scope at least: the last one checked stays.
    if (!includeFilesCheckbox_->isChecked() && !includeLinksCheckbox_->isChecked()) {
        clicked->setChecked(true);
        return;
    }
    const bool files = clicked == includeFilesCheckbox_;
    if (files)
        filter()->setIncludesFiles(clicked->isChecked());
    else
        filter()->setIncludesLinks(clicked->isChecked());
    setPendingChanges(true);
    // Step buttons are brought in line with the new scopes before a possible move to another step
    // below.
    updateStepButtonsEnabled();
    // A step of the scope turned off gives way to the first step of the other.
    const RuleStep& step = steps_->current();
    // Say Include Files is unchecked while a files step is showing: files is true and isForFiles()
    // holds, so step 7 opens. Unchecking Include Links on a links step opens step 1. Checking a
    // box never moves the user.
    if (!clicked->isChecked() && (files ? step.isForFiles() : step.isForLinks()))
        showStep(files ? 7 : 1);
}

void QBFiltersWindowController::updateStepButtonsEnabled() {
    steps_->enableForScopes(filter() && filter()->includesFiles(), filter() && filter()->includesLinks());
}

void QBFiltersWindowController::updateScopeCheckboxesFromFilter() {
    includeFilesCheckbox_->setChecked(filter() && filter()->includesFiles());
    includeLinksCheckbox_->setChecked(filter() && filter()->includesLinks());
    updateStepButtonsEnabled();
}

void QBFiltersWindowController::onlyFlaggedButtonClicked() {
    if (!filter())
        return;
    filter()->setFlaggedValue(flaggedButton_->isChecked());
    setPendingChanges(true);
}

// Tests the filter as it stands in the scratch context, with changes not applied yet. Drops that
// aren't local files are ignored.
void QBFiltersWindowController::testDroppedFile(const QUrl& url) {
    if (!filter() || !url.isLocalFile())
        return;
    // Checked against the global rules as this window's context holds them.
    std::optional<QBIndexSettings> globalRules;
    if (ZMDataModel* model = dataModel(); model && moc())
        globalRules = model->indexSettingsObjectFromMOC(moc().get());
    // The pointer to globalRules is good for the length of resultFor(); it is null when there is
    // no data model or context.
    dropTest_.show(FilterDropTest::resultFor(*filter(), globalRules ? &*globalRules : nullptr, url),
                   dropFileView_, this);
}

void QBFiltersWindowController::applyChanges() {
    applyChanges(false);
}

// Reached with false from Apply, and from the context editor's callback with its own closing flag.
// An open cell is ended first so that no edit is still under way when the apply starts.
void QBFiltersWindowController::applyChanges(bool closing) {
    endFieldEditing();
    FilterApply::start(editor_, dataModel(), filter(), this, closing);
}

void QBFiltersWindowController::resetSettings() {
    endFieldEditing();
    if (!filter())
        return;
    // A temporary ID means the filter has not been saved, so a new context would have nothing to
    // fetch. Such a filter is blanked in place; a saved one is read again through a new context.
    if (!filter()->ManagedObject::objectID().isTemporaryID()) {
        startWithSettingsInParent();
    } else {
        filter()->resetToBlankSettings();
        setPendingChanges(false);
    }
    // Shows the same step again, so that Reset doesn't throw the user back to step 1.
    showStep(steps_->current().number);
    updateScopeCheckboxesFromFilter();
    updateEditingEnabled();
}

void QBFiltersWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A refused close leaves the window, the test result and the name sheet as they are. The clean-up
// and the return of the window level belong to a close that goes ahead.
void QBFiltersWindowController::closeEvent(QCloseEvent* event) {
    if (!editor_.windowShouldClose()) {
        event->ignore();
        return;
    }
    dropTest_.close();
    if (nameSheet_)
        nameSheet_->hide();
    event->accept();
    if (services_.restoreWindowLevel)
        services_.restoreWindowLevel();
}

// Runs the window with no filter until the sheet ends: the null ID leaves the table empty and the
// controls disabled. nameSheetDidEnd() then carries on.
void QBFiltersWindowController::startWithAddingFilter() {
    setWindowTitle(windowTitleFor(StringTable::text(QStringLiteral("ADDING A NEW FILTER"))));
    representedFilterID_ = platform::ManagedObjectID();
    startWithSettingsInParent();
    showStep(1);
    updateScopeCheckboxesFromFilter();
    updateEditingEnabled();

    // A sheet left from an earlier add is removed, so that at most one add is under way.
    delete nameSheet_;
    auto* sheet = new FilterNameSheet(services_.dataModel, this);
    nameSheet_ = sheet;
    // The lambda captures its own sheet, which lets the handler compare it with nameSheet_. open()
    // returns at once, so the result comes back through this signal.
    connect(sheet, &QDialog::finished, this, [this, sheet](int code) { nameSheetDidEnd(sheet, code); });
    sheet->open();
}

void QBFiltersWindowController::nameSheetDidEnd(FilterNameSheet* sheet, int code) {
    // Only the sheet of the add under way names the filter; an older one just goes.
    if (sheet != nameSheet_) {
        sheet->dismiss();
        return;
    }
    // Cleared before the close() calls below, so closeEvent() doesn't reach for a sheet that has
    // already ended.
    nameSheet_ = nullptr;
    if (FilterNameSheet::isCancel(code)) {
        sheet->dismiss();
        close();
        return;
    }
    Filter* added = sheet->addFilter(dataModel(), moc().get());
    if (added) {
        // The new filter was added to the present scratch context, so that context must be kept; a
        // new one wouldn't contain it.
        editFilterResettingMoc(added, false);
        // A filter just named counts as an unsaved change even if no rule is added.
        setPendingChanges(true);
    }
    sheet->dismiss();
    if (!added)
        close();
}

}  // namespace quenbrook
