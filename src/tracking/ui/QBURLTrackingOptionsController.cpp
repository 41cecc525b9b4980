/*
 * Runs a settings window made of a checkable list of page sources and two tables of URL patterns,
 * all edited in a child context until they are applied. Opening on the stored rules sets a new
 * context first and then points the lists at it, since loading reads moc(). Pattern edits go to
 * rows of that context, while check boxes change only urlSources_ and become row inserts and
 * deletes when an apply starts. An apply commits the open editor, validates the patterns, syncs
 * the sources and saves; its success handler then invalidates the filter cache. Placeholder
 * updates and the opening of a new row's editor run later from timers.
 */
#include "tracking/ui/QBURLTrackingOptionsController.h"

#include "capture/URLFilteringCache.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "kit/ui/QBTablePlaceholderView.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "model/generated/IndexSettingsAttributes.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreNotifications.h"
#include "tracking/ui/IndexSettingsTableModel.h"
#include "tracking/ui/TrackingSettingsAlerts.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace quenbrook {

namespace {

// Ends an open edit of a pattern table by committing it.
class PatternTable : public QTableView {
  public:
    // state() is protected in QAbstractItemView, so this subclass exposes the test. mocChanged
    // asks it before refetching, and the casts to PatternTable elsewhere hold because makeTable
    // creates each of the tables.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    // Does nothing unless an edit is open, so callers may run it before any step that reads or
    // reloads the rows.
    void commitOpenEditor() {
        if (state() != QAbstractItemView::EditingState)
            return;
        // The visible editor: a closed one lingers until it is deleted.
        for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            if (editor->isVisible()) {
                // The text has to reach the model before the editor is closed, because closeEditor
                // alone would drop it. NoHint keeps the view from opening an editor on a
                // neighbouring row afterwards.
                commitData(editor);
                closeEditor(editor, QAbstractItemDelegate::NoHint);
                return;
            }
        }
    }
};

QString trimmed(const QString& value) {
    return value.trimmed();
}

}  // namespace

QBURLTrackingOptionsController::QBURLTrackingOptionsController()
    : QBURLTrackingOptionsController(Environment{}) {}

// The base is initialised before env_, so it reads the data model and alerts from `environment`
// before that is moved from.
QBURLTrackingOptionsController::QBURLTrackingOptionsController(Environment environment)
    : TrackingWindowBase(environment.dataModel, environment.alerts,
                         {[this](bool closing) { applyChanges(closing); }, [this] { endEditing(); },
                          [this](const platform::Notification& notification) { mocChanged(notification); },
                          QStringLiteral("Merging changes to URL tracking settings")}),
      env_(std::move(environment)) {
    // Both defaults are filled in before buildWindow, which hands orderFront on to the editor. An
    // unset std::function would throw when called.
    if (!env_.invalidateCache)
        env_.invalidateCache = [] { URLFilteringCache::shared()->invalidateCache(); };
    if (!env_.orderFront)
        env_.orderFront = [](QWidget* window) { window->raise(); };
    buildWindow();
}

QBURLTrackingOptionsController::~QBURLTrackingOptionsController() {
    *alive_ = false;
    // Taking the window down in the body, not leaving it to the base's destructor, removes the
    // tables while this class's own members, which their callbacks and the event filter use, still
    // exist.
    window_.reset();
}

