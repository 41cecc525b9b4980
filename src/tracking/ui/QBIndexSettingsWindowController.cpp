/*
 * Builds and runs the file tracking settings window: five rule lists, one per step button, shown
 * through a single table and model that are pointed at the chosen type. Edits change rows in the
 * window's own context, which applyChanges hands to the data model for saving and Reset replaces
 * with a new one. Paths come from the folder dialog, from drops and from the path cells; these
 * routes end by refetching the model and marking changes as pending. Steps continued from a timer
 * or dialog check the alive_ token before they touch the controller.
 */
#include "tracking/ui/QBIndexSettingsWindowController.h"

#include "kit/StringUtils.h"
#include "kit/logging/Log.h"
#include "kit/ui/FolderChooser.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "kit/ui/PopoverHost.h"
#include "kit/ui/QBDropFileView.h"
#include "kit/ui/QBPathControl.h"
#include "kit/ui/QBPathTableCellView.h"
#include "kit/ui/QBTablePlaceholderView.h"
#include "kit/ui/QBiCloudTableCellView.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"
#include "model/WatchedFolderAccess.h"
#include "model/ZMDataModel.h"
#include "platform/files/PathMatching.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreNotifications.h"
#include "tracking/WatchedFolderRules.h"
#include "tracking/ui/IndexSettingsTableModel.h"
#include "tracking/ui/TrackingSettingsAlerts.h"

#include <QButtonGroup>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace quenbrook {

using platform::StringTable;

namespace {

// Sizes kStepTypes and bounds the step numbers, which count from 1. Raising it without adding a
// type to kStepTypes still compiles, and the extra steps would then show type 0, so both have to
// change together.
constexpr int kStepCount = 5;
// The value that shows as iCloud Drive in the list; no such folder exists on Linux.
constexpr QLatin1StringView kICloudFolder{"~/Library/Mobile Documents"};
// The step buttons in order, and the rule type each shows.
constexpr int kStepTypes[kStepCount] = {IndexSettingsTypeWatchedFolder, IndexSettingsTypeAllowedSubstring,
                                        IndexSettingsTypeExcludedExtension, IndexSettingsTypeExcludedPath,
                                        IndexSettingsTypeExcludedSubstring};

// Splits the lists into two kinds. Path lists are drawn with path cells, sorted by the last path
// component and filled through the folder dialog; the others are plain text, edited in the table
// itself.
bool isPathType(int type) {
    return type == IndexSettingsTypeWatchedFolder || type == IndexSettingsTypeExcludedPath;
}

// The same key titles the step button, the column header and the table's accessible name. The
// default branch serves the excluded substrings, so a type added later would also be called
// "EXCLUDED TEXT" until it gets a case here.
QLatin1StringView columnTitleKey(int type) {
    switch (type) {
        case IndexSettingsTypeWatchedFolder:
            return QLatin1StringView{"WATCHED FOLDERS"};
        case IndexSettingsTypeAllowedSubstring:
            return QLatin1StringView{"WHITELISTED TEXT"};
        case IndexSettingsTypeExcludedExtension:
            return QLatin1StringView{"EXCLUDED EXTENSIONS"};
        case IndexSettingsTypeExcludedPath:
            return QLatin1StringView{"EXCLUDED PATHS"};
        default:
            return QLatin1StringView{"EXCLUDED TEXT"};
    }
}

// Adjacent literals join into one string, so where they are split does not matter, but their
// spaces do: the joined text is the key the string table is asked for.
QLatin1StringView placeholderKey(int type) {
    switch (type) {
        case IndexSettingsTypeWatchedFolder:
            return QLatin1StringView{
                "Add folders that you want Quenbrook to monitor to this list. Drop the folders from Finder "
                "or press the "
                "+ button below"};
        case IndexSettingsTypeAllowedSubstring:
            return QLatin1StringView{
                "All paths matching any of the substrings from this list will be monitored by Quenbrook even "
                "if they "
                "happen to be excluded by other filters"};
        case IndexSettingsTypeExcludedExtension:
            return QLatin1StringView{
                "Add file extensions here (without the leading dot) to exclude all files with these "
                "extensions from "
                "being monitored by Quenbrook"};
        case IndexSettingsTypeExcludedPath:
            return QLatin1StringView{"Add paths that you do not want Quenbrook to monitor to this list"};
        default:
            return QLatin1StringView{
                "All paths matching any of the substrings from this list will be excluded from monitoring"};
    }
}

QString fileURLPath(const QUrl& url) {
    return QDir::cleanPath(url.toLocalFile());
}

}  // namespace

// ---- the window and its table -----------------------------------------------------------------

// Takes file drops for the controller and the Delete keys (Backspace or the PC Delete key).
class QBIndexSettingsWindowController::Table : public QTableView {
  public:
    // A scroll area receives its drag events through the viewport, so that has to accept drops
    // too. The drop indicator is off because the model sorts its rows, which makes the position of
    // a drop meaningless.
    explicit Table(QBIndexSettingsWindowController* owner) : owner_(owner) {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDropIndicatorShown(false);
    }

