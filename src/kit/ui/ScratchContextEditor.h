#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace quenbrook {

namespace platform {
class ManagedObject;
class ManagedObjectContext;
struct Error;
struct Notification;
struct ObjectsDidChange;
}  // namespace platform

// The life cycle shared by the windows that edit stored rows in a scratch child of the UI context and
// apply the edits by saving it (the file tracking settings, the URL tracking options, the rule editor):
// - the scratch context takes in what the UI context saves meanwhile, and its changes reach the owner;
// - edits pending mark the window as modified;
// - closing the window first commits what an open field still holds; with edits pending it starts an
//   apply instead and stays (unless that apply ended at once with nothing left pending); a close while
//   a save runs is refused; the save's end may close it for real; a failed save keeps the window and
//   its edits;
// - an apply that ends after the window went on to another scratch context leaves that one alone.
// The owner starts the save itself and hands it the handlers made here. Main thread.
class ScratchContextEditor {
  public:
    struct Owner {
        // Starts an apply; `closing` when a close of the window asked for it.
        std::function<void(bool closing)> apply;
        // Commits what an open field or cell still holds; the owner marks that edit pending at once.
        std::function<void()> commitOpenEdits;
        // The scratch context changed: an edit made in it, or a save of the UI context merged into it.
        std::function<void(const platform::Notification&)> contextChanged;
        // Logged when a save of the UI context is merged into the scratch context.
        QString mergeLogText;
    };

    explicit ScratchContextEditor(Owner owner);
    ~ScratchContextEditor();
    ScratchContextEditor(const ScratchContextEditor&) = delete;
    ScratchContextEditor& operator=(const ScratchContextEditor&) = delete;

    // The window, made here: its closes ask windowShouldClose, and `willClose` runs once one goes ahead.
    std::unique_ptr<QWidget> makeWindow(std::function<void()> willClose);
    // Or the owner's own window, whose close event asks windowShouldClose itself.
    void setWindow(QWidget* window);
    QWidget* window() const { return window_; }

    // Shows the window: a hidden one first runs `beforeShowingHidden` (it starts afresh there); a shown
    // or minimised one keeps its edits. Either way it comes forward, un-minimised and active.
    void show(const std::function<void()>& beforeShowingHidden);
    // When the program becomes active, a shown window comes forward through `orderFront`, unless another
    // window has just been activated: raised over it, it would hide it.
    void bringForwardOnActivation(std::function<void(QWidget*)> orderFront);

    const std::shared_ptr<platform::ManagedObjectContext>& context() const { return context_; }
    // Edits `context` from now on (none when null): the saves of `parent` are merged into it and its
    // changes reach the owner. An apply still under way no longer holds the window; nothing is pending.
    void setContext(std::shared_ptr<platform::ManagedObjectContext> context,
                    const std::shared_ptr<platform::ManagedObjectContext>& parent);
    // No more merges into the scratch context (a closed window starts from a new one when shown again).
    void stopMerging();
    // Whether the change holds an edit of a row that `isRow` takes: a merged save is none.
    static bool editsRows(const platform::ObjectsDidChange& changes,
                          const std::function<bool(platform::ManagedObject*)>& isRow);

    bool pendingChanges() const { return pendingChanges_; }
    void setPendingChanges(bool pending);

    bool applying() const { return applying_; }
    // Whether the running save was started by a close of the window.
    bool closeAfterApply() const { return closeAfterApply_; }
    // Notes that a save starts; it ends with one of the handlers below, which do nothing once the editor
    // is gone. `then(current)` runs after the save reached the store: `current` while the window still
    // edits the context that was saved. `tell` shows the failure; the window and its edits stay.
    void beginApply(bool closing);
    std::function<void()> savedHandler(std::function<void(bool current)> then);
    std::function<void(const platform::Error&)> failedHandler(
        std::function<void(const platform::Error&)> tell);
    // After a save: nothing is pending, and the window closes for real.
    void finishApply();
    // Closes the window for real (after an apply, or with nothing pending).
    void closeNow();
    bool windowShouldClose();

  private:
    class Window;

    Owner owner_;
    QWidget* window_ = nullptr;
    std::shared_ptr<platform::ManagedObjectContext> context_;
    platform::ObserverToken mergeObserver_;
    platform::ObserverToken changeObserver_;
    platform::ObserverToken activationObserver_;
    // Counts the scratch contexts installed: a save's end checks it is still the window's.
    quint64 session_ = 0;
    bool pendingChanges_ = false;
    bool applying_ = false;
    bool closeAfterApply_ = false;
    bool closingForReal_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
