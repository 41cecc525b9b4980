#pragma once

namespace quenbrook {

// Gives the filter sidebar the program's feature tips: the filters tip of the shared tip center, shown
// while tips are allowed, in a popover beside the column. Run once at start-up, before the main window
// is built.
void bindSidebarTips();

}  // namespace quenbrook