    // Writes the editor's text through the delegate into setData and then closes it; closing
    // without the commit would lose what was typed. NoHint keeps the view from opening an editor
    // on a neighbouring row.
    void commitOpenEditor() {
        if (QWidget* editor = openEditor()) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    // The open editor: the visible one (a closed editor lingers until it is deleted).
    QWidget* openEditor() const {
        if (state() != QAbstractItemView::EditingState)
            return nullptr;
        // Editors are direct children of the viewport. Stopping there keeps line edits nested
        // inside a cell widget from being taken for the open editor.
        for (QLineEdit* edit : viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            if (edit->isVisible())
                return edit;
        }
        return nullptr;
    }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (owner_->canAcceptDrop(event->mimeData())) {
            // The action is set to copy whatever the source proposed, so a file manager does not
            // treat the drop as a move and remove the originals.
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (owner_->canAcceptDrop(event->mimeData())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dropEvent(QDropEvent* event) override {
        if (!owner_->canAcceptDrop(event->mimeData())) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        owner_->acceptDrop(event->mimeData());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // With an editor open these keys must erase characters, not rows, hence the test of the
        // state.
        if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) &&
            state() != QAbstractItemView::EditingState) {
            owner_->minusButtonPressed();
            return;
        }
        QTableView::keyPressEvent(event);
    }

  private:
    QBIndexSettingsWindowController* owner_;
};

// Return and Tab do not end an edit whose text still equals the row's value: a new rule has to be
// given its own text first.
class QBIndexSettingsWindowController::TextDelegate : public QStyledItemDelegate {
  public:
    explicit TextDelegate(QBIndexSettingsWindowController* owner)
        : QStyledItemDelegate(owner), owner_(owner) {}

    // Tags the editor with its row number. The event filter below is handed just the editor object
    // and needs the row to compare the typed text with the stored value.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor)
            editor->setProperty("qbRow", index.row());
        return editor;
    }

  protected:
    // Returning true swallows the key, so the editor stays open. A new row holding "NEW TEXT"
    // ignores Return until the text differs from that; Escape is not among the tested keys and
    // goes on to the base class. If the row is no longer in the model, rowAt gives null and the
    // base class decides as well.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                key == Qt::Key_Backtab) {
                auto* edit = qobject_cast<QLineEdit*>(object);
                IndexSettings* row =
                    edit ? owner_->tableModel()->rowAt(edit->property("qbRow").toInt()) : nullptr;
                if (row && edit->text() == row->value())
                    return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    QBIndexSettingsWindowController* owner_;
};

// The state of one pass over chosen URLs. It is shared rather than local because an alert
// interrupts the pass and its callback resumes it later: index is the URL being examined, result
// holds those accepted so far, and completion is handed the result at the end.
struct QBIndexSettingsWindowController::FilterRun {
    QList<QUrl> urls;
    int index = 0;
    QList<QUrl> result;
    std::function<void(const QList<QUrl>&)> completion;
};

// ---- set-up -------------------------------------------------------------------------------------

QBIndexSettingsWindowController::QBIndexSettingsWindowController()
    : QBIndexSettingsWindowController(Environment{}) {}

// The base class is initialised before the members, so it can still read environment here before
// env_ takes over its contents. Hooks left empty in the environment are filled below with calls on
// the data model; one that was supplied is kept. These defaults capture the model pointer itself,
// not the controller.
QBIndexSettingsWindowController::QBIndexSettingsWindowController(Environment environment)
    : TrackingWindowBase(environment.dataModel, environment.alerts,
                         {[this](bool closing) { applyChanges(closing); }, [this] { endEditing(); },
                          [this](const platform::Notification& notification) { mocChanged(notification); },
                          QStringLiteral("Merging changes to index settings")}),
      env_(std::move(environment)) {
    if (!env_.finishInitialization)
        env_.finishInitialization = [model = dataModel_] { model->finishInitialization(); };
    if (!env_.postNotificationForMonitors)
        env_.postNotificationForMonitors = [model = dataModel_] {
            model->postNotificationForMonitorsWithIndexSettings();
        };
    if (!env_.postIndexSettingsChanged)
        env_.postIndexSettingsChanged = [model = dataModel_] {
            model->postIndexSettingsChangedNotification();
        };
    if (!env_.orderFront)
        env_.orderFront = [](QWidget* window) { window->raise(); };
    buildWindow();
}

// The order of the teardown matters. The popover goes first, while its pointer can still be
// checked, then the event filters, and then the window. Resetting the window here destroys the
// table and its children while the controller's members still exist, as the table and the delegate
// keep a pointer back to their owner.
QBIndexSettingsWindowController::~QBIndexSettingsWindowController() {
    *alive_ = false;
    if (dropResultPopover_)
        delete dropResultPopover_.data();
    // The table's viewport outlives the table's own destructor by a little: its events then must not
    // reach the filter, which asks the half-destroyed table for it.
    if (tableView_)
        tableView_->viewport()->removeEventFilter(this);
    // So do the window's own events while its children go.
    if (window_)
        window_->removeEventFilter(this);
    window_.reset();
}

