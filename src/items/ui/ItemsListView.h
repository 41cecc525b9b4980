#pragma once

#include "items/ItemsManagerWrapper.h"
#include "items/ui/ItemsTableCoordinator.h"
#include "platform/foundation/ObserverToken.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace quenbrook {

class FileItem;
class ItemRowDelegate;
class ItemsManagerWrapper;
class ItemsTableCoordinator;
class HookmarkRowChecker;
class ItemsTableView;
class MainWindowFocusRouter;
class NoItemsView;

// The items list of the main window: the items table while the list has items, the "No Items"
// placeholder once a fetch found none, and an empty page before the first fetch has answered (nothing
// is known about the items then). After published changes of the list model it brings the table up
// to date once per pass of the event loop: rows (only when the items or their version changed, or
// the row mode), selection, and the first focus of the window.
class ItemsListView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kExtendedRowHeight = 44;
    static constexpr int kCompactRowHeight = 24;

    // `onFocus` runs after every mouse press in the table.
    ItemsListView(ItemsManagerWrapper* itemsManager, MainWindowFocusRouter* focusRouter,
                  std::function<void()> onFocus, QWidget* parent = nullptr);
    ~ItemsListView() override;

    // Opens a double-clicked item; by default through the items' open action, not directly.
    void setOnDoubleClick(std::function<void(FileItem*)> onDoubleClick);

    // What the coordinators built from now on do outside themselves (tests); the program's own by
    // default.
    void setCoordinatorServices(ItemsTableCoordinator::Services services) {
        coordinatorServices_ = std::move(services);
    }

    // The table and its parts while the list has items, else null.
    ItemsTableView* tableView() const;
    ItemsTableCoordinator* coordinator() const;
    ItemRowDelegate* rowDelegate() const;
    NoItemsView* placeholder() const { return placeholder_; }
    // The empty page shown until the list model's first result.
    QWidget* pendingPage() const { return pending_; }
    bool isExtendedMode() const;
    // Reloads of the table so far (tests and benchmarks).
    int reloadCount() const { return reloadCount_; }
    // Runs the pending update now (tests and benchmarks); otherwise it runs on the next pass.
    void updateNow();

  Q_SIGNALS:
    // A row was first painted in view, or went out of view: what checks rows for links listens here.
    void rowAppeared(FileItem* item);
    void rowWentAway(FileItem* item);

  private:
    void scheduleUpdate();
    void update();
    void buildTable();
    void discardTable();

    QPointer<ItemsManagerWrapper> itemsManager_;
    MainWindowFocusRouter* focusRouter_;
    std::function<void()> onFocus_;
    std::function<void(FileItem*)> onDoubleClick_;
    QStackedLayout* stack_;
    QWidget* pending_;
    NoItemsView* placeholder_;
    QPointer<ItemsTableView> table_;
    QPointer<ItemsTableCoordinator> coordinator_;
    QPointer<ItemRowDelegate> delegate_;
    // Asks for the Hookmark links of the rows in view.
    HookmarkRowChecker* hookChecker_ = nullptr;
    bool updateQueued_ = false;
    int reloadCount_ = 0;
    platform::ObserverToken rowModeObserver_;
    ItemsTableCoordinator::Services coordinatorServices_;
};

}  // namespace quenbrook
