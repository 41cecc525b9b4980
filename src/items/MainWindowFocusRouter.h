#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace quenbrook {

class FileItem;

// What the focus router and the favorites panel ask of the items table.
// In the program: ItemsTableCoordinator (items/ui/ItemsTableCoordinator.h).
class ItemsTableFocusTarget {
  public:
    virtual ~ItemsTableFocusTarget() = default;
    // Gives the table the keyboard focus; with nothing selected selects the first (or last) row and
    // publishes it; scrolls the selection into view.
    virtual void focusItemsTable(bool selectLast) = 0;
    // Starts the inline rename of `item` from outside the table; beeps when the table does not list it
    // or a rename is running.
    virtual void renameItem(FileItem* item) = 0;
    // Scrolls the first selected row into view; nothing when no row is selected or the table is gone.
    virtual void scrollFirstSelectedRowToVisible() {}
};

// The favorites panel's key actions, lent to the items table while the panel has the focus.
struct FavoritesKeyActions {
    std::function<void()> reveal;
    std::function<void()> openDirectly;
    std::function<void()> rename;
};

// The main window's shared focus targets: the views hand each other the items table and the search
// field here, and the favorites panel lends its key actions to the table. Its fields are written and
// read directly on the main thread; the two references clear themselves when their objects go away.
// It lives with the items table, the lowest layer that uses it; the favorites panel and the window's
// views above reach it from there.
class MainWindowFocusRouter {
  public:
    ItemsTableFocusTarget* itemsTable() const { return itemsTableObject_ ? itemsTable_ : nullptr; }
    // `owner` is the QObject whose destruction ends the registration (the coordinator itself).
    void setItemsTable(ItemsTableFocusTarget* target, QObject* owner) {
        itemsTable_ = target;
        itemsTableObject_ = owner;
    }

    QPointer<QWidget> searchField;
    std::optional<FavoritesKeyActions> favoritesKeyActions;

  private:
    ItemsTableFocusTarget* itemsTable_ = nullptr;
    QPointer<QObject> itemsTableObject_;
};

}  // namespace quenbrook