void QBIndexSettingsWindowController::buildWindow() {
    window_ = editor_.makeWindow([this] { windowWillClose(); });
    // "[*]" is where Qt draws the modified mark when setWindowModified is on; a title without it
    // could not show the mark.
    window_->setWindowTitle(StringTable::text("File Tracking Settings") + QStringLiteral("[*]"));
    window_->setObjectName(QStringLiteral("fileTrackingSettingsWindow"));
    window_->resize(780, 480);

    auto* root = new QVBoxLayout(window_.get());
    auto* steps = new QHBoxLayout;
    auto* group = new QButtonGroup(window_.get());
    group->setExclusive(true);
    for (int step = 1; step <= kStepCount; ++step) {
        // With the English texts, step 1 reads "1. WATCHED FOLDERS". Steps count from 1 and the
        // array from 0, hence the subtraction.
        auto* button = new QPushButton(StringTable::text("%1. %2").arg(step).arg(
                                           StringTable::text(columnTitleKey(kStepTypes[step - 1]))),
                                       window_.get());
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("step%1Button").arg(step));
        group->addButton(button);
        connect(button, &QPushButton::clicked, this, [this, step] { stepPressed(step); });
        steps->addWidget(button);
        stepButtons_.append(button);
    }
    root->addLayout(steps);

    auto* middle = new QHBoxLayout;
    auto* table = new Table(this);
    tableView_ = table;
    // The model belongs to the controller, not to the window, so it outlives the view that reads
    // from it when the destructor resets the window.
    model_ = new IndexSettingsTableModel(this);
    tableView_->setModel(model_);
    tableView_->setItemDelegate(new TextDelegate(this));
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // These triggers affect just the text lists: for path lists the model does not set the
    // editable flag, so a double click opens no editor there.
    tableView_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setDefaultSectionSize(24);
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->setShowGrid(false);
    tableView_->setAlternatingRowColors(true);
    middle->addWidget(tableView_, 1);

    // Lies over the empty table as a child of its viewport. It lets mouse events through, so
    // clicks still reach the table, and the event filter installed below keeps its size in step
    // with the viewport.
    placeholderView_ = new QBTablePlaceholderView(tableView_->viewport());
    placeholderView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholderView_->hide();
    tableView_->viewport()->installEventFilter(this);

    dropFileView_ = new QBDropFileView(window_.get());
    dropFileView_->setFixedSize(150, 150);
    dropFileView_->setAction([this](QBDropFileView* sender) { fileToCheckDropped(sender); });
    auto* side = new QVBoxLayout;
    side->addWidget(dropFileView_);
    side->addStretch(1);
    middle->addLayout(side);
    root->addLayout(middle, 1);

    staleMessage_ = new QLabel(
        StringTable::text(
            "Quenbrook can't read some watched folders. Select a folder marked with a caution sign and press "
            "Refresh Permissions."),
        window_.get());
    staleMessage_->setWordWrap(true);
    staleMessage_->hide();
    root->addWidget(staleMessage_);

    auto* buttons = new QHBoxLayout;
    auto* plus = new QPushButton(QStringLiteral("+"), window_.get());
    plus->setObjectName(QStringLiteral("plusButton"));
    auto* minus = new QPushButton(QStringLiteral("\u2212"), window_.get());
    minus->setObjectName(QStringLiteral("minusButton"));
    refreshPermissionsButton_ = new QPushButton(StringTable::text("Refresh Permissions"), window_.get());
    refreshPermissionsButton_->hide();
    auto* reset = new QPushButton(StringTable::text("Reset"), window_.get());
    auto* apply = new QPushButton(StringTable::text("Apply"), window_.get());
    apply->setObjectName(QStringLiteral("applyButton"));
    apply->setDefault(true);
    connect(plus, &QPushButton::clicked, this, [this] { plusButtonPressed(); });
    connect(minus, &QPushButton::clicked, this, [this] { minusButtonPressed(); });
    connect(refreshPermissionsButton_, &QPushButton::clicked, this, [this] { refreshPermissionsPressed(); });
    connect(reset, &QPushButton::clicked, this, [this] { resetSettings(); });
    connect(apply, &QPushButton::clicked, this, [this] { applyChanges(); });
    plus->setAccessibleName(StringTable::text("Add"));
    minus->setAccessibleName(StringTable::text("Remove"));
    for (QWidget* widget : {static_cast<QWidget*>(plus), static_cast<QWidget*>(minus)}) {
        widget->setFixedWidth(32);
        buttons->addWidget(widget);
    }
    buttons->addWidget(refreshPermissionsButton_);
    buttons->addStretch(1);
    buttons->addWidget(reset);
    buttons->addWidget(apply);
    root->addLayout(buttons);

    // The selection model is created by setModel, so this connection has to follow it; setting a
    // model on the view again would bring a new selection model without the connection.
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { refreshPermissionsControls(); });
    // A reset makes the view drop its cell widgets, so they are built anew. The view connected
    // itself to this signal in setModel above and slots run in the order of connection, so its own
    // clean-up comes first; the other way round it would remove the new cells.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        rebuildCells();
        showOrHideTableViewPlaceholder();
        refreshPermissionsControls();
    });
    // The same rows may carry new values, and path cells hold a copy of the value they show, so
    // they are refreshed here as well.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { rebuildCells(); });

    // Escape (left alone by a cell being edited, which it ends) and Ctrl+W close the window as its close
    // box does, as they close the program's other windows.
    window_->installEventFilter(this);
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window_.get());
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, window_.get(), &QWidget::close);

    // The program comes back from another one: a shown window comes forward with it.
    editor_.bringForwardOnActivation(env_.orderFront);
    // A text typed into a row is an edit at once, so that a close commits and saves it.
    model_->setValueEdited([this](IndexSettings*) { setPendingChanges(true); });
}

// Handles two things: a plain Escape that reaches the window asks it to close, which goes through
// the usual close check and may be refused, and a resized viewport resizes the placeholder. The
// inset is 16 on each side, so a viewport of 600 by 300 gives a placeholder of 568 by 268.
bool QBIndexSettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            window_->close();
            return true;
        }
    }
    if (event->type() == QEvent::Resize && tableView_ && watched == tableView_->viewport())
        placeholderView_->setGeometry(tableView_->viewport()->rect().adjusted(16, 16, -16, -16));
    return QObject::eventFilter(watched, event);
}

QAbstractButton* QBIndexSettingsWindowController::stepButton(int step) const {
    return step >= 1 && step <= kStepCount ? stepButtons_[step - 1] : nullptr;
}

// ---- showing ------------------------------------------------------------------------------------

void QBIndexSettingsWindowController::showWindow() {
    editor_.show([this] {
        startWithSettingsInParent();
        stepPressed(1);
    });
}

// Starts again from a new child context, both when the window is shown and on Reset. The editor
// gets it first, because the model is then given whatever moc() returns. The current rule type is
// kept; showWindow goes on to step 1 itself.
void QBIndexSettingsWindowController::startWithSettingsInParent() {
    editor_.setContext(dataModel_->newMainChildContext(), dataModel_->uiContext());
    model_->setContext(moc());
    updateCurrentData();
}

void QBIndexSettingsWindowController::resetSettings() {
    // An open editor is tied to a row of the context about to be replaced, so it has to end before
    // the switch.
    endEditing();
    startWithSettingsInParent();
}

