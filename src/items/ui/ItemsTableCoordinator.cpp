/*
 * Links the items table to the shared selection and carries out what the user does there: keys,
 * double clicks, renames, drags, drops, menus, copying and previews. The table model holds the
 * rows, while the items manager holds the selection as object IDs. publishTableSelection carries
 * the selection from table to manager and syncSelectionFromModel carries it back, with
 * isUpdatingSelection_ keeping one from setting off the other. Work outside the class goes mainly
 * through the callbacks in services_, whose gaps the constructor fills first. Methods that need
 * rows on screen do nothing until setTableView has supplied a table.
 */
#include "items/ui/ItemsTableCoordinator.h"

#include "items/FileItemIcons.h"
#include "items/ItemsManagerWrapper.h"
#include "items/ItemsTableModel.h"
#include "items/QBActionMenuBuilder.h"
#include "items/QBItemActionsHandler.h"
#include "items/ui/ActionMenuRenderer.h"
#include "items/ui/ItemRowDelegate.h"
#include "items/ui/ItemsTableView.h"
#include "kit/FileManager.h"
#include "model/FileItem.h"
#include "model/QBIndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/NotificationCenter.h"
#include "tracking/QBIndexProcessor.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <set>

namespace quenbrook {

namespace {
using platform::ManagedObjectID;

// Each icon of the pile sits this far right of and below the one before; at most this many show.
constexpr int kPileOffset = 4;
constexpr int kPileMaxIcons = 5;

// The panel hands back the plain object ID.
const ManagedObjectID& managedID(const FileItem* item) {
    // The cast makes the call resolve to the base class's objectID(), whatever FileItem declares
    // under that name. The item is not checked here, so callers must pass a non-null one.
    return static_cast<const platform::ManagedObject*>(item)->objectID();
}

QString trimmed(const QString& text) {
    return text.trimmed();
}
}  // namespace

// Replaces only the callbacks that are empty, so a caller can supply one of its own and keep the
// defaults for the rest. Calling an empty std::function would throw, and the methods below call
// these without checking.
void ItemsTableCoordinator::fillDefaults(Services& s) {
    if (!s.openItem) {
        s.openItem = [](FileItem* item, bool directly) {
            return QBItemActionsHandler::openItem(item, directly);
        };
    }
    if (!s.revealURLs) {
        s.revealURLs = QBItemActionsHandler::defaultServices().revealURLs;
    }
    if (!s.moveFilesToTrash) {
        s.moveFilesToTrash = [](const QStringList& filePaths, const QStringList& webPagePaths) {
            // The handler's trash removes from the list only the items whose files reached the Trash.
            static QBItemActionsHandler handler;
            // The handler is static, so it is built at the first call and then serves every later
            // one.
            handler.moveFilesToTrash(filePaths, webPagePaths);
        };
    }
    if (!s.removeFilesInsideFolder) {
        s.removeFilesInsideFolder = [](const QString& folder) {
            ZMDataModel* model = ZMDataModel::sharedDataModel();
            auto ui = model->uiContext();
            // Without a UI context nothing is removed. The local `ui` keeps hold of the context
            // for the length of the call.
            if (ui) {
                model->removeFilesInsideFolder(folder, ui.get());
            }
        };
    }
    if (!s.testDroppedPaths) {
        s.testDroppedPaths = [](const QStringList& paths) -> std::optional<bool> {
            ZMDataModel* model = ZMDataModel::sharedDataModel();
            auto ui = model->uiContext();
            if (!ui) {
                // No context means the paths could not be tested, which is kept apart from a
                // tested "no" (false).
                return std::nullopt;
            }
            const QBIndexSettings settings = model->indexSettingsObjectFromMOC(ui.get());
            auto processor = QBIndexProcessor::sharedIndexProcessor();
            auto fileManager = FileManager::qb_defaultManager();
            for (const QString& path : paths) {
                // One passing path is enough for a yes: with two files refused and a third
                // passing, the answer is true. The loop stops there and leaves the remaining paths
                // untested.
                if (processor->pathPassesTests(path, settings, *fileManager, ui.get(), false)) {
                    return true;
                }
            }
            return false;
        };
    }
    if (!s.addPaths) {
        s.addPaths = [](const QStringList& paths) {
            QBIndexProcessor::sharedIndexProcessor()->addPaths(paths);
        };
    }
    if (!s.menuForItems) {
        s.menuForItems = [](const std::vector<FileItem*>& items) {
            return QBActionMenuBuilder::menuForFileItems(items);
        };
    }
    if (!s.popUpMenu) {
        s.popUpMenu = [](QMenu* menu, const QPoint& globalPos) { menu->popup(globalPos); };
    }
    if (!s.beep) {
        s.beep = [] { QApplication::beep(); };
    }
    if (!s.previewPanel) {
        s.previewPanel = [] { return PreviewPanel::shared(); };
    }
    if (!s.requestRowRename) {
        s.requestRowRename = [](ItemsTableView* table, const QModelIndex& index) {
            if (ItemRowDelegate* delegate = table->rowDelegate()) {
                delegate->requestRename(index);
            }
        };
    }
}

ItemsTableCoordinator::ItemsTableCoordinator(ItemsManagerWrapper* itemsManager, bool extendedMode,
                                             MainWindowFocusRouter* focusRouter,
                                             std::function<void(FileItem*)> onDoubleClick, Services services,
                                             QObject* parent)
    : QObject(parent),
      itemsManager_(itemsManager),
      extendedMode_(extendedMode),
      focusRouter_(focusRouter),
      onDoubleClick_(std::move(onDoubleClick)),
      services_(std::move(services)),
      tableModel_(new ItemsTableModel(this)) {
    // Has to come before any method that uses a service.
    fillDefaults(services_);
    if (itemsManager_) {
        tableModel_->setSharedItems(itemsManager_->sharedFilteredItems());
    }
    // A rule change can turn the answer for the same files around: the cached drop test goes.
    indexSettingsObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(kIndexSettingsChangedNotification), nullptr, &platform::DispatchQueue::main(),
        [guard = QPointer<ItemsTableCoordinator>(this)](const platform::Notification&) {
            // The guard turns null once the coordinator is destroyed, so a notification delivered
            // after that does nothing.
            if (guard) {
                // An empty path list stands for "nothing cached": validateDroppedPaths turns empty
                // drops away before it compares, so an empty list can never match.
                guard->lastDropValidationPaths_.clear();
                guard->lastDropValidationResult_ = false;
            }
        });
    observeRenaming();
}

