/*
 * Holds the picked symbol and emoji and signals each real change.
 */
#include "filters/QBFilterIconPickerSelection.h"

namespace quenbrook {

QBFilterIconPickerSelection::QBFilterIconPickerSelection(QObject* parent) : QObject(parent) {}

void QBFilterIconPickerSelection::setSymbolName(const QString& symbolName) {
    if (symbolName_ == symbolName) {
        return;
    }
    // Stored before the signal, so a slot that calls the getter sees the new value.
    symbolName_ = symbolName;
    Q_EMIT symbolNameChanged(symbolName_);
}

void QBFilterIconPickerSelection::setEmoji(const QString& emoji) {
    if (emoji_ == emoji) {
        return;
    }
    emoji_ = emoji;
    Q_EMIT emojiChanged(emoji_);
}

void QBFilterIconPickerSelection::setPendingEmojiUsageCommit(std::function<void()> commit) {
    // An empty function clears what was pending.
    pendingEmojiUsageCommit_ = std::move(commit);
}

}  // namespace quenbrook
