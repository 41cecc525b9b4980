#pragma once

#include "sidebar/FilterMenuItems.h"

#include <vector>

class QMenu;

namespace quenbrook {

// Fills a menu with filter menu entries. Qt menus have no destructive style: the entry keeps its role
// as the action's "role" property ("destructive").
void populateFilterMenu(QMenu* menu, const std::vector<FilterMenuItems::Entry>& entries);

}  // namespace quenbrook