ItemsTableCoordinator::~ItemsTableCoordinator() = default;

// The table needs its model before this call: the connection is made to the selection model it has
// now, and Qt gives a view a new selection model when another model is set. The old connection is
// cut first, so a table that was replaced no longer publishes its selection.
void ItemsTableCoordinator::setTableView(ItemsTableView* table) {
    if (selectionConnection_) {
        disconnect(selectionConnection_);
    }
    table_ = table;
    if (table_ && table_->selectionModel()) {
        selectionConnection_ = connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                                       [this] { publishTableSelection(); });
    }
}

ItemsTableView* ItemsTableCoordinator::tableView() const {
    return table_;
}

const std::vector<FileItem*>& ItemsTableCoordinator::cachedItems() const {
    return tableModel_->items();
}

// Swaps the rows and notes their version. The manager's selected IDs are not touched, so
// syncSelectionFromModel can select the matching rows again afterwards.
void ItemsTableCoordinator::setCachedItems(ItemsListSource::ItemList items, qint64 version) {
    cachedItemsVersion_ = version;
    // The reset clears the table's selection: that is no user change.
    const bool wasUpdating = isUpdatingSelection_;
    // The earlier value is put back afterwards, not plain false, so a call made inside another
    // selection update does not lift that update's guard too early.
    isUpdatingSelection_ = true;
    tableModel_->setSharedItems(std::move(items));
    isUpdatingSelection_ = wasUpdating;
}

// ---- selection ----

std::vector<FileItem*> ItemsTableCoordinator::selectedItems() const {
    // Built from the manager's IDs and not from the table's rows, so it also works without a
    // table. An ID with no item in the current list adds nothing.
    std::vector<FileItem*> result;
    if (!itemsManager_) {
        return result;
    }
    const auto& ids = itemsManager_->selectedItemIDs();
    if (ids.isEmpty()) {
        return result;
    }
    const auto& items = cachedItems();
    for (const size_t at : ItemsManagerWrapper::positionsOfItems(items, ids)) {
        result.push_back(items[at]);
    }
    return result;
}

std::vector<int> ItemsTableCoordinator::selectedRows() const {
    // These are the rows the table shows as selected. They can differ from selectedItems() until
    // one side has been carried over to the other.
    return table_ ? table_->selectedRowNumbers() : std::vector<int>{};
}

