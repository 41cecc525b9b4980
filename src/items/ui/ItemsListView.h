#pragma once

#include <QWidget>

#include <functional>

namespace quenbrook {

class ItemsManagerWrapper;
class MainWindowFocusRouter;

// The items list of the main window: the items table while the list has items, the "No Items"
// placeholder while it has none.
class ItemsListView : public QWidget {
    Q_OBJECT

  public:
    // `onFocus` runs after every mouse press in the table.
    ItemsListView(ItemsManagerWrapper* itemsManager, MainWindowFocusRouter* focusRouter,
                  std::function<void()> onFocus, QWidget* parent = nullptr);
    ~ItemsListView() override;
};

}  // namespace quenbrook