// Hears of changes in the context. Those that edit rule rows mark the window as having pending
// changes. The refetch is skipped while a cell is being edited, since it might reset the model and
// take the editor away in the middle of typing.
void QBIndexSettingsWindowController::mocChanged(const platform::Notification& notification) {
    if (ScratchContextEditor::editsRows(
            platform::ObjectsDidChange::from(notification),
            [](platform::ManagedObject* object) { return dynamic_cast<IndexSettings*>(object) != nullptr; }))
        setPendingChanges(true);
    if (!static_cast<Table*>(tableView_)->isEditing())
        model_->refetch();
}

// ---- steps ----------------------------------------------------------------------------------------

int QBIndexSettingsWindowController::typeOfStep(int step) {
    // Step 2 gives the allowed substrings; a number outside 1 to 5, such as 0 or 9, falls back to
    // the watched folders instead of reading past the array.
    return step >= 1 && step <= kStepCount ? kStepTypes[step - 1] : IndexSettingsTypeWatchedFolder;
}

void QBIndexSettingsWindowController::stepPressed(int step) {
    setCurrentIndexSettingType(typeOfStep(step));
    // Needed because showWindow comes here without a click. In an exclusive group, unchecking the
    // checked button has no effect; it is released when the wanted one is checked.
    for (int i = 0; i < stepButtons_.size(); ++i)
        stepButtons_[i]->setChecked(i == step - 1);
}

// Ends the edit before anything else: once the model shows another type, the editor's index would
// point at a row of the new list and the commit would write the text there. The type is stored
// before the calls that follow, as they read it from the member.
void QBIndexSettingsWindowController::setCurrentIndexSettingType(int type) {
    endEditing();
    currentIndexSettingType_ = type;
    updateCurrentData();
    showOrHideTableViewPlaceholder();
    refreshPermissionsControls();
    model_->setHeaderTitle(StringTable::text(columnTitleKey(type)));
    tableView_->setAccessibleName(StringTable::text(columnTitleKey(type)));
    tableView_->setFocus();
}

int QBIndexSettingsWindowController::currentSettingType() const {
    return isPathType(currentIndexSettingType_) ? 1 : 0;
}

void QBIndexSettingsWindowController::updateCurrentData() {
    // Set before setType, which refetches at once: the signals sent from there lead to data() and
    // the cells being read, and these depend on whether the list is editable.
    model_->setEditable(!isPathType(currentIndexSettingType_));
    model_->setType(currentIndexSettingType_, isPathType(currentIndexSettingType_)
                                                  ? IndexSettingsTableModel::Order::LastPathComponent
                                                  : IndexSettingsTableModel::Order::Text);
    rebuildCells();
}

QString QBIndexSettingsWindowController::placeholderTextForCurrentSettingType() const {
    return StringTable::text(placeholderKey(currentIndexSettingType_));
}

// Waits for the event loop, so that several changes made in one go are judged by the final row
// count. The text is also chosen at that moment and fits the type shown by then.
void QBIndexSettingsWindowController::showOrHideTableViewPlaceholder() {
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.lock())
            return;
        if (model_->rowCount() == 0) {
            placeholderView_->textField()->setText(placeholderTextForCurrentSettingType());
            placeholderView_->setGeometry(tableView_->viewport()->rect().adjusted(16, 16, -16, -16));
            placeholderView_->show();
        } else {
            placeholderView_->hide();
        }
    });
}

// Without an access object no folder counts as failed, so neither caution signs nor the refresh
// controls appear.
bool QBIndexSettingsWindowController::folderAccessFailed(const QString& path) const {
    const auto access = dataModel_->bookmarks();
    return access && access->failedForPath(path);
}

bool QBIndexSettingsWindowController::folderAccessHasFailures() const {
    const auto access = dataModel_->bookmarks();
    return access && access->hasFailedURLs();
}

// Shows the button or the message, not both, and just for watched folders. The button needs
// exactly one selected row whose folder failed; otherwise the message appears if some folder
// failed. With two failed folders selected, for example, the message tells the user to pick one.
void QBIndexSettingsWindowController::refreshPermissionsControls() {
    if (currentIndexSettingType_ != IndexSettingsTypeWatchedFolder) {
        refreshPermissionsButton_->hide();
        staleMessage_->hide();
        return;
    }
    const std::vector<IndexSettings*> selected = selectedRows();
    if (selected.size() == 1 && folderAccessFailed(selected.front()->value())) {
        refreshPermissionsButton_->show();
        staleMessage_->hide();
    } else {
        refreshPermissionsButton_->hide();
        staleMessage_->setVisible(folderAccessHasFailures());
    }
}