// Replaces the table's selection; an empty `rows` clears it. Unless isUpdatingSelection_ is set,
// the change also reaches the manager through the selectionChanged connection.
void ItemsTableCoordinator::selectExactlyRows(const std::vector<int>& rows) {
    if (!table_ || !table_->selectionModel()) {
        return;
    }
    QItemSelection selection;
    for (const int row : rows) {
        const QModelIndex index = tableModel_->index(row);
        selection.select(index, index);
    }
    // All rows go in with one call, so listeners don't see half-built selections in between.
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.empty()) {
        // NoUpdate moves only the current index, where keyboard movement starts from, and leaves
        // the selection just made as it is.
        table_->selectionModel()->setCurrentIndex(tableModel_->index(rows.front()),
                                                  QItemSelectionModel::NoUpdate);
    }
}

// Carries the table's selection to the manager as object IDs, which stay meaningful when rows
// move.
void ItemsTableCoordinator::publishTableSelection() {
    if (isUpdatingSelection_ || !table_ || !itemsManager_) {
        return;
    }
    // While this is set, a syncSelectionFromModel call caused by the new IDs returns at once
    // instead of selecting rows again.
    isUpdatingSelection_ = true;
    ItemsManagerWrapper::ItemIDs ids;
    for (const int row : selectedRows()) {
        if (FileItem* item = tableModel_->itemAt(row)) {
            ids.insert(managedID(item));
        }
    }
    itemsManager_->setSelectedItemIDs(ids);
    if (auto panel = PreviewPanel::shared(); panel && panel->isVisible()) {
        // The panel's items come from the selected rows, so a visible panel has to fetch them
        // again.
        panel->reload();
    }
    isUpdatingSelection_ = false;
}

// The way back: turns the manager's IDs into row numbers and selects those rows. The flag keeps
// the resulting selectionChanged from being published to the manager again.
void ItemsTableCoordinator::syncSelectionFromModel() {
    if (isUpdatingSelection_ || !table_ || !itemsManager_) {
        return;
    }
    isUpdatingSelection_ = true;
    std::vector<int> wanted;
    for (const size_t at : itemsManager_->selectedPositionsIn(tableModel_->sharedItems())) {
        wanted.push_back(static_cast<int>(at));
    }
    // An equal selection is left alone, because selecting again would also move the current index.
    // With rows 2, 3 and 4 selected and 4 current, it would jump to 2.
    if (wanted != selectedRows()) {
        selectExactlyRows(wanted);
    }
    isUpdatingSelection_ = false;
}

// ---- focus ----

void ItemsTableCoordinator::focusItemsTable(bool selectLast) {
    if (!table_) {
        return;
    }
    table_->setFocus(Qt::OtherFocusReason);
    const int rows = tableModel_->rowCount();
    // An existing selection is kept. Only when there is none does a row get picked: of 5 rows, row
    // 4 with selectLast, otherwise row 0. An empty list just takes the focus.
    if (selectedRows().empty() && rows > 0) {
        const int row = selectLast ? rows - 1 : 0;
        selectExactlyRows({row});
        if (FileItem* item = tableModel_->itemAt(row); item && itemsManager_) {
            // Set directly as well, so the manager has the ID even when no selection connection
            // passes it on.
            itemsManager_->setSelectedItemIDs({managedID(item)});
        }
    }
    scrollFirstSelectedRowToVisible();
}

void ItemsTableCoordinator::scrollFirstSelectedRowToVisible() {
    if (!table_) {
        return;
    }
    const auto selected = selectedRows();
    if (!selected.empty()) {
        table_->scrollTo(tableModel_->index(selected.front()));
    }
}

// ---- renaming ----

bool ItemsTableCoordinator::requestRenameOfRow(int row) {
    // Only a row in view can start its rename; one scrolled out has nothing to edit in.
    if (!table_ || row < 0 || !table_->isRowInViewport(row)) {
        return false;
    }
    services_.requestRowRename(table_, tableModel_->index(row));
    // True says only that the request was sent, not that editing has begun.
    return true;
}

