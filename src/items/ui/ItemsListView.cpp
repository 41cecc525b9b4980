/*
 * Keeps the items list on screen in step with the items manager, showing one of three pages: an
 * empty one before the first fetch, a placeholder when there are no items, or the table. Manager
 * signals and the row mode setting do not touch the table directly; they queue one update, which
 * compares the manager's state with what the coordinator last listed and reloads only on a
 * difference. The table, its delegate and its coordinator are built together when items appear and
 * dropped together when the list empties, so their pointers are null in between. A reload carries
 * the scroll position, the selection and an open rename across.
 */
#include "items/ui/ItemsListView.h"

#include "items/HookmarkRowChecker.h"
#include "items/ItemsHostWindow.h"
#include "items/ItemsManagerWrapper.h"
#include "items/ItemsTableModel.h"
#include "items/MainWindowFocusRouter.h"
#include "items/QBItemActionsHandler.h"
#include "items/ui/ItemRowDelegate.h"
#include "items/ui/ItemsTableCoordinator.h"
#include "items/ui/ItemsTableView.h"
#include "items/ui/NoItemsView.h"
#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "platform/foundation/UserDefaults.h"

#include <QStackedLayout>
#include <QTimer>

namespace quenbrook {

namespace {
// Same objects in the same order. Two different pointers still match when their object IDs are
// equal, so a list of fresh pointers to the same objects is no change, while {A, B} against {B, A}
// is.
bool sameItems(const std::vector<FileItem*>& a, const std::vector<FileItem*>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto* x = static_cast<const platform::ManagedObject*>(a[i]);
        const auto* y = static_cast<const platform::ManagedObject*>(b[i]);
        if (x != y && x->objectID() != y->objectID()) {
            return false;
        }
    }
    return true;
}
}  // namespace