// Brings the cell widgets in line with the model's rows. A cell of the right kind is reused and
// just refilled; qobject_cast gives null for a missing cell or one of the other kind, and a new
// cell takes its place. The view owns the widgets given to setIndexWidget and deletes the one
// replaced.
void QBIndexSettingsWindowController::rebuildCells() {
    const int type = currentIndexSettingType_;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row, 0);
        if (!isPathType(type)) {
            // Only a path cell left over from another list goes: the view keeps an open text editor
            // under the same index, and taking that away in the middle of its commit leaves the view
            // closing an editor it no longer knows.
            QWidget* widget = tableView_->indexWidget(index);
            if (qobject_cast<QBPathTableCellView*>(widget) || qobject_cast<QBiCloudTableCellView*>(widget))
                tableView_->setIndexWidget(index, nullptr);
            continue;
        }
        IndexSettings* setting = model_->rowAt(row);
        const QString value = setting->value();
        if (value == kICloudFolder) {
            auto* cell = qobject_cast<QBiCloudTableCellView*>(tableView_->indexWidget(index));
            if (!cell) {
                cell = new QBiCloudTableCellView;
                cell->textField()->setText(StringTable::text("iCloud Drive"));
                tableView_->setIndexWidget(index, cell);
            }
            // Clicks pass through this cell to the table, so they select the row beneath it.
            cell->setAttribute(Qt::WA_TransparentForMouseEvents);
            cell->cautionImageView()->setVisible(type == IndexSettingsTypeWatchedFolder &&
                                                 folderAccessFailed(value));
            continue;
        }
        auto* cell = qobject_cast<QBPathTableCellView*>(tableView_->indexWidget(index));
        if (!cell) {
            cell = new QBPathTableCellView;
            tableView_->setIndexWidget(index, cell);
        }
        cell->setProperty("qbValue", value);
        // The row keeps the short form and the control gets the full path: with home "/home/ann",
        // "~/Docs" is shown as "/home/ann/Docs".
        cell->pathControl()->setPath(stringByExpandingTildeInPathWithRealHome(value));
        // Cells are reused, so the connection from an earlier rebuild goes first. Without this,
        // one choice would also run the old handler, which may hold a different row.
        cell->pathControl()->disconnect(this);
        cell->pathControl()->setWillPopUpMenu([this, setting](QBPathControl*, QMenu*) {
            // The row whose path opens its menu becomes the selection.
            selectRows({setting});
        });
        connect(cell->pathControl(), &QBPathControl::pathChosen, this, [this, setting](const QString& path) {
            // Stores the chosen path in the short form used for comparing rows and adds a bookmark
            // for the new location. The refetch follows because the new last component may sort to
            // another place.
            setting->setValue(stringByAbbreviatingWithTildeInPathWithRealHome(path));
            setting->addSecureBookmarkForURL(QUrl::fromLocalFile(path));
            setPendingChanges(true);
            model_->refetch();
        });
        cell->setShowsCaution(type == IndexSettingsTypeWatchedFolder && folderAccessFailed(value), QString());
    }
}

std::vector<IndexSettings*> QBIndexSettingsWindowController::selectedRows() const {
    std::vector<IndexSettings*> rows;
    QModelIndexList indexes = tableView_->selectionModel()->selectedRows();
    // The view does not promise an order for its selected indexes. Sorting them makes the result
    // run from top to bottom, so front() is the topmost selected row for the callers.
    std::sort(indexes.begin(), indexes.end());
    for (const QModelIndex& index : indexes) {
        if (IndexSettings* row = model_->rowAt(index.row()))
            rows.push_back(row);
    }
    return rows;
}

// Replaces the selection with the given rows. Rows the model does not hold are skipped, so callers
// that have just inserted rows must refetch first. An empty list clears the selection.
void QBIndexSettingsWindowController::selectRows(const std::vector<IndexSettings*>& rows) {
    QItemSelection selection;
    for (IndexSettings* row : rows) {
        const int at = model_->rowOf(row);
        if (at >= 0)
            selection.select(model_->index(at, 0), model_->index(at, 0));
    }
    tableView_->selectionModel()->select(selection,
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!selection.isEmpty()) {
        // NoUpdate moves the current index without touching the selection; the default behaviour
        // could shrink several selected rows to one.
        tableView_->selectionModel()->setCurrentIndex(selection.indexes().first(),
                                                      QItemSelectionModel::NoUpdate);
        tableView_->scrollTo(selection.indexes().first());
    }
}

// The commit goes through setData, which reports a changed text as an edit, so callers that save
// or close afterwards find it already marked as pending.
void QBIndexSettingsWindowController::endEditing() {
    static_cast<Table*>(tableView_)->commitOpenEditor();
}

// ---- adding and removing --------------------------------------------------------------------------

void QBIndexSettingsWindowController::plusButtonPressed() {
    endEditing();
    if (isPathType(currentIndexSettingType_)) {
        openPanelWithTargetURL(QUrl());
        return;
    }
    QLatin1StringView key = QLatin1StringView{"NEW TEXT"};
    if (currentIndexSettingType_ == IndexSettingsTypeExcludedExtension)
        key = QLatin1StringView{"NEW EXTENSION"};
    else if (currentIndexSettingType_ == IndexSettingsTypeAllowedSubstring)
        key = QLatin1StringView{"NEW WHITELIST"};
    // The new row really holds the placeholder text as its value, and TextDelegate compares
    // against that value to hold back Return. The row is inserted, then fetched, then selected:
    // selectRows finds nothing until the model knows the row.
    needToEditNewSelection_ = true;
    IndexSettings* row =
        dataModel_->insertSettingType(currentIndexSettingType_, StringTable::text(key), moc().get());
    model_->refetch();
    selectRows({row});
    setPendingChanges(true);
    editSelectedRowSoon();
}

// Opens the editor on the row just added, a moment later. The flag is used up at once, so one
// insertion leads to one editor. When the timer fires, the selection is read afresh, and nothing
// opens if it is empty by then. Selecting the whole text lets the first key typed replace the
// placeholder.
void QBIndexSettingsWindowController::editSelectedRowSoon() {
    if (!needToEditNewSelection_)
        return;
    needToEditNewSelection_ = false;
    if (isPathType(currentIndexSettingType_))
        return;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(50, this, [this, alive] {
        if (!alive.lock())
            return;
        const std::vector<IndexSettings*> selected = selectedRows();
        if (selected.empty())
            return;
        const QModelIndex index = model_->index(model_->rowOf(selected.front()), 0);
        tableView_->setCurrentIndex(index);
        tableView_->edit(index);
        if (auto* edit = qobject_cast<QLineEdit*>(static_cast<Table*>(tableView_)->openEditor()))
            edit->selectAll();
    });
}

// Deletes the selected rows from the window's context; applying makes the removal lasting. An open
// editor ends first, as its row may be among those deleted. The refetch must follow the loop at
// once, because the model still holds pointers to the deleted rows until then.
void QBIndexSettingsWindowController::minusButtonPressed() {
    endEditing();
    const std::vector<IndexSettings*> selected = selectedRows();
    if (selected.empty())
        return;
    for (IndexSettings* row : selected)
        moc()->deleteObject(row);
    model_->refetch();
    setPendingChanges(true);
}