// While the focus router holds favorites actions, the key belongs to them, and the items are left
// alone even if no rename action is set there. Otherwise exactly one item must be selected.
void ItemsTableCoordinator::renameSelectedItem() {
    if (focusRouter_ && focusRouter_->favoritesKeyActions) {
        if (focusRouter_->favoritesKeyActions->rename) {
            focusRouter_->favoritesKeyActions->rename();
        }
        return;
    }
    if (!itemsManager_ || itemsManager_->selectedItemIDs().size() != 1) {
        return;
    }
    const ManagedObjectID id = *itemsManager_->selectedItemIDs().begin();
    const auto& items = cachedItems();
    for (size_t i = 0; i < items.size(); ++i) {
        // The selection is an ID, so its row has to be looked up. If the item is not in the
        // current list, nothing happens.
        if (managedID(items[i]) == id) {
            requestRenameOfRow(static_cast<int>(i));
            return;
        }
    }
}

// Starts a rename for a given item, whatever is selected now. It beeps when there is no table or
// manager, when another rename is running, or when the item has no row.
void ItemsTableCoordinator::renameItem(FileItem* item) {
    const int row = tableModel_->rowOfItem(item);
    if (!table_ || !itemsManager_ || itemsManager_->isRenaming() || row < 0) {
        services_.beep();
        return;
    }
    selectExactlyRows({row});
    itemsManager_->setSelectedItemIDs({managedID(item)});
    // Scrolling has to come before the request, because requestRenameOfRow refuses a row outside
    // the viewport.
    table_->scrollTo(tableModel_->index(row));
    if (table_->onFocus()) {
        table_->onFocus()();
    }
    table_->setFocus(Qt::OtherFocusReason);
    // The row is laid out first, then asked.
    QTimer::singleShot(0, this, [this, id = managedID(item)] {
        // The item is found again by its ID, since the list may have been replaced before the
        // timer fired and a kept pointer could then be stale. If it has gone, no rename starts.
        for (FileItem* candidate : cachedItems()) {
            if (managedID(candidate) == id) {
                sendRenameRequest(candidate);
                return;
            }
        }
    });
}

void ItemsTableCoordinator::sendRenameRequest(FileItem* item) {
    if (!table_) {
        return;
    }
    // An item without a row gives a negative number, which requestRenameOfRow turns down.
    requestRenameOfRow(tableModel_->rowOfItem(item));
}

void ItemsTableCoordinator::observeRenaming() {
    if (!itemsManager_) {
        return;
    }
    // Whenever a rename ends the keys come back to the table.
    connect(itemsManager_, &ItemsManagerWrapper::isRenamingChanged, this, [this] {
        // The signal comes for the start of a rename too; only the end goes on from here.
        if (!itemsManager_ || itemsManager_->isRenaming()) {
            return;
        }
        // The focus moves on a later pass of the event loop, after the handlers of this signal
        // have run. The table is checked then because it may be gone by that time, and Qt drops
        // the call if the coordinator itself is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (table_) {
                table_->setFocus(Qt::OtherFocusReason);
            }
        });
    });
}

// ---- key actions ----

bool ItemsTableCoordinator::performKeyBindingAction(ItemsTableKeyBindings::Action action) {
    using A = ItemsTableKeyBindings::Action;
    // The result tells whether the key was used. Most actions count as used even if they had
    // nothing to do, such as a reveal with no selection; opening and Quick Look report what really
    // happened.
    switch (action) {
        case A::RevealSelectedItems:
            revealSelectedItems();
            return true;
        case A::OpenSelectedItemsDirectly:
            openSelectedItemsDirectly();
            return true;
        case A::RenameSelectedItem:
            renameSelectedItem();
            return true;
        case A::FocusSearchField:
            if (focusRouter_ && focusRouter_->searchField) {
                focusRouter_->searchField->setFocus(Qt::ShortcutFocusReason);
            }
            return true;
        case A::MoveSelectedItemsToTrash:
            moveSelectedItemsToTrash();
            return true;
        case A::RemoveFolderContentsOfSelectedItems:
            removeFolderContentsOfSelectedItems();
            return true;
        case A::RemoveSelectedItemsFromList:
            removeSelectedItemsFromList();
            return true;
        case A::SelectNextRow:
            if (table_) {
                table_->selectNextRow();
            }
            return true;
        case A::SelectPreviousRow:
            if (table_) {
                table_->selectPreviousRow();
            }
            return true;
        case A::OpenSelectedItems:
            return openSelectedItems();
        case A::ToggleQuickLook:
            return toggleQuickLook();
    }
    return false;
}

