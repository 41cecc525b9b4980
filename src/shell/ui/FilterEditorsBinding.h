#pragma once

namespace quenbrook {

// Makes the main window's "Edit Filter…" and "New Filter…" open the rule editor, and its name-and-icon
// requests show the name-and-icon editor in the popover. Once at start-up, on the main thread.
void bindFilterEditors();

}  // namespace quenbrook