void QBIndexSettingsWindowController::refreshPermissionsPressed() {
    const std::vector<IndexSettings*> selected = selectedRows();
    if (selected.empty())
        return;
    // The value is copied before the row is deleted. The row has to go first, because the filter
    // run after the dialog would otherwise refuse the same folder as already in the list.
    const QString value = selected.front()->value();
    minusButtonPressed();
    openPanelWithTargetURL(QUrl::fromLocalFile(stringByExpandingTildeInPathWithRealHome(value)));
}

// Opens the folder dialog in one of two ways. With an empty URL the user picks any number of new
// folders, or files too for excluded paths. With a target, the dialog starts there and offers just
// that folder, so that access to it can be granted again. The target is kept in a member because
// panelShouldEnableURL asks for it while the dialog is open.
void QBIndexSettingsWindowController::openPanelWithTargetURL(const QUrl& target) {
    targetURLForOpenDialog_ = target;
    FolderChooser::Options options;
    options.canChooseFiles = currentIndexSettingType_ == IndexSettingsTypeExcludedPath;
    options.allowsMultipleSelection = true;
    options.prompt = StringTable::text(currentIndexSettingType_ == IndexSettingsTypeWatchedFolder
                                           ? QLatin1StringView{"ADD FOLDERS"}
                                           : QLatin1StringView{"EXCLUDE"});
    std::weak_ptr<bool> alive = alive_;
    options.shouldEnable = [this, alive](const QString& path) {
        return alive.lock() && panelShouldEnableURL(QUrl::fromLocalFile(path));
    };
    if (target.isValid()) {
        options.directory = fileURLPath(target);
        options.message = StringTable::text("Just press Refresh Permissions button");
        options.prompt = StringTable::text("Refresh Permissions");
        options.currentFolderWhenNothingSelected = true;
    }
    FolderChooser::shared().chooseFolders(window_.get(), options, [this, alive](const QStringList& paths) {
        if (!alive.lock())
            return;
        // Cleared even when nothing was chosen, so the target does not restrict a later dialog.
        targetURLForOpenDialog_ = QUrl();
        if (paths.isEmpty())
            return;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // Lets the chooser's callback return before the filter puts up its first alert.
        QTimer::singleShot(10, this, [this, alive, urls] {
            if (!alive.lock())
                return;
            filterURLs(urls, [this, alive](const QList<QUrl>& survivors) {
                if (alive.lock() && !survivors.isEmpty())
                    addURLsToIndexSettings(survivors);
            });
        });
    });
}

// With a target set, just that path can be chosen. Otherwise a path is disabled when its short
// form equals a row of the list shown, so "/home/ann/Docs" is greyed out once "~/Docs" is there.
bool QBIndexSettingsWindowController::panelShouldEnableURL(const QUrl& url) const {
    const QString path = fileURLPath(url);
    if (targetURLForOpenDialog_.isValid())
        return path == fileURLPath(targetURLForOpenDialog_);
    const QString abbreviated = stringByAbbreviatingWithTildeInPathWithRealHome(path);
    for (IndexSettings* row : model_->rows()) {
        if (row->value() == abbreviated)
            return false;
    }
    return true;
}

// Vets the chosen URLs in order and passes on the survivors, perhaps none. A URL is dropped when
// the folder rules refuse it, when it is already listed, or when the user declines to add it below
// a listed parent; being the parent of listed folders just brings a notice.
void QBIndexSettingsWindowController::filterURLs(const QList<QUrl>& urls,
                                                 std::function<void(const QList<QUrl>&)> completion) {
    auto run = std::make_shared<FilterRun>();
    run->urls = urls;
    run->completion = std::move(completion);
    filterNext(run);
}

// Works through the URLs until one needs an alert, then returns; the alert's callback next moves
// on to the following URL and enters again. Branches without an alert advance index themselves and
// stay in the loop. Each way out of an iteration has to advance index exactly once, or a URL would
// be checked twice or skipped.
void QBIndexSettingsWindowController::filterNext(const std::shared_ptr<FilterRun>& run) {
    std::weak_ptr<bool> alive = alive_;
    auto next = [this, alive, run] {
        if (!alive.lock())
            return;
        ++run->index;
        filterNext(run);
    };
    while (run->index < run->urls.size()) {
        const QUrl url = run->urls[run->index];
        const QString path = fileURLPath(url);
        const QString abbreviated = stringByAbbreviatingWithTildeInPathWithRealHome(path);

        if (const std::optional<QString> rejection = WatchedFolderRules::rejectionMessageForPath(path)) {
            alerts().showAlert(window_.get(), StringTable::text("Folder Not Allowed"), *rejection, next);
            return;
        }
        bool duplicate = false;
        for (IndexSettings* row : model_->rows())
            duplicate = duplicate || row->value() == abbreviated;
        if (duplicate) {
            alerts().showAlert(
                window_.get(), StringTable::text("Folder Not Allowed"),
                StringTable::formatted("The folder \"%@\" is already in the list.\n\nSkipping it.",
                                       {abbreviated}),
                next);
            return;
        }
        bool declined = false;
        // One question per listed parent, and the first "no" settles it. With "~/Work" and
        // "~/Work/a" listed, adding "~/Work/a/b" may ask twice.
        for (IndexSettings* row : model_->rows()) {
            // Whole path components: "~/Doc" is no parent of "~/Documents".
            if (!platform::PathMatching::folderContains(row->value(), abbreviated))
                continue;
            if (!alerts().askYesNo(window_.get(), StringTable::formatted(
                                                      "The already added folder \"%@\" is a parent of "
                                                      "\"%@\".\n\nThere's no need add it since it's already "
                                                      "monitored, unless you're planning to remove the "
                                                      "parent folder. Do you want to add it anyway?",
                                                      {row->value(), abbreviated}))) {
                declined = true;
                break;
            }
        }
        // askYesNo gives its answer as a return value, so the wait happens inside this call, and
        // the controller may be gone when it ends.
        if (!alive.lock())
            return;
        if (declined) {
            ++run->index;
            continue;
        }
        QStringList children;
        for (IndexSettings* row : model_->rows()) {
            // Rows hold the short form, so they are expanded before being compared with the full
            // path. For "/home/ann/Work", the row "~/Work/a" expands to "/home/ann/Work/a" and is
            // listed in the notice in its short form.
            const QString expanded = QDir::cleanPath(stringByExpandingTildeInPathWithRealHome(row->value()));
            if (expanded != path && platform::PathMatching::folderContains(path, expanded))
                children.append(row->value());
        }
        // Accepted before the notice is shown, as the notice asks nothing and its callback just
        // goes on to the next URL.
        run->result.append(url);
        if (!children.isEmpty()) {
            QString message = StringTable::formatted(
                "The folder \"%@\" is a parent of the following watched folders:\n\n", {abbreviated});
            for (const QString& child : children)
                message += StringTable::formatted("- %@\n", {child});
            message += StringTable::text("\nIt is suggested to remove them from the Watched list later.");
            alerts().showAlert(window_.get(), StringTable::text("Notice"), message, next);
            return;
        }
        ++run->index;
    }
    if (run->completion) {
        // Moved out and cleared before the call, so the completion runs once and what it holds is
        // released with it.
        auto completion = std::move(run->completion);
        run->completion = nullptr;
        completion(run->result);
    }
}