// Returns false during a rename or with nothing selected, so the key counts as unused. The items
// are copied into a local list first, so a selection change during the opening does not disturb
// the loop.
bool ItemsTableCoordinator::openSelectedItems() {
    if (!itemsManager_ || itemsManager_->isRenaming()) {
        return false;
    }
    const auto items = selectedItems();
    for (FileItem* item : items) {
        services_.openItem(item, false);
    }
    return !items.empty();
}

// Like openSelectedItems, but with the direct flag set, and the favorites actions take precedence
// when they are present.
void ItemsTableCoordinator::openSelectedItemsDirectly() {
    if (focusRouter_ && focusRouter_->favoritesKeyActions) {
        if (focusRouter_->favoritesKeyActions->openDirectly) {
            focusRouter_->favoritesKeyActions->openDirectly();
        }
        return;
    }
    if (!itemsManager_ || itemsManager_->isRenaming()) {
        return;
    }
    for (FileItem* item : selectedItems()) {
        services_.openItem(item, true);
    }
}

// Files are gathered and revealed in a single call, then web pages are opened one by one. Two
// files and one page make one revealURLs call with two URLs and one openItem call.
void ItemsTableCoordinator::revealSelectedItems() {
    if (focusRouter_ && focusRouter_->favoritesKeyActions) {
        if (focusRouter_->favoritesKeyActions->reveal) {
            focusRouter_->favoritesKeyActions->reveal();
        }
        return;
    }
    const auto items = selectedItems();
    QList<QUrl> urls;
    for (FileItem* item : items) {
        if (!item->isURLItem()) {
            const QUrl url = item->url();
            if (url.isValid() && !url.isEmpty()) {
                urls << url;
            }
        }
    }
    if (!urls.isEmpty()) {
        services_.revealURLs(urls);
    }
    // A web page has no place in the file manager: it opens instead.
    for (FileItem* item : items) {
        if (item->isURLItem()) {
            services_.openItem(item, false);
        }
    }
}

// Runs a removal and then selects a neighbour, so the user can go on from the same place. The
// neighbour is the first unselected item after the first selected one, or else the item just
// before it. In A B C D E, removing B and D selects C, removing D and E also selects C, and
// removing all five leaves nothing selected.
void ItemsTableCoordinator::removeSelectionAndSelectNext(const std::function<void()>& removalStep) {
    if (!itemsManager_) {
        return;
    }
    // Both references are read only before removalStep runs, since the removal can change the list
    // and the selection. What is needed later is kept as a copied ID.
    const auto& ids = itemsManager_->selectedItemIDs();
    const auto& items = cachedItems();
    std::vector<size_t> selected;
    for (size_t i = 0; i < items.size(); ++i) {
        if (ids.contains(managedID(items[i]))) {
            selected.push_back(i);
        }
    }
    if (selected.empty()) {
        // With no selected item in the list the step still runs, but the selection is left as it
        // is.
        removalStep();
        return;
    }
    const size_t first = selected.front();
    std::optional<ManagedObjectID> next;
    for (size_t i = first + 1; i < items.size(); ++i) {
        // The binary search is valid because the positions were collected in rising order.
        if (!std::binary_search(selected.begin(), selected.end(), i)) {
            next = managedID(items[i]);
            break;
        }
    }
    if (!next && first >= 1) {
        // This item cannot be selected itself, as `first` is the lowest selected position.
        next = managedID(items[first - 1]);
    }
    removalStep();
    if (next) {
        itemsManager_->setSelectedItemIDs({*next});
    } else {
        itemsManager_->setSelectedItemIDs({});
    }
}

void ItemsTableCoordinator::deleteItemsFromList() {
    if (!itemsManager_) {
        return;
    }
    // selectedItems() returns its own vector, so removing items from the list does not disturb the
    // loop.
    for (FileItem* item : selectedItems()) {
        itemsManager_->removeItem(item);
    }
}

void ItemsTableCoordinator::removeSelectedItemsFromList() {
    if (!itemsManager_ || itemsManager_->isRenaming()) {
        return;
    }
    // The selection still names the items while the step runs, which deleteItemsFromList depends
    // on; the neighbour is selected only afterwards.
    removeSelectionAndSelectNext([this] { deleteItemsFromList(); });
}

