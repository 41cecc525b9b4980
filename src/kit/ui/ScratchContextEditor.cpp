/*
 * Runs an editor window over a scratch context whose edits are applied or dropped as a whole. The
 * owner supplies the callbacks, while this class tracks whether edits are pending, whether a save
 * is running and which context session it belongs to. Closing with pending edits asks the owner to
 * apply them and normally waits; the save's handlers then report back, and finishApply closes the
 * window. Callbacks hold the editor's alive_ token weakly and do nothing once it has expired.
 */
#include "kit/ui/ScratchContextEditor.h"

#include "kit/ApplicationActivation.h"
#include "kit/logging/Log.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreNotifications.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <algorithm>

namespace quenbrook {

// Lets the editor decide on every close event and calls willClose_ only for a close that goes
// ahead. The editor is used unchecked, so it must outlive the window's last close.
class ScratchContextEditor::Window : public QWidget {
  public:
    Window(ScratchContextEditor* editor, std::function<void()> willClose)
        : editor_(editor), willClose_(std::move(willClose)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (!editor_->windowShouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        if (willClose_)
            willClose_();
    }

  private:
    ScratchContextEditor* editor_;
    std::function<void()> willClose_;
};

ScratchContextEditor::ScratchContextEditor(Owner owner) : owner_(std::move(owner)) {}

ScratchContextEditor::~ScratchContextEditor() {
    *alive_ = false;
}

std::unique_ptr<QWidget> ScratchContextEditor::makeWindow(std::function<void()> willClose) {
    auto window = std::make_unique<Window>(this, std::move(willClose));
    window_ = window.get();
    return window;
}

void ScratchContextEditor::setWindow(QWidget* window) {
    window_ = window;
}

// The window must have been made or set before. The hook runs only for a hidden window, so it can
// prepare fresh content without touching edits on show.
void ScratchContextEditor::show(const std::function<void()>& beforeShowingHidden) {
    if (!window_->isVisible() && beforeShowingHidden)
        beforeShowingHidden();
    // A minimised window is still "visible": it keeps its edits and comes back un-minimised.
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void ScratchContextEditor::bringForwardOnActivation(std::function<void(QWidget*)> orderFront) {
    activationObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(kApplicationDidBecomeActiveNotification), nullptr, nullptr,
        [this, alive = std::weak_ptr<bool>(alive_),
         orderFront = std::move(orderFront)](const platform::Notification&) {
            if (!alive.lock() || !window_ || !window_->isVisible() || window_->isMinimized())
                return;
            QWidget* active = QApplication::activeWindow();
            // Another active window of the program keeps its place in front; with none active, or
            // this one, the window is brought forward.
            if (active && active != window_)
                return;
            orderFront(window_);
        });
}

// Starts a new session on the given context, with nothing pending. A null parent means no merging,
// and a null context leaves the editor without observers.
void ScratchContextEditor::setContext(std::shared_ptr<platform::ManagedObjectContext> context,
                                      const std::shared_ptr<platform::ManagedObjectContext>& parent) {
    // The observers were registered with raw context pointers, so they go before the assignment
    // below can release the old context.
    mergeObserver_.remove();
    changeObserver_.remove();
    context_ = std::move(context);
    // A save still on its way belongs to the context just replaced.
    ++session_;
    applying_ = false;
    closeAfterApply_ = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    if (context_ && parent) {
        // Held weakly, so the observer does not keep a replaced scratch context alive.
        std::weak_ptr<platform::ManagedObjectContext> weakContext = context_;
        // The UI context saves on the main queue, which is the scratch context's queue too.
        mergeObserver_ = center.addObserver(
            QString(platform::kContextDidSaveNotification), parent.get(), nullptr,
            [weakContext, text = owner_.mergeLogText](const platform::Notification& notification) {
                if (const auto scratch = weakContext.lock()) {
                    QB_LOG_DEBUG(text);
                    scratch->mergeChangesFromContextDidSave(notification);
                }
            });
    }
    if (context_) {
        changeObserver_ = center.addObserver(
            QString(platform::kObjectsDidChangeNotification), context_.get(), nullptr,
            [this, alive = std::weak_ptr<bool>(alive_)](const platform::Notification& notification) {
                if (alive.lock() && owner_.contextChanged)
                    owner_.contextChanged(notification);
            });
    }
    setPendingChanges(false);
}

void ScratchContextEditor::stopMerging() {
    mergeObserver_.remove();
}

// With A and B updated and A also refreshed, only B can count as an edit, and only if isRow
// accepts it.
bool ScratchContextEditor::editsRows(const platform::ObjectsDidChange& changes,
                                     const std::function<bool(platform::ManagedObject*)>& isRow) {
    for (platform::ManagedObject* object : changes.updated) {
        // A merged save lists its objects as refreshed too: that is no edit of the window's.
        if (isRow(object) &&
            std::find(changes.refreshed.begin(), changes.refreshed.end(), object) == changes.refreshed.end())
            return true;
    }
    return false;
}

void ScratchContextEditor::setPendingChanges(bool pending) {
    pendingChanges_ = pending;
    // Qt shows the modified mark where the window title has its "[*]" placeholder. The window may
    // still be missing, as setContext also comes through here.
    if (window_)
        window_->setWindowModified(pending);
}

// Call it before the save starts: from then on windowShouldClose refuses to close until a handler
// of the same session clears applying_.
void ScratchContextEditor::beginApply(bool closing) {
    closeAfterApply_ = closing;
    applying_ = true;
}

// Remembers the session at the time of this call, so make the handler when the save starts. If
// setContext moves the session from 3 to 4 meanwhile, the handler leaves the new session's flags
// alone and still calls `then`, with false.
std::function<void()> ScratchContextEditor::savedHandler(std::function<void(bool current)> then) {
    return [this, alive = std::weak_ptr<bool>(alive_), session = session_, then = std::move(then)] {
        if (!alive.lock())
            return;
        const bool current = session == session_;
        if (current)
            applying_ = false;
        then(current);
    };
}

std::function<void(const platform::Error&)> ScratchContextEditor::failedHandler(
    std::function<void(const platform::Error&)> tell) {
    return [this, alive = std::weak_ptr<bool>(alive_), session = session_,
            tell = std::move(tell)](const platform::Error& error) {
        if (!alive.lock())
            return;
        // Only the current session's flags are reset, but the owner is told of the error in either
        // case.
        if (session == session_) {
            applying_ = false;
            closeAfterApply_ = false;
        }
        // The edits stay, and so does the window: closing now would lose them.
        tell(error);
    };
}

void ScratchContextEditor::finishApply() {
    setPendingChanges(false);
    closeNow();
}

// Closes without asking for another apply. The close event is handled inside close(), so the flag
// is needed only around that call; the editor must survive willClose_, because the flag is reset
// afterwards.
void ScratchContextEditor::closeNow() {
    closeAfterApply_ = false;
    closingForReal_ = true;
    window_->close();
    closingForReal_ = false;
}

// Answers whether a close may go ahead now. Open fields are committed first, since that can itself
// make changes pending, and this happens even for a close from closeNow.
bool ScratchContextEditor::windowShouldClose() {
    // What a field still holds is an edit too: it is saved with the others, never lost with the window.
    if (owner_.commitOpenEdits)
        owner_.commitOpenEdits();
    if (closingForReal_)
        return true;
    // A second close request during a save is refused and does not start another apply.
    if (applying_)
        return false;
    if (pendingChanges_) {
        // True tells the owner that the apply comes from a close. If it calls beginApply and the
        // save is still running, this close is refused and finishApply closes the window later.
        // Without an apply callback the edits stay pending and the window stays open.
        if (owner_.apply)
            owner_.apply(true);
        // An apply that ended at once with nothing left pending (nothing to save, or edits it dropped)
        // lets this close go ahead.
        return !applying_ && !pendingChanges_;
    }
    return true;
}

}  // namespace quenbrook