// Inserts all values before a single refetch, so the whole batch can be selected together. With no
// values, neither the selection nor the pending mark changes.
void QBIndexSettingsWindowController::insertRows(int type, const QStringList& values) {
    std::vector<IndexSettings*> added;
    for (const QString& value : values)
        added.push_back(dataModel_->insertSettingType(type, value, moc().get()));
    if (added.empty())
        return;
    model_->refetch();
    selectRows(added);
    setPendingChanges(true);
}

// Adds a row and a bookmark per URL to the list shown. It does no checking of its own: the
// dialog's route has passed filterURLs and the drop route the folder rules. An empty list returns
// early and leaves the selection alone.
void QBIndexSettingsWindowController::addURLsToIndexSettings(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !moc())
        return;
    const int type = currentIndexSettingType_;
    std::vector<IndexSettings*> added;
    // The call waits for the block to finish, which is why the block can fill the local vector by
    // reference.
    dataModel_->performAndWaitInContext(moc(), [&](ZMDataModel* model, platform::ManagedObjectContext* moc) {
        for (const QUrl& url : urls) {
            IndexSettings* row = model->insertSettingType(
                type, stringByAbbreviatingWithTildeInPathWithRealHome(fileURLPath(url)), moc);
            row->addSecureBookmarkForURL(url);
            added.push_back(row);
        }
    });
    model_->refetch();
    selectRows(added);
    setPendingChanges(true);
}

// ---- drops ----------------------------------------------------------------------------------------

bool QBIndexSettingsWindowController::canAcceptDrop(const QMimeData* mimeData) const {
    if (!mimeData || !mimeData->hasUrls())
        return false;
    const QList<QUrl> urls = mimeData->urls();
    bool anyFile = false;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        anyFile = true;
        if (currentIndexSettingType_ == IndexSettingsTypeWatchedFolder &&
            !QFileInfo(url.toLocalFile()).isDir())
            return false;
    }
    return anyFile;
}

void QBIndexSettingsWindowController::acceptDrop(const QMimeData* mimeData) {
    QList<QUrl> urls;
    // The URLs are copied out now, since the mime data belongs to the drag and may be gone when
    // the timer fires. The type is noted too, so a change of step in between does not put the drop
    // into another list.
    for (const QUrl& url : mimeData->urls()) {
        if (url.isLocalFile())
            urls.append(url);
    }
    const int type = currentIndexSettingType_;
    std::weak_ptr<bool> alive = alive_;
    // The drag is answered first: an alert inside the drop would hold up the file manager's drag.
    QTimer::singleShot(0, this, [this, alive, urls, type] {
        if (alive.lock())
            addDroppedURLs(urls, type);
    });
}

void QBIndexSettingsWindowController::addDroppedURLs(const QList<QUrl>& urls, int type) {
    if (type != currentIndexSettingType_ || !moc())
        return;
    if (isPathType(type)) {
        // Folders the rules refuse are not added; the duplicate and parent questions belong to the panel.
        QList<QUrl> accepted;
        QList<QString> refusals;
        for (const QUrl& url : urls) {
            if (const auto rejection = WatchedFolderRules::rejectionMessageForPath(fileURLPath(url)))
                refusals.append(*rejection);
            else
                accepted.append(url);
        }
        // The accepted folders go in first, so the alerts that follow do not delay them.
        addURLsToIndexSettings(accepted);
        auto remaining = std::make_shared<QList<QString>>(refusals);
        std::weak_ptr<bool> alive = alive_;
        auto showNext = std::make_shared<std::function<void()>>();
        *showNext = [this, alive, remaining, showNext] {
            if (!alive.lock() || remaining->isEmpty()) {
                *showNext = nullptr;
                return;
            }
            // One alert at a time: taking the message out shortens the shared list, and the
            // alert's callback comes back for the next until the list is empty.
            const QString message = remaining->takeFirst();
            alerts().showAlert(window_.get(), StringTable::text("Folder Not Allowed"), message, [showNext] {
                if (*showNext)
                    (*showNext)();
            });
        };
        (*showNext)();
        return;
    }
    QStringList values;
    for (const QUrl& url : urls) {
        const QString path = fileURLPath(url);
        if (type == IndexSettingsTypeExcludedExtension) {
            // The rule compares extensions: the file's own, without the dot.
            const QString extension = QFileInfo(path).suffix();
            if (extension.isEmpty())
                QB_LOG_INFO(QStringLiteral("Dropped file without extension not added: %1").arg(path));
            else
                values.append(extension);
        } else {
            // Text rules are compared with the full path.
            values.append(path);
        }
    }
    insertRows(type, values);
}

