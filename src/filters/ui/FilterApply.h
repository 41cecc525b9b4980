#pragma once

#include <QLatin1StringView>

class QWidget;

namespace quenbrook {

class Filter;
class ScratchContextEditor;
class ZMDataModel;

// Applying the rule editor's edits: its scratch context, which holds `filter`, is saved to the store.
// After the save the sidebar reloads (selecting the filter when it was made in this edit) and, the
// filter's items matched again, the items list refreshes; the window then closes unless it went on to
// another filter meanwhile. A failed save is told in a box over `window`; the window and its edits
// stay. With no filter left to save only the sidebar reloads. Main thread.
class FilterApply {
  public:
    // In the user info of the sidebar's reload: the new filter's object ID.
    static constexpr QLatin1StringView kSelectFilterIDKey{"ReloadFiltersSidebarSelectFilterIDKey"};

    // `closing` when a close of the window asked for it; `window` is the sender of the reload.
    static void start(ScratchContextEditor& editor, ZMDataModel* model, Filter* filter, QWidget* window,
                      bool closing);
};

}  // namespace quenbrook
