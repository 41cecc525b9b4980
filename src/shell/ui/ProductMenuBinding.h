#pragma once

#include <memory>

namespace quenbrook {

class MessageBoxPresenter;
class QBAppDelegate;

// Registers what the product menu calls: the application delegate's actions, analytics, the data and
// log folders, the main window, its secondary windows and the pages on the product web site. The
// delegate must outlive the program's windows (it lives in main until the event loop has ended).
void installProductMenuServices(QBAppDelegate& delegate, std::shared_ptr<MessageBoxPresenter> messageBoxes);

}  // namespace quenbrook