void ItemsTableCoordinator::removeFolderContentsOfSelectedItems() {
    const auto items = selectedItems();
    if (items.empty()) {
        return;
    }
    std::set<QString> folders;
    for (FileItem* item : items) {
        // A folder item stands for itself, any other item for the folder it lies in. The set
        // merges duplicates: two files from one folder cause one removal.
        folders.insert(item->pointsToFolder() ? item->fullpath() : item->folder());
    }
    // Drops the entry of items without a folder path. Qt treats null and empty strings as equal,
    // so either kind goes.
    folders.erase(QString());
    // All folders are known before the first removal, so the loop no longer needs the items, which
    // a removal may take away.
    for (const QString& folder : folders) {
        services_.removeFilesInsideFolder(folder);
    }
}

// Paths are read from the items up front, and the step works on its own copies. Web pages travel
// in a separate list from files, and a file without a path is skipped.
void ItemsTableCoordinator::moveSelectedItemsToTrash() {
    const auto items = selectedItems();
    QStringList filePaths;
    QStringList webPagePaths;
    for (FileItem* item : items) {
        if (item->isURLItem()) {
            webPagePaths << item->fullpath();
        } else if (!item->fullpath().isEmpty()) {
            filePaths << item->fullpath();
        }
    }
    removeSelectionAndSelectNext([this, filePaths, webPagePaths] {
        if (!filePaths.isEmpty() || !webPagePaths.isEmpty()) {
            services_.moveFilesToTrash(filePaths, webPagePaths);
        }
    });
}

bool ItemsTableCoordinator::toggleQuickLook() {
    // Returns false when there is nothing to preview or a rename is running, so the key counts as
    // unused.
    if (!itemsManager_ || itemsManager_->isRenaming() || itemsManager_->selectedItemIDs().isEmpty()) {
        return false;
    }
    auto panel = services_.previewPanel();
    if (!panel) {
        return false;
    }
    if (panel->isVisible()) {
        panel->close();
    } else {
        panel->show();
    }
    return true;
}

void ItemsTableCoordinator::tableViewDoubleClick(int row, Qt::KeyboardModifiers modifiers) {
    FileItem* item = tableModel_->itemAt(row);
    if (item == nullptr) {
        return;
    }
    // Control is tested first and so wins when Alt is held too: it reveals a file, or opens a web
    // page. Alt opens directly, and a plain double click goes to the callback.
    if (modifiers & Qt::ControlModifier) {
        if (item->isURLItem()) {
            services_.openItem(item, false);
        } else {
            services_.revealURLs({item->url()});
        }
        return;
    }
    if (modifiers & Qt::AltModifier) {
        services_.openItem(item, true);
        return;
    }
    if (onDoubleClick_) {
        onDoubleClick_(item);
    }
}

// ---- drag and drop ----

QPixmap ItemsTableCoordinator::dragPixmapForRows(const std::vector<int>& rows) const {
    const int size = dragImageSize();
    std::vector<QPixmap> icons;
    for (const int row : rows) {
        FileItem* item = tableModel_->itemAt(row);
        if (item == nullptr) {
            continue;
        }
        QPixmap icon = FileItemIcons::shared().icon(item);
        if (!icon.isNull()) {
            icons.push_back(icon);
        }
        // Only icons that were found count, so a row without one does not use up a place in the
        // pile.
        if (static_cast<int>(icons.size()) == kPileMaxIcons) {
            break;
        }
    }
    if (icons.empty()) {
        return {};
    }
    const int count = static_cast<int>(icons.size());
    const qreal ratio = table_ ? table_->devicePixelRatioF() : 1.0;
    // Each icon after the first adds one offset: three icons of size 32 need 32 + 4 * 2 = 40.
    const int side = size + kPileOffset * (count - 1);
    // The pixmap is made in device pixels: a side of 40 at a ratio of 2 gives 80 by 80. Setting
    // the ratio next lets the painting below go on in logical units.
    QPixmap pile(QSize(side, side) * ratio);
    pile.setDevicePixelRatio(ratio);
    pile.fill(Qt::transparent);
    QPainter painter(&pile);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // The first row lies on top.
    for (int i = count - 1; i >= 0; --i) {
        // Drawn from the last icon to the first, since later drawing covers earlier.
        painter.drawPixmap(QRect(i * kPileOffset, i * kPileOffset, size, size),
                           icons[static_cast<size_t>(i)]);
    }
    painter.end();
    return pile;
}

QStringList ItemsTableCoordinator::droppedFilePaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // Anything that is not a local file, such as a web address, is left out, so a drop of only
        // such URLs gives an empty list.
        if (url.isLocalFile()) {
            paths << platform::localPath(url);
        }
    }
    return paths;
}

