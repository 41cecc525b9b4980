#pragma once

#include <optional>
#include <string_view>

namespace quenbrook {

// The three panels of the main window that take the keyboard focus. The window holds an optional
// one: none while the focus is elsewhere (the search field, another window's widgets).
enum class FocusedPanel { sidebar, main, favorites };

constexpr std::string_view focusedPanelName(std::optional<FocusedPanel> panel) {
    if (!panel) {
        return "none";
    }
    switch (*panel) {
        case FocusedPanel::sidebar:
            return "sidebar";
        case FocusedPanel::main:
            return "main";
        case FocusedPanel::favorites:
            return "favorites";
    }
    return "none";
}

}  // namespace quenbrook
