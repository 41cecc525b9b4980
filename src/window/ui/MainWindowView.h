#pragma once

#include "items/MainWindowFocusRouter.h"

#include <QWidget>

namespace quenbrook {

class ItemsManagerWrapper;

// The main window's content: toolbar with the search field, the filter sidebar, the items list and
// the favorites column, and the window's key handling and focus state.
class MainWindowView : public QWidget {
    Q_OBJECT

  public:
    explicit MainWindowView(ItemsManagerWrapper* itemsManager, QWidget* parent = nullptr);
    ~MainWindowView() override;

    MainWindowFocusRouter& focusRouter() { return focusRouter_; }

  private:
    MainWindowFocusRouter focusRouter_;
};

}  // namespace quenbrook
