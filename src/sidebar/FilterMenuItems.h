#pragma once

#include "filters/FilterActions.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quenbrook {

class Filter;

// The filter commands of the controls bar's filter menu (for the selected filter) and of a sidebar
// tile's context menu (for that filter). The entries call the window's `FilterActions`; without them
// every entry is still shown with the same enabled state and does nothing.
class FilterMenuItems {
  public:
    enum class Placement { controlsBar, sidebarRow };
    enum class Role { none, destructive, separator };

    struct Entry {
        QString title;
        Role role = Role::none;
        bool enabled = true;
        std::function<void()> action;
    };

    // `anchor` answers the widget behind the filter's sidebar tile, or null (then the popover opens in
    // the middle of the window).
    static std::vector<Entry> entries(Filter* filter, Placement placement,
                                      const std::optional<FilterActions>& actions,
                                      std::function<QWidget*(Filter*)> anchor);
};

}  // namespace quenbrook
