#pragma once

namespace quenbrook {

// A dynamic Boolean property on a top-level widget: set, the window never counts as an ordinary window
// when the main window's level is decided (the popover host, alerts).
inline constexpr const char* kLeavesLevelToRuleProperty = "quenbrookLeavesLevelToRule";

}  // namespace quenbrook