// Builds the three columns, the note and the Apply button. The models are children of the
// controller and the views belong to the window, so the members stay plain pointers that nothing
// here deletes by hand.
void QBURLTrackingOptionsController::buildWindow() {
    window_ = editor_.makeWindow([this] { windowWillClose(); });
    window_->setObjectName(QStringLiteral("urlTrackingOptionsWindow"));
    window_->setWindowTitle(platform::StringTable::text("URL Tracking Options[*]"));
    window_->resize(720, 420);
    auto* root = new QVBoxLayout(window_.get());
    auto* columns = new QHBoxLayout;

    // Makes a table with a hidden placeholder laid over its viewport. The placeholder lets mouse
    // events through, so clicks and double clicks on the covered area still reach the table.
    auto makeTable = [this](const QString& title, QBTablePlaceholderView** placeholder) {
        auto* table = new PatternTable;
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->setShowGrid(false);
        table->setAlternatingRowColors(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        table->setObjectName(title);
        *placeholder = new QBTablePlaceholderView(table->viewport());
        (*placeholder)->setAttribute(Qt::WA_TransparentForMouseEvents);
        (*placeholder)->hide();
        // The placeholder is in no layout, so eventFilter has to watch the viewport and resize the
        // placeholder along with it.
        table->viewport()->installEventFilter(this);
        return table;
    };
    // Stacks a bold heading, the table and an optional button row. Each column gets stretch 1, so
    // the three share the width evenly; a null `buttons` leaves the row out, as for the sources,
    // which are not added or removed by hand.
    auto column = [&](const QString& label, QTableView* table, QWidget* buttons) {
        auto* box = new QVBoxLayout;
        auto* heading = new QLabel(label, window_.get());
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        box->addWidget(heading);
        table->setAccessibleName(label);
        box->addWidget(table, 1);
        if (buttons)
            box->addWidget(buttons);
        columns->addLayout(box, 1);
    };
    auto addRemove = [this](std::function<void()> add, std::function<void()> remove) {
        auto* row = new QWidget(window_.get());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* plus = new QPushButton(QStringLiteral("+"), row);
        auto* minus = new QPushButton(QStringLiteral("\u2212"), row);
        plus->setAccessibleName(platform::StringTable::text("Add"));
        minus->setAccessibleName(platform::StringTable::text("Remove"));
        plus->setFixedWidth(32);
        minus->setFixedWidth(32);
        connect(plus, &QPushButton::clicked, this, std::move(add));
        connect(minus, &QPushButton::clicked, this, std::move(remove));
        layout->addWidget(plus);
        layout->addWidget(minus);
        layout->addStretch(1);
        return row;
    };

    blockedSourcesTableView_ = makeTable(QStringLiteral("blockedSources"), &blockedSourcesPlaceholder_);
    sourcesModel_ = new QStandardItemModel(this);
    sourcesModel_->setHorizontalHeaderLabels({QStringLiteral("Source")});
    blockedSourcesTableView_->setModel(sourcesModel_);
    // Replaces the triggers set by makeTable: source names are not editable. The check boxes still
    // work, as the delegate handles their clicks without opening an editor.
    blockedSourcesTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    blockedSourcesTableView_->verticalHeader()->setDefaultSectionSize(24);
    // loadingSources_ tells the changes made while loadURLSources fills the model from the user's
    // clicks, which alone may mark the window as changed. The item's row serves directly as an
    // index into urlSources_ because both are filled in the same order.
    connect(sourcesModel_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (!loadingSources_)
            sourceCheckboxToggled(item->row(), item->checkState() == Qt::Checked);
    });
    column(QStringLiteral("Blocked Sources"), blockedSourcesTableView_, nullptr);

    excludePatternsTableView_ = makeTable(QStringLiteral("excludePatterns"), &excludePatternsPlaceholder_);
    excludePatternsController_ = new IndexSettingsTableModel(this);
    excludePatternsController_->setHeaderTitle(QStringLiteral("Pattern"));
    excludePatternsTableView_->setModel(excludePatternsController_);
    column(QStringLiteral("Exclude Patterns"), excludePatternsTableView_,
           addRemove([this] { addExcludePattern(); }, [this] { removeExcludePattern(); }));

    allowPatternsTableView_ = makeTable(QStringLiteral("allowPatterns"), &allowPatternsPlaceholder_);
    allowPatternsController_ = new IndexSettingsTableModel(this);
    allowPatternsController_->setHeaderTitle(QStringLiteral("Pattern"));
    allowPatternsTableView_->setModel(allowPatternsController_);
    column(QStringLiteral("Allow Patterns"), allowPatternsTableView_,
           addRemove([this] { addAllowPattern(); }, [this] { removeAllowPattern(); }));
    // The tables were made without a parent; joining the columns to the window's layout is what
    // makes them children of the window.
    root->addLayout(columns, 1);

    // What the rules reach: the pages captured from now on. The pages already listed stay (a blocked
    // source keeps its row, and with it the way to unblock it, only while it has pages listed).
    auto* scope = new QLabel(QString(kRulesScopeNote), window_.get());
    scope->setObjectName(QStringLiteral("rulesScopeNote"));
    scope->setWordWrap(true);
    root->addWidget(scope);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* apply = new QPushButton(platform::StringTable::text("Apply"), window_.get());
    apply->setObjectName(QStringLiteral("applyButton"));
    apply->setDefault(true);
    // clicked carries a bool. The lambda drops it, so it cannot be mistaken for the `closing`
    // argument of the other overload.
    connect(apply, &QPushButton::clicked, this, [this] { applyChanges(); });
    bottom->addWidget(apply);
    root->addLayout(bottom);

    // Both pattern models get the same wiring: a reset can change whether the table is empty, so
    // the placeholders are checked again, and a value edited in a cell marks the window as
    // changed.
    for (IndexSettingsTableModel* controller : {excludePatternsController_, allowPatternsController_}) {
        connect(controller, &QAbstractItemModel::modelReset, this, [this] { updatePlaceholders(); });
        controller->setValueEdited([this](IndexSettings*) { setPendingChanges(true); });
    }
    editor_.bringForwardOnActivation(env_.orderFront);
}

