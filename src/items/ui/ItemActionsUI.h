#pragma once

namespace quenbrook {

// Registers the widget side of the item actions at start-up: a rename reaches the focused widget, or
// its nearest ancestor, that has a `renameSelection()` slot.
void installItemActionsUI();

}  // namespace quenbrook
