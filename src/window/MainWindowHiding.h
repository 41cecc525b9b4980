#pragma once

namespace quenbrook {

// Puts the main window away from its own keys (Escape): hides the window through the registered
// controller, with the fade when "Fade out" is on at this moment, then hides the whole program.
// Without a controller (headless runs) it only logs.
void hideMainWindowAndApplication();

}  // namespace quenbrook