// Keeps each placeholder 8 pixels inside its viewport: a viewport of 200 by 100 gives a
// placeholder of 184 by 84 at (8, 8). The null test on the table matters while buildWindow is
// still running, as the filter is installed before the member pointer is set. The event is only
// observed and goes on to the base.
bool QBURLTrackingOptionsController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        for (auto [table, placeholder] : {std::pair{blockedSourcesTableView_, blockedSourcesPlaceholder_},
                                          std::pair{excludePatternsTableView_, excludePatternsPlaceholder_},
                                          std::pair{allowPatternsTableView_, allowPatternsPlaceholder_}}) {
            if (table && watched == table->viewport())
                placeholder->setGeometry(table->viewport()->rect().adjusted(8, 8, -8, -8));
        }
    }
    return QObject::eventFilter(watched, event);
}

void QBURLTrackingOptionsController::showWindow() {
    editor_.show([this] { startWithSettingsInParent(); });
}

void QBURLTrackingOptionsController::startWithSettingsInParent() {
    editor_.setContext(dataModel_->newMainChildContext(), dataModel_->uiContext());
    setupArrayControllers();
}

// Marks the window as changed when the notification concerns rows of the three URL rule types,
// then refreshes the pattern tables. An object of another class gets type -1 in the test and so
// matches none of them.
void QBURLTrackingOptionsController::mocChanged(const platform::Notification& notification) {
    const auto isURLRule = [](platform::ManagedObject* object) {
        const auto* row = dynamic_cast<IndexSettings*>(object);
        const qint32 type = row ? row->typeValue() : -1;
        return type == IndexSettingsTypeBlockedURLSource || type == IndexSettingsTypeURLExcludePattern ||
               type == IndexSettingsTypeURLAllowPattern;
    };
    if (ScratchContextEditor::editsRows(platform::ObjectsDidChange::from(notification), isURLRule))
        setPendingChanges(true);
    for (auto [controller, table] : {std::pair{excludePatternsController_, excludePatternsTableView_},
                                     std::pair{allowPatternsController_, allowPatternsTableView_}}) {
        // A table with an open editor is left alone, since a model reset would close the editor
        // and lose what is being typed. The other table is still refreshed.
        if (!static_cast<PatternTable*>(table)->isEditing())
            controller->refetch();
    }
}

void QBURLTrackingOptionsController::setupArrayControllers() {
    loadURLSources();
    excludePatternsController_->setContext(moc());
    excludePatternsController_->setType(IndexSettingsTypeURLExcludePattern,
                                        IndexSettingsTableModel::Order::Text);
    allowPatternsController_->setContext(moc());
    allowPatternsController_->setType(IndexSettingsTypeURLAllowPattern, IndexSettingsTableModel::Order::Text);
    updatePlaceholders();
}

