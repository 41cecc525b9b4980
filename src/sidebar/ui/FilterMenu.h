#pragma once

#include "sidebar/FilterMenuItems.h"

#include <QMenu>

#include <vector>

class QStyleOptionMenuItem;

namespace quenbrook {

// Fills a menu with filter menu entries. Qt menus have no destructive style: the entry keeps its role
// as the action's "role" property ("destructive"), which a FilterContextMenu draws.
void populateFilterMenu(QMenu* menu, const std::vector<FilterMenuItems::Entry>& entries);

// A menu that draws its destructive entries (role "destructive") in red while they can be chosen.
class FilterContextMenu : public QMenu {
  public:
    using QMenu::QMenu;

    // The colour of a destructive entry's text on this menu's background.
    QColor destructiveColor() const;

  protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}  // namespace quenbrook