// ---- the drop-a-file test ----------------------------------------------------------------------------

void QBIndexSettingsWindowController::fileToCheckDropped(QBDropFileView* sender) {
    if (!moc() || !sender)
        return;
    endEditing();
    const QBIndexSettings rules = dataModel_->indexSettingsObjectFromMOC(moc().get());
    QString reason;
    const bool accepted = rules.acceptsPath(fileURLPath(sender->droppedURL()), &reason);
    const QColor colour = accepted ? QColor::fromRgbF(0, 0.5f, 0, 1) : QColor(255, 59, 48);
    const QString header =
        StringTable::text(accepted ? QLatin1StringView{"THE FILE WILL APPEAR IN QUENBROOK"}
                                   : QLatin1StringView{"THE FILE WON'T APPEAR IN QUENBROOK"});

    // A result still on screen is replaced. The popover deletes itself when it closes, so the
    // pointer is checked before use.
    if (dropResultPopover_)
        delete dropResultPopover_.data();
    auto* popover = new QFrame(sender, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setObjectName(QStringLiteral("dropResultPopover"));
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(10, 5, 10, 5);
    auto* label = new QLabel(popover);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label renders rich text, so header and reason are escaped; a "<" or "&" in a path would
    // otherwise be read as markup. Giving the three values to one arg() call fills them in a
    // single pass, so a "%1" inside the reason stays as it is.
    label->setText(QStringLiteral("<div style=\"font-size:12pt; color:%1\">%2</div>"
                                  "<div style=\"font-size:11pt\">%3</div>")
                       .arg(colour.name(), header.toHtmlEscaped(), reason.toHtmlEscaped()));
    label->setProperty("qbHeader", header);
    label->setProperty("qbHeaderColor", colour);
    label->setProperty("qbReason", reason);
    layout->addWidget(label);
    popover->adjustSize();
    // Under the drop view, kept inside the screen's available area (the view sits at the window's edge);
    // placed again once shown, when the popup has its final size.
    const QRectF anchor(QPointF(sender->mapToGlobal(QPoint(0, 0))), QSizeF(sender->size()));
    // The placing runs again from a timer, when the drop view may be gone. The anchor is therefore
    // computed now in global coordinates, and the view is held by a pointer that turns null.
    const QPointer<QWidget> screenOf = sender;
    const auto place = [popover, anchor, screenOf] {
        const QScreen* screen = screenOf ? screenOf->screen() : nullptr;
        if (screen && !screen->availableGeometry().isEmpty()) {
            popover->move(PopoverHost::placement(QSizeF(popover->frameGeometry().size()), anchor,
                                                 PopoverHost::Edge::Below,
                                                 QRectF(screen->availableGeometry()))
                              .toPoint());
        } else {
            // Without a usable screen area the popover is centred under the view: for a view from
            // x 100 to 250 and a popover 200 wide, the left edge is 175 - 100 = 75.
            popover->move(int(anchor.center().x()) - popover->width() / 2, int(anchor.bottom()));
        }
    };
    place();
    dropResultPopover_ = popover;
    dropResultLabel_ = label;
    // Shown once the drag has ended: a popup grabbing the pointer inside the drop would fail.
    QTimer::singleShot(0, popover, [popover, place] {
        popover->show();
        place();
    });
}

// ---- apply and close ---------------------------------------------------------------------------------

void QBIndexSettingsWindowController::applyChanges() {
    applyChanges(false);
}

// Saves the window's context; closing tells whether a close of the window asked for it. The open
// editor is committed first, or its text would miss the save. A call during a running save returns
// without starting a second one.
void QBIndexSettingsWindowController::applyChanges(bool closing) {
    endEditing();
    if (!moc() || editor_.applying())
        return;
    editor_.beginApply(closing);
    // Done before the save, so that whatever it adds to the context is stored together with the
    // user's edits.
    dataModel_->addSystemApplicationsIfNeededWithMOC(moc().get());
    auto saved = editor_.savedHandler([this](bool current) {
        // The rules are stored: the monitors hear of them whatever the window does now.
        const auto access = dataModel_->bookmarks();
        // With no access object there is nothing to bring in line, which counts as success. The
        // monitors are told just after a successful sync.
        const bool synced = !access || access->syncAccessWithDatabase();
        if (synced) {
            // A data model that is not yet initialised is finished first, before the notifications
            // below go out.
            if (!dataModel_->initialized())
                env_.finishInitialization();
            env_.postNotificationForMonitors();
            env_.postIndexSettingsChanged();
        }
        // The sync may have changed which folders count as failed, so the button, the message and
        // the caution signs are brought up to date whether it worked or not.
        refreshPermissionsControls();
        rebuildCells();
        if (!current)
            return;
        // The rows are saved: a close waiting for them goes on even when the re-sync failed.
        if (synced)
            editor_.finishApply();
        else if (editor_.closeAfterApply())
            editor_.closeNow();
    });
    auto failed = editor_.failedHandler([this](const platform::Error& error) {
        alerts().showAlert(window_.get(), StringTable::text("The changes could not be saved"),
                           MessageBoxPresenter::errorText(error), nullptr);
    });
    dataModel_->saveContextToPersistentStore(moc(), std::move(saved), std::move(failed));
}

// Runs when a close goes ahead. The merging stops with the window, and an open result popover is
// closed too, being a popup window of its own.
void QBIndexSettingsWindowController::windowWillClose() {
    editor_.stopMerging();
    if (dropResultPopover_)
        dropResultPopover_->close();
}

}  // namespace quenbrook