// Rebuilds urlSources_ and the check list from the context, dropping check box changes that were
// not yet synced. Without a context the list ends up empty and its placeholder shows.
void QBURLTrackingOptionsController::loadURLSources() {
    urlSources_.clear();
    if (moc()) {
        // Every stored blocked source is listed, also one whose pages are all gone: it can still be
        // unblocked. One entry per name, whatever its letter case.
        QMap<QString, QString> names;  // lower-cased -> as shown
        // Names found on pages go in first, so their spelling wins over that of a stored rule.
        // With "Reader" on the pages and "reader" in a rule, the list shows one entry, "Reader",
        // and it is checked.
        for (const QString& name : FileItem::distinctSourceApplicationNamesInContext(moc().get())) {
            if (!name.isEmpty() && !names.contains(name.toLower()))
                names.insert(name.toLower(), name);
        }
        QSet<QString> blocked;
        for (IndexSettings* row : moc()->fetchAs<IndexSettings>(IndexSettings::requestAllWhere(
                 IndexSettingsAttributes::type(), int(IndexSettingsTypeBlockedURLSource)))) {
            const QString value = row->value();
            if (value.isEmpty())
                continue;
            blocked.insert(value.toLower());
            if (!names.contains(value.toLower()))
                names.insert(value.toLower(), value);
        }
        QStringList shown = names.values();
        // The map hands out its values in the order of their lower-cased keys. The stable sort
        // keeps that order for names that compare equal, so equal input gives the same list at
        // each load.
        std::stable_sort(shown.begin(), shown.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        for (const QString& name : shown)
            urlSources_.push_back(QBURLSource::sourceWithName(name, blocked.contains(name.toLower())));
    }
    loadingSources_ = true;
    // Removing the rows keeps the "Source" header, which clear() would take away too.
    sourcesModel_->removeRows(0, sourcesModel_->rowCount());
    for (const QBURLSource& source : urlSources_) {
        auto* item = new QStandardItem(source.name);
        item->setCheckable(true);
        item->setEditable(false);
        item->setCheckState(source.blocked ? Qt::Checked : Qt::Unchecked);
        sourcesModel_->appendRow(item);
    }
    loadingSources_ = false;
    updateBlockedSourcesPlaceholder();
}

// Sets the geometry itself, because making the placeholder visible brings no resize event of the
// viewport for eventFilter to act on.
void QBURLTrackingOptionsController::updateBlockedSourcesPlaceholder() {
    blockedSourcesPlaceholder_->textField()->setText(platform::StringTable::text("No URL sources detected"));
    blockedSourcesPlaceholder_->setGeometry(
        blockedSourcesTableView_->viewport()->rect().adjusted(8, 8, -8, -8));
    blockedSourcesPlaceholder_->setVisible(urlSources_.empty());
}

// The row counts are read a turn of the event loop later, once the model change that led here has
// finished. Repeated calls are harmless: each one sets the placeholders from the counts at the
// time it runs.
void QBURLTrackingOptionsController::updatePlaceholders() {
    std::weak_ptr<bool> alive = alive_;
    // With `this` as its context the timer does not fire after the controller is destroyed. The
    // weak pointer covers the same case, as alive_ goes before the QObject base does.
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.lock())
            return;
        for (auto [controller, table, placeholder, text] :
             {std::tuple{excludePatternsController_, excludePatternsTableView_, excludePatternsPlaceholder_,
                         platform::StringTable::text("No exclusion patterns")},
              std::tuple{allowPatternsController_, allowPatternsTableView_, allowPatternsPlaceholder_,
                         platform::StringTable::text("No allow patterns")}}) {
            if (controller->rowCount() == 0) {
                placeholder->textField()->setText(text);
                placeholder->setGeometry(table->viewport()->rect().adjusted(8, 8, -8, -8));
                placeholder->show();
            } else {
                placeholder->hide();
            }
        }
    });
}

