#pragma once

namespace quenbrook {

// Registers the file tracking settings window and the URL tracking options window with the main
// window's secondary-window presenter, so its actions (the product menu, the notifications) open them.
void registerTrackingSettingsWindows();

}  // namespace quenbrook
