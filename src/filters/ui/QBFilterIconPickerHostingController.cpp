/*
 * Creates the symbol and emoji picker views and passes their picks and confirmations on to a
 * delegate. Both kinds of view share one selection object, so the update methods change what an
 * open picker shows. An emoji pick leaves its usage record waiting in that selection until
 * commitPendingEmojiUsage is called.
 */
#include "filters/ui/QBFilterIconPickerHostingController.h"

#include "filters/QBFilterIconPickerSelection.h"
#include "filters/ui/QBEmojiPickerHostView.h"
#include "filters/ui/QBSFSymbolPickerHostView.h"

namespace quenbrook {

QBFilterIconPickerHostingController::QBFilterIconPickerHostingController(
    QBFilterIconPickerHostingControllerDelegate* delegate, QObject* parent)
    : QObject(parent), selection_(std::make_shared<QBFilterIconPickerSelection>()) {
    setDelegate(delegate);
}

QBFilterIconPickerHostingController::~QBFilterIconPickerHostingController() = default;

QBFilterIconPickerHostingControllerDelegate* QBFilterIconPickerHostingController::delegate() const {
    return liveDelegate();
}

// Keeps the delegate twice: as the interface to call and as a QObject to tell whether it still
// exists. A delegate that is not a QObject leaves the second one null and is never called.
void QBFilterIconPickerHostingController::setDelegate(QBFilterIconPickerHostingControllerDelegate* delegate) {
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

QBFilterIconPickerHostingControllerDelegate* QBFilterIconPickerHostingController::liveDelegate() const {
    // Only a delegate that is still alive is answered; one that is not a QObject cannot be watched.
    return delegateObject_ ? delegate_ : nullptr;
}

// Returns a new view without a parent, so the caller takes ownership. No initial selection is
// stored as an empty name.
QWidget* QBFilterIconPickerHostingController::symbolPickerViewWithInitialSelection(
    const std::optional<QString>& initialSelection) {
    selection_->setSymbolName(initialSelection.value_or(QString()));
    // The view can outlive this controller, so the callbacks hold a guarded pointer. They look up
    // the delegate at the time of the call, which lets a later setDelegate take effect for open
    // pickers.
    QPointer<QBFilterIconPickerHostingController> controller = this;
    return new QBSFSymbolPickerHostView(
        selection_,
        [controller](const QString& symbolName) {
            if (auto* delegate = controller ? controller->liveDelegate() : nullptr) {
                delegate->filterSFSymbolPickerDidSelectSymbolName(symbolName);
            }
        },
        [controller] {
            if (auto* delegate = controller ? controller->liveDelegate() : nullptr) {
                delegate->filterIconPickerDidConfirmSelection();
            }
        });
}

QWidget* QBFilterIconPickerHostingController::emojiPickerViewWithInitialSelection(
    const std::optional<QString>& initialSelection) {
    // Set before the view exists, so the view starts with the right emoji. The symbol name in the
    // shared selection is not touched here.
    selection_->setEmoji(initialSelection.value_or(QString()));
    QPointer<QBFilterIconPickerHostingController> controller = this;
    return new QBEmojiPickerHostView(
        selection_,
        [controller](const QString& emoji) {
            if (auto* delegate = controller ? controller->liveDelegate() : nullptr) {
                delegate->filterEmojiPickerDidSelectEmoji(emoji);
            }
        },
        [controller] {
            if (auto* delegate = controller ? controller->liveDelegate() : nullptr) {
                delegate->filterIconPickerDidConfirmSelection();
            }
        });
}

void QBFilterIconPickerHostingController::updateSFSymbolSelection(const std::optional<QString>& symbolName) {
    selection_->setSymbolName(symbolName.value_or(QString()));
}

// No value clears the emoji, and with it the highlight in an open picker. This does not call the
// delegate.
void QBFilterIconPickerHostingController::updateEmojiSelection(const std::optional<QString>& emoji) {
    selection_->setEmoji(emoji.value_or(QString()));
}

// Records the use of the last picked emoji, if one is waiting. A second call without a new pick
// does nothing.
void QBFilterIconPickerHostingController::commitPendingEmojiUsage() {
    std::function<void()> pending = selection_->pendingEmojiUsageCommit();
    // Cleared before the copy runs, so a use cannot be recorded twice and anything newly left
    // pending during the call is kept.
    selection_->setPendingEmojiUsageCommit({});
    if (pending) {
        pending();
    }
}

}  // namespace quenbrook