// Tells whether a drop would be taken. The table's own drags are refused, and the last answer is
// kept so that asking again about the same files skips the test.
bool ItemsTableCoordinator::validateDroppedPaths(const QMimeData* data, bool fromThisTable) {
    if (fromThisTable) {
        return false;
    }
    const QStringList paths = droppedFilePaths(data);
    if (paths.isEmpty()) {
        return false;
    }
    // The lists are compared in order, so the same files in another order are tested again.
    if (paths == lastDropValidationPaths_) {
        return lastDropValidationResult_;
    }
    const std::optional<bool> passes = services_.testDroppedPaths(paths);
    lastDropValidationPaths_ = paths;
    // No answer from the test counts as a refusal.
    lastDropValidationResult_ = passes.value_or(false);
    return lastDropValidationResult_;
}

bool ItemsTableCoordinator::acceptDrop(const QMimeData* data, bool fromThisTable) {
    // Applies the same rule as during the drag, so one passing path lets the whole drop in.
    if (!validateDroppedPaths(data, fromThisTable)) {
        return false;
    }
    const QStringList paths = droppedFilePaths(data);
    if (paths.isEmpty()) {
        return false;
    }
    // Every path goes: the processor tests each one itself.
    services_.addPaths(paths);
    return true;
}

// ---- menus ----

std::shared_ptr<QBItemActionsHandler> ItemsTableCoordinator::actionsHandler() {
    if (!actionsHandler_) {
        // Made at first use and then shared by the menus this coordinator builds.
        actionsHandler_ = std::make_shared<QBItemActionsHandler>();
    }
    return actionsHandler_;
}

// Returns null when there is no action tree or nothing was rendered, so callers must check.
QMenu* ItemsTableCoordinator::buildMenu(const std::vector<FileItem*>& items) {
    auto tree = services_.menuForItems(items);
    if (!tree) {
        return nullptr;
    }
    QMenu* menu = ActionMenuRenderer::render(std::move(tree), actionsHandler(), table_);
    if (menu != nullptr) {
        // The menu deletes itself once closed, so callers neither delete it nor keep the pointer
        // beyond that.
        menu->setAttribute(Qt::WA_DeleteOnClose);
    }
    return menu;
}

QMenu* ItemsTableCoordinator::menuForClickedRow(int row) {
    if (!table_ || tableModel_->itemAt(row) == nullptr) {
        return nullptr;
    }
    const auto rows = selectedRows();
    // A click inside the selection keeps all of it, a click outside selects that row alone. With
    // rows 2, 3 and 4 selected, clicking 3 gives a menu for three items and clicking 7 a menu for
    // one.
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
        selectExactlyRows({row});
        // Published before going on, because selectedItems() below reads the manager's IDs and not
        // the table's rows.
        publishTableSelection();
    }
    const auto items = selectedItems();
    if (items.empty()) {
        return nullptr;
    }
    return buildMenu(items);
}

// Opens the menu without a click, so its place comes from the table: the middle of the first
// selected row, mapped from the viewport to the screen.
void ItemsTableCoordinator::showContextMenuForSelection() {
    if (!table_) {
        return;
    }
    const auto rows = selectedRows();
    if (rows.empty()) {
        return;
    }
    const auto items = selectedItems();
    if (items.empty()) {
        return;
    }
    QMenu* menu = buildMenu(items);
    if (menu == nullptr) {
        return;
    }
    const QRect rect = table_->visualRect(tableModel_->index(rows.front()));
    services_.popUpMenu(menu, table_->viewport()->mapToGlobal(rect.center()));
}

// ---- Copy ----

QList<QUrl> ItemsTableCoordinator::selectedFileURLs() const {
    QList<QUrl> urls;
    for (FileItem* item : selectedItems()) {
        // Web pages and items without a path have no file to offer and are left out.
        if (!item->isURLItem() && !item->fullpath().isEmpty()) {
            urls << platform::fileURL(item->fullpath());
        }
    }
    return urls;
}

QList<QUrl> ItemsTableCoordinator::selectedOpenURLs() const {
    QList<QUrl> urls;
    for (FileItem* item : selectedItems()) {
        const QUrl url = item->openURL();
        // Web pages are not excluded here: any item with a usable open URL counts.
        if (url.isValid() && !url.isEmpty()) {
            urls << url;
        }
    }
    return urls;
}