ItemsListView::ItemsListView(ItemsManagerWrapper* itemsManager, MainWindowFocusRouter* focusRouter,
                             std::function<void()> onFocus, QWidget* parent)
    : QWidget(parent),
      itemsManager_(itemsManager),
      focusRouter_(focusRouter),
      onFocus_(std::move(onFocus)),
      onDoubleClick_([](FileItem* item) { QBItemActionsHandler::openItem(item, false); }),
      stack_(new QStackedLayout(this)),
      pending_(new QWidget(this)),
      placeholder_(new NoItemsView(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    // The first page shown: the rows' place stays empty until the first fetch says what is there.
    stack_->addWidget(pending_);
    stack_->addWidget(placeholder_);
    if (itemsManager_) {
        // One handler serves all four signals, as an update reads the whole state anew and does
        // not need to know what changed.
        for (auto signal :
             {&ItemsManagerWrapper::itemsChanged, &ItemsManagerWrapper::selectedItemIDsChanged,
              &ItemsManagerWrapper::isRenamingChanged, &ItemsManagerWrapper::textFilterChanged}) {
            connect(itemsManager_, signal, this, &ItemsListView::scheduleUpdate);
        }
    }
    rowModeObserver_ = platform::UserDefaults::standard().observe(
        kRowModeKey.key(), [guard = QPointer<ItemsListView>(this)](const QVariant&) {
            // The observer may be called independently of Qt's connections, so it checks for
            // itself that the view still exists.
            if (guard) {
                guard->scheduleUpdate();
            }
        });
    // Queued, so the creator can still set handlers before the table is first built.
    scheduleUpdate();
}

ItemsListView::~ItemsListView() {
    // Deleted here, while this object's members still exist, and not later with the child widgets.
    // The table goes first because it shows the coordinator's model. After discardTable both
    // pointers are null and nothing happens.
    delete table_;
    delete coordinator_;
}

void ItemsListView::setOnDoubleClick(std::function<void(FileItem*)> onDoubleClick) {
    onDoubleClick_ = std::move(onDoubleClick);
    // The update passes the new handler to a coordinator that already exists; one built later gets
    // it at construction.
    scheduleUpdate();
}

ItemsTableView* ItemsListView::tableView() const {
    return table_;
}

ItemsTableCoordinator* ItemsListView::coordinator() const {
    return coordinator_;
}

ItemRowDelegate* ItemsListView::rowDelegate() const {
    return delegate_;
}

bool ItemsListView::isExtendedMode() const {
    return platform::UserDefaults::standard().get(kRowModeKey) == 1;
}

void ItemsListView::scheduleUpdate() {
    // Never inside a setter: once per pass, after everything published in it.
    if (updateQueued_) {
        return;
    }
    updateQueued_ = true;
    // With this view as the context, a call still queued when the view is destroyed is dropped.
    QMetaObject::invokeMethod(
        this, [this] { updateNow(); }, Qt::QueuedConnection);
}

void ItemsListView::updateNow() {
    // Cleared before the work, so a signal sent during the update queues another pass and is not
    // lost.
    updateQueued_ = false;
    update();
}

void ItemsListView::buildTable() {
    const bool extended = isExtendedMode();
    table_ = new ItemsTableView(this);
    delegate_ = new ItemRowDelegate(itemsManager_, table_);
    delegate_->setExtendedMode(extended);
    // The delegate needs the table to exist, and gets its row mode before the table has any rows
    // to measure.
    table_->setRowDelegate(delegate_);
    coordinator_ = new ItemsTableCoordinator(itemsManager_, extended, focusRouter_, onDoubleClick_,
                                             coordinatorServices_);
    // The model goes in first, so the coordinator is handed a table that already has its model and
    // selection model.
    table_->setModel(coordinator_->tableModel());
    coordinator_->setTableView(table_);
    table_->setCoordinator(coordinator_);
    connect(delegate_, &ItemRowDelegate::rowAppeared, this, &ItemsListView::rowAppeared);
    connect(delegate_, &ItemRowDelegate::rowWentAway, this, &ItemsListView::rowWentAway);
    // Made once and kept when a table is discarded; each new delegate is connected to the same
    // checker.
    if (hookChecker_ == nullptr) {
        hookChecker_ = new HookmarkRowChecker(this);
    }
    connect(delegate_, &ItemRowDelegate::rowAppeared, hookChecker_, &HookmarkRowChecker::rowAppeared);
    connect(delegate_, &ItemRowDelegate::rowWentAway, hookChecker_, &HookmarkRowChecker::rowWentAway);
    connect(delegate_, &ItemRowDelegate::linkButtonPressed, hookChecker_, &HookmarkRowChecker::showLinks);
    // The table is the connection's context, so the connection ends with it. The whole viewport is
    // repainted, whichever item changed, since new links can add a button and narrow the name.
    connect(hookChecker_, &HookmarkRowChecker::hookItemsChanged, table_,
            [table = QPointer<ItemsTableView>(table_)](FileItem*) {
                if (table) {
                    table->viewport()->update();
                }
            });
    stack_->addWidget(table_);
}

void ItemsListView::discardTable() {
    if (!table_) {
        return;
    }
    stack_->removeWidget(table_);
    table_->hide();
    table_->setCoordinator(nullptr);
    // Deletion waits for the event loop, as a call from the table may still be running. The table
    // and coordinator are cut loose from each other first, and the table is queued ahead of the
    // coordinator, the same order as in the destructor.
    table_->deleteLater();
    if (coordinator_) {
        coordinator_->setTableView(nullptr);
        coordinator_->deleteLater();
    }
    // Nulled at once, so the next update with items builds a new set and the destructor does not
    // delete these again.
    table_ = nullptr;
    coordinator_ = nullptr;
    delegate_ = nullptr;
}

// This is the list's own refresh and hides QWidget::update(); calling it inside this class does
// not request a repaint.
void ItemsListView::update() {
    if (!itemsManager_) {
        return;
    }
    const auto& items = itemsManager_->filteredItems();
    if (items.empty()) {
        discardTable();
        // "No Items" only once a fetch found none: before its first result the model holds no list.
        stack_->setCurrentWidget(itemsManager_->itemsVersion() > 0 ? static_cast<QWidget*>(placeholder_)
                                                                   : pending_);
        return;
    }
    if (!table_) {
        buildTable();
    }
    stack_->setCurrentWidget(table_);
    table_->setOnFocus(onFocus_);

    const bool extended = isExtendedMode();
    const bool rowModeChanged = delegate_ && delegate_->isExtendedMode() != extended;
    // An open rename field goes along with a refresh (its text, cursor and keyboard kept, on its item's
    // new row), so the list always shows the last refresh. Only in the moment between a rename's end and
    // its clean-up do the rows wait: the clean-up brings another update.
    const bool renameOpen = delegate_ && delegate_->isRenamingRow();
    const bool renaming = itemsManager_->isRenaming() && !renameOpen;

    coordinator_->setItemsManager(itemsManager_);
    coordinator_->setExtendedMode(extended);
    coordinator_->setOnDoubleClick(onDoubleClick_);
    coordinator_->setFocusRouter(focusRouter_);
    if (focusRouter_) {
        focusRouter_->setItemsTable(coordinator_, coordinator_);
    }

    // Lists the rows afresh; an open rename field follows its item to its new row.
    const auto reloadKeepingRename = [this, renameOpen](const std::function<void()>& reload) {
        if (!renameOpen) {
            reload();
            return;
        }
        // The order matters: the field is held before its row disappears and resumed only when the
        // new rows can be searched. An item no longer listed gives row -1 and so an invalid index.
        delegate_->holdRenameForReload();
        reload();
        const ItemsTableModel* rows = coordinator_->tableModel();
        delegate_->resumeRenameAfterReload([rows](const FileItem* item) {
            const int row = rows->rowOfItem(item);
            return row < 0 ? QModelIndex() : rows->index(row);
        });
    };
    // Equal items under a different version still count as a new list, so the rows are read again
    // after a fetch that returned the same objects.
    const bool sameList = sameItems(coordinator_->cachedItems(), items) &&
                          coordinator_->cachedItemsVersion() == itemsManager_->itemsVersion();
    if (!renaming) {
        // While the rows wait for a rename to end, the delegate keeps its old mode. The difference
        // is then found again by the next update.
        if (rowModeChanged) {
            delegate_->setExtendedMode(extended);
        }
        if (!sameList) {
            // New rows leave the view where the user had it: the reset and the selection carried
            // over it would otherwise scroll to wherever the current row ended up.
            const ItemsTableModel* rows = coordinator_->tableModel();
            // Taken before the reset and tied to an item, not a row number: if two rows are
            // inserted above the item at row 10, the view is restored around row 12.
            const auto anchor =
                table_->scrollAnchor([rows](int row) -> const void* { return rows->itemAt(row); });
            const bool autoScroll = table_->hasAutoScroll();
            table_->setAutoScroll(false);
            reloadKeepingRename([&] {
                // New rows first, then the selection, which needs them, and the scroll position
                // last, so nothing moves the view afterwards. All of it runs before an open rename
                // is resumed.
                coordinator_->setCachedItems(itemsManager_->sharedFilteredItems(),
                                             itemsManager_->itemsVersion());
                coordinator_->syncSelectionFromModel();
                table_->setAutoScroll(autoScroll);
                table_->restoreScrollAnchor(anchor, [rows](const void* item) {
                    return rows->rowOfItem(static_cast<const FileItem*>(item));
                });
            });
            ++reloadCount_;
            // With nothing selected, the first item may be chosen, but after this pass has
            // finished. The version is noted now, so the manager is told which list the request
            // was made for.
            if (itemsManager_->selectedItemIDs().isEmpty()) {
                const qint64 version = itemsManager_->itemsVersion();
                QTimer::singleShot(0, itemsManager_, [manager = itemsManager_, version] {
                    if (manager) {
                        manager->selectFirstItemIfNeeded(version);
                    }
                });
            }
        } else if (rowModeChanged) {
            // The items are the same but every row has a new height and layout, so the model is
            // reloaded without replacing the cached list.
            reloadKeepingRename([this] { coordinator_->tableModel()->reload(); });
            ++reloadCount_;
        }
    }

    // The focus request is asked for last, so a list outside the main window never gets to take
    // it.
    if (auto services = ItemsHostWindow::shared(); services && services->mainWindow() != nullptr &&
                                                   window() == services->mainWindow() &&
                                                   services->takeNeedsInitialItemsFocus()) {
        QTimer::singleShot(0, coordinator_, [coordinator = coordinator_] {
            if (coordinator) {
                coordinator->focusItemsTable(false);
            }
        });
    }

    // Runs on every pass with a table, since a selection change alone reloads nothing and would
    // otherwise not reach the rows.
    coordinator_->syncSelectionFromModel();
}

}  // namespace quenbrook
