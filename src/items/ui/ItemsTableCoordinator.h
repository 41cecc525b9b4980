#pragma once

#include "items/ItemsManagerWrapper.h"
#include "items/ItemsTableKeyBindings.h"
#include "items/MainWindowFocusRouter.h"
#include "items/PreviewPanel.h"
#include "platform/foundation/ObserverToken.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMimeData;

namespace quenbrook {

class ActionMenu;
class FileItem;
class ItemRowDelegate;
class ItemsManagerWrapper;
class ItemsTableModel;
class ItemsTableView;
class QBItemActionsHandler;

// The one object behind the items table: serves its rows from a snapshot of the list model, keeps the
// table's selection and the model's in step both ways, and carries out what the keys, a double
// click, a drag, a drop and the context menu ask for. It is also the preview panel's data source
// while the table controls the panel. Main thread only.
class ItemsTableCoordinator : public QObject,
                              public ItemsTableFocusTarget,
                              public ItemsTableKeyBindings::Actions,
                              public PreviewPanelDataSource {
    Q_OBJECT

  public:
    // What the coordinator does outside itself; empty members take the program's own.
    struct Services {
        std::function<bool(FileItem* item, bool directly)> openItem;
        std::function<void(const QList<QUrl>& urls)> revealURLs;
        // Trashes the files and removes from the list the items whose files went; web pages only leave
        // the list.
        std::function<void(const QStringList& filePaths, const QStringList& webPagePaths)> moveFilesToTrash;
        // Deletes every item inside the folder from the UI context.
        std::function<void(const QString& folder)> removeFilesInsideFolder;
        // Whether at least one path may be tracked (stopping at the first); none when the tracking rules
        // cannot be read.
        std::function<std::optional<bool>(const QStringList& paths)> testDroppedPaths;
        std::function<void(const QStringList& paths)> addPaths;
        std::function<std::shared_ptr<ActionMenu>(const std::vector<FileItem*>& items)> menuForItems;
        // Shows a built menu without waiting for it.
        std::function<void(QMenu* menu, const QPoint& globalPos)> popUpMenu;
        std::function<void()> beep;
        std::function<std::shared_ptr<PreviewPanel>()> previewPanel;
        // Asks the row's delegate to start its rename (the row is in view).
        std::function<void(ItemsTableView* table, const QModelIndex& index)> requestRowRename;
    };
    static void fillDefaults(Services& services);

    ItemsTableCoordinator(ItemsManagerWrapper* itemsManager, bool extendedMode,
                          MainWindowFocusRouter* focusRouter, std::function<void(FileItem*)> onDoubleClick,
                          Services services = {}, QObject* parent = nullptr);
    ~ItemsTableCoordinator() override;

    // ---- what the host hands over ----
    void setItemsManager(ItemsManagerWrapper* itemsManager) { itemsManager_ = itemsManager; }
    ItemsManagerWrapper* itemsManager() const { return itemsManager_; }
    void setExtendedMode(bool extended) { extendedMode_ = extended; }
    bool isExtendedMode() const { return extendedMode_; }
    void setFocusRouter(MainWindowFocusRouter* router) { focusRouter_ = router; }
    MainWindowFocusRouter* focusRouter() const { return focusRouter_; }
    void setOnDoubleClick(std::function<void(FileItem*)> onDoubleClick) {
        onDoubleClick_ = std::move(onDoubleClick);
    }
    // The table served; the coordinator watches its selection.
    void setTableView(ItemsTableView* table);
    ItemsTableView* tableView() const;

    ItemsTableModel* tableModel() const { return tableModel_; }
    const std::vector<FileItem*>& cachedItems() const;
    qint64 cachedItemsVersion() const { return cachedItemsVersion_; }
    // Replaces the rows (a reload of the table).
    void setCachedItems(ItemsListSource::ItemList items, qint64 version);

    // ---- selection ----
    std::vector<FileItem*> selectedItems() const;
    void publishTableSelection();
    void syncSelectionFromModel();

    // ---- focus target ----
    void focusItemsTable(bool selectLast) override;
    void renameItem(FileItem* item) override;
    void scrollFirstSelectedRowToVisible() override;

    // ---- key actions ----
    bool performKeyBindingAction(ItemsTableKeyBindings::Action action) override;
    bool openSelectedItems();
    void openSelectedItemsDirectly();
    void revealSelectedItems();
    void renameSelectedItem();
    void removeSelectedItemsFromList();
    void removeFolderContentsOfSelectedItems();
    void moveSelectedItemsToTrash();
    bool toggleQuickLook();
    // Runs the removal step and selects the item after the first selected one (or before it).
    void removeSelectionAndSelectNext(const std::function<void()>& removalStep);
    void deleteItemsFromList();

    void tableViewDoubleClick(int row, Qt::KeyboardModifiers modifiers);

    // ---- drag and drop ----
    // The drag image size: 22, or 42 in extended mode.
    int dragImageSize() const { return extendedMode_ ? 42 : 22; }
    // One pixmap piling the rows' icons; null when no row has one.
    QPixmap dragPixmapForRows(const std::vector<int>& rows) const;
    static QStringList droppedFilePaths(const QMimeData* data);
    // Whether a drop of `data` may add something; `fromThisTable` refuses the table's own rows.
    bool validateDroppedPaths(const QMimeData* data, bool fromThisTable);
    bool acceptDrop(const QMimeData* data, bool fromThisTable);
    const QStringList& lastDropValidationPaths() const { return lastDropValidationPaths_; }
    bool lastDropValidationResult() const { return lastDropValidationResult_; }

    // ---- menus ----
    // The menu for a secondary click on `row` (selects it first when it is not selected); null for
    // none. The caller shows it.
    QMenu* menuForClickedRow(int row);
    void showContextMenuForSelection();

    // ---- Copy ----
    QList<QUrl> selectedFileURLs() const;
    QList<QUrl> selectedOpenURLs() const;
    QStringList selectedCopyTexts() const;
    static std::optional<QString> copyText(FileItem* item);

    // ---- preview panel ----
    int numberOfPreviewItems() const override;
    std::optional<QBQLPreviewItem> previewItemAtIndex(int index) const override;
    QRect sourceFrameOnScreenForPreviewItem(const QBQLPreviewItem& item) const override;
    bool handlePreviewPanelKeyEvent(QKeyEvent* event) override;

  private:
    void observeRenaming();
    void sendRenameRequest(FileItem* item);
    bool requestRenameOfRow(int row);
    QMenu* buildMenu(const std::vector<FileItem*>& items);
    std::vector<int> selectedRows() const;
    void selectExactlyRows(const std::vector<int>& rows);
    std::shared_ptr<QBItemActionsHandler> actionsHandler();

    QPointer<ItemsManagerWrapper> itemsManager_;
    bool extendedMode_;
    MainWindowFocusRouter* focusRouter_;
    std::function<void(FileItem*)> onDoubleClick_;
    Services services_;
    QPointer<ItemsTableView> table_;
    ItemsTableModel* tableModel_;
    qint64 cachedItemsVersion_ = 0;
    QStringList lastDropValidationPaths_;
    bool lastDropValidationResult_ = false;
    bool isUpdatingSelection_ = false;
    std::shared_ptr<QBItemActionsHandler> actionsHandler_;
    platform::ObserverToken indexSettingsObserver_;
    QMetaObject::Connection selectionConnection_;
};

}  // namespace quenbrook