QStringList ItemsTableCoordinator::selectedCopyTexts() const {
    QStringList texts;
    for (FileItem* item : selectedItems()) {
        if (auto text = copyText(item)) {
            texts << *text;
        }
    }
    return texts;
}

// Tries the sources in turn and returns the first that is not blank. A web page offers its source
// address, then its open URL; after that, as for any other item, come the display name, the last
// part of the open URL and finally the whole URL. A file named " Report " gives "Report". No value
// comes back only when there is neither a name nor a usable URL.
std::optional<QString> ItemsTableCoordinator::copyText(FileItem* item) {
    if (item == nullptr) {
        return std::nullopt;
    }
    const QUrl openURL = item->openURL();
    const bool hasOpenURL = openURL.isValid() && !openURL.isEmpty();
    if (item->isURLItem()) {
        const QString address = trimmed(item->sourceURL());
        if (!address.isEmpty()) {
            return address;
        }
        if (hasOpenURL) {
            const QString absolute = trimmed(openURL.toString());
            if (!absolute.isEmpty()) {
                return absolute;
            }
        }
    }
    const QString name = trimmed(item->displayName());
    if (!name.isEmpty()) {
        return name;
    }
    if (hasOpenURL) {
        // fileName() is empty when the URL's path ends in a slash; the whole URL is used then.
        const QString last = trimmed(openURL.fileName());
        if (!last.isEmpty()) {
            return last;
        }
        return openURL.toString();
    }
    return std::nullopt;
}

// ---- preview panel ----

int ItemsTableCoordinator::numberOfPreviewItems() const {
    return static_cast<int>(selectedRows().size());
}

// The index counts within the selected rows, not the table's: with rows 3, 7 and 9 selected, index
// 1 is row 7. An index out of range or an item that cannot be previewed gives no value.
std::optional<QBQLPreviewItem> ItemsTableCoordinator::previewItemAtIndex(int index) const {
    const auto rows = selectedRows();
    if (!table_ || index < 0 || static_cast<size_t>(index) >= rows.size()) {
        return std::nullopt;
    }
    FileItem* item = tableModel_->itemAt(rows[static_cast<size_t>(index)]);
    if (item == nullptr) {
        return std::nullopt;
    }
    const QString title = item->filename();
    if (!item->isURLItem()) {
        // The object ID goes along as the source object; sourceFrameOnScreenForPreviewItem reads
        // it back to find the row.
        return QBQLPreviewItem(item->fullpath(), title, std::any(managedID(item)));
    }
    const QString address = item->sourceURL();
    // Strict parsing rejects a malformed address instead of repairing it. The scheme is checked as
    // well, because an address without one still parses as a valid relative URL.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return QBQLPreviewItem(url, title, std::any(managedID(item)));
}

QRect ItemsTableCoordinator::sourceFrameOnScreenForPreviewItem(const QBQLPreviewItem& item) const {
    // The pointer form of any_cast gives null for another type instead of throwing. The stored
    // type has to be exactly ManagedObjectID, as previewItemAtIndex puts it in.
    const auto* id = std::any_cast<ManagedObjectID>(&item.sourceObject());
    if (id == nullptr || !table_) {
        return {};
    }
    const auto& items = cachedItems();
    for (size_t i = 0; i < items.size(); ++i) {
        if (managedID(items[i]) == *id) {
            // Searched by ID, since the item may have changed rows after the preview was made. The
            // rectangle is in viewport coordinates and is mapped to the screen below; an item no
            // longer in the list gives an empty one.
            const QRect rect = table_->visualRect(tableModel_->index(static_cast<int>(i)));
            if (!table_->window()) {
                return {};
            }
            return QRect(table_->viewport()->mapToGlobal(rect.topLeft()), rect.size());
        }
    }
    return {};
}

// Lets the arrow and other keys work on the table while the panel has the keyboard, by passing key
// presses on to the table's own handler. Other events, such as key releases, are not taken.
bool ItemsTableCoordinator::handlePreviewPanelKeyEvent(QKeyEvent* event) {
    if (event == nullptr || event->type() != QEvent::KeyPress) {
        return false;
    }
    if (table_) {
        table_->setFocus(Qt::OtherFocusReason);
        table_->handleKeyDown(event);
    }
    // Also without a table the key is taken.
    return true;
}

}  // namespace quenbrook