// Only the pattern tables can have an open editor; the source list allows no editing. Adding,
// removing and applying all start here, so typed text is in the rows before they are refetched,
// deleted or checked.
void QBURLTrackingOptionsController::endEditing() {
    static_cast<PatternTable*>(excludePatternsTableView_)->commitOpenEditor();
    static_cast<PatternTable*>(allowPatternsTableView_)->commitOpenEditor();
}

void QBURLTrackingOptionsController::addExcludePattern() {
    addSettingOfType(IndexSettingsTypeURLExcludePattern, excludePatternsController_,
                     excludePatternsTableView_);
}

void QBURLTrackingOptionsController::addAllowPattern() {
    addSettingOfType(IndexSettingsTypeURLAllowPattern, allowPatternsController_, allowPatternsTableView_);
}

// Inserts a row holding the "New Pattern" text, selects it and opens its editor shortly
// afterwards. Without a context it only commits the open edit.
void QBURLTrackingOptionsController::addSettingOfType(int type, IndexSettingsTableModel* controller,
                                                      QTableView* tableView) {
    endEditing();
    if (!moc())
        return;
    IndexSettings* row =
        dataModel_->insertSettingType(type, platform::StringTable::text("New Pattern"), moc().get());
    // The model has to list the new row before rowOf can give its position for the selection.
    controller->refetch();
    const QModelIndex index = controller->index(controller->rowOf(row), 0);
    tableView->selectionModel()->select(index,
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current index to the new row without touching the selection made just
    // above.
    tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    setPendingChanges(true);
    std::weak_ptr<bool> alive = alive_;
    QPointer<QTableView> table(tableView);
    // The row's position is looked up again when the timer fires after 50 ms, since a refetch in
    // between may have moved the row or dropped it. A negative position means it is no longer
    // listed, and no editor opens.
    QTimer::singleShot(50, this, [alive, table, controller, row] {
        if (!alive.lock() || !table)
            return;
        const int at = controller->rowOf(row);
        if (at < 0)
            return;
        const QModelIndex editIndex = controller->index(at, 0);
        table->setCurrentIndex(editIndex);
        table->edit(editIndex);
        // Selects the whole text so that the first key typed replaces "New Pattern", which
        // validatePatterns would otherwise reject.
        for (QLineEdit* edit : table->viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            if (edit->isVisible())
                edit->selectAll();
        }
    });
}

void QBURLTrackingOptionsController::removeExcludePattern() {
    removeSelectedFromController(excludePatternsController_, excludePatternsTableView_);
}

void QBURLTrackingOptionsController::removeAllowPattern() {
    removeSelectedFromController(allowPatternsController_, allowPatternsTableView_);
}

void QBURLTrackingOptionsController::removeSelectedFromController(IndexSettingsTableModel* controller,
                                                                  QTableView* tableView) {
    endEditing();
    // The row objects are collected before the first delete. Deleting can lead to a refetch
    // through mocChanged, after which the selected indexes might no longer point at the same rows.
    std::vector<IndexSettings*> rows;
    for (const QModelIndex& index : tableView->selectionModel()->selectedRows()) {
        if (IndexSettings* row = controller->rowAt(index.row()))
            rows.push_back(row);
    }
    // With nothing selected the window is not marked as changed.
    if (rows.empty())
        return;
    for (IndexSettings* row : rows)
        moc()->deleteObject(row);
    controller->refetch();
    setPendingChanges(true);
}

// Changes only the in-memory entry; the context's rows follow in syncBlockedSourcesToCoreData.
// Checking a box and unchecking it again leaves the window marked as changed, though the sync then
// finds nothing to insert or delete.
void QBURLTrackingOptionsController::sourceCheckboxToggled(int row, bool checked) {
    if (row < 0 || row >= int(urlSources_.size()))
        return;
    urlSources_[size_t(row)].blocked = checked;
    setPendingChanges(true);
}

// Goes through the exclude patterns before the allow patterns, each in table order, and stops at
// the first problem. With sound exclude patterns and an allow pattern of two spaces, the result is
// kAllowEmpty.
std::optional<QString> QBURLTrackingOptionsController::validatePatterns() const {
    for (auto [controller, empty, unedited] :
         {std::tuple{excludePatternsController_, kExcludeEmpty, kExcludeUnedited},
          std::tuple{allowPatternsController_, kAllowEmpty, kAllowUnedited}}) {
        for (IndexSettings* row : controller->rows()) {
            // Trimmed for the tests only: a pattern that passes keeps its outer spaces in the
            // stored row.
            const QString value = trimmed(row->value());
            if (value.isEmpty())
                return QString(empty);
            // Uses the same string table key as addSettingOfType, so the two agree in whatever
            // language the table gives. Keep them in step if the text changes.
            if (value == platform::StringTable::text("New Pattern"))
                return QString(unedited);
        }
    }
    return std::nullopt;
}

// Compares the check boxes with the stored rows and writes only the differences. If "Reader" is
// checked and a row "reader" exists, nothing happens; if it is unchecked, the rows "reader" and
// "READER" are both deleted. Rows with an empty value are passed over, as they are in
// loadURLSources.
void QBURLTrackingOptionsController::syncBlockedSourcesToCoreData() {
    if (!moc())
        return;
    // Keyed by the lower-cased name, as in loadURLSources, so that rule and source meet whatever
    // their spelling. Each key holds a list because several rows may share a name.
    QMap<QString, std::vector<IndexSettings*>> stored;
    for (IndexSettings* row : moc()->fetchAs<IndexSettings>(IndexSettings::requestAllWhere(
             IndexSettingsAttributes::type(), int(IndexSettingsTypeBlockedURLSource)))) {
        if (!row->value().isEmpty())
            stored[row->value().toLower()].push_back(row);
    }
    for (const QBURLSource& source : urlSources_) {
        const QString key = source.name.toLower();
        if (source.blocked && !stored.contains(key)) {
            dataModel_->insertSettingType(IndexSettingsTypeBlockedURLSource, source.name, moc().get());
        } else if (!source.blocked && stored.contains(key)) {
            // Every row of the name goes: one left behind would keep the source blocked.
            for (IndexSettings* row : stored.value(key))
                moc()->deleteObject(row);
        }
    }
}

void QBURLTrackingOptionsController::applyChanges() {
    applyChanges(false);
}

// Both the Apply button and the closing of the window come through here. They differ on an invalid
// pattern: the button shows an alert and leaves the window open for correction, while closing only
// logs the problem.
void QBURLTrackingOptionsController::applyChanges(bool closing) {
    // Comes before validation so that the text still in an editor is checked and saved as well.
    endEditing();
    // A second apply is turned away while one is still running.
    if (!moc() || editor_.applying())
        return;
    if (const std::optional<QString> problem = validatePatterns()) {
        if (closing) {
            // The window goes all the same: nothing is saved, and the unfinished rows go with the
            // scratch context (the next show starts from the stored rules).
            QBDiagnosticLog::info(
                QStringLiteral("URLTracking"),
                QStringLiteral("Closed with an unfinished pattern; nothing saved: %1").arg(*problem));
            setPendingChanges(false);
            return;
        }
        alerts().showAlert(window_.get(), platform::StringTable::text("Invalid Pattern"), *problem, nullptr);
        return;
    }
    // Runs only after the patterns have passed, so a rejected apply leaves the blocked-source rows
    // in the context as they were.
    syncBlockedSourcesToCoreData();
    editor_.beginApply(closing);
    dataModel_->saveContextToPersistentStore(
        moc(), editor_.savedHandler([this](bool current) {
            // The rules are stored: the capture filter reads them again, whatever the window does now.
            env_.invalidateCache();
            if (current)
                editor_.finishApply();
        }),
        editor_.failedHandler([this](const platform::Error& error) {
            // A failed save does not touch the filter cache; only the saved handler invalidates
            // it, since only then are there new rules to read.
            alerts().showAlert(window_.get(), QStringLiteral("The changes could not be saved"),
                               MessageBoxPresenter::errorText(error), nullptr);
        }));
}

void QBURLTrackingOptionsController::windowWillClose() {
    editor_.stopMerging();
}

}  // namespace quenbrook
