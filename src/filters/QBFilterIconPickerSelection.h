#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace quenbrook {

// The selection both icon pickers show: the picked symbol name and the picked emoji (tone included),
// independent of each other, plus the recording of an emoji use that waits until the editor has
// applied the emoji. Setters notify only on a change. Main thread only.
class QBFilterIconPickerSelection : public QObject {
    Q_OBJECT

  public:
    explicit QBFilterIconPickerSelection(QObject* parent = nullptr);

    QString symbolName() const { return symbolName_; }
    void setSymbolName(const QString& symbolName);
    QString emoji() const { return emoji_; }
    void setEmoji(const QString& emoji);

    // Records one use of the emoji picked last; empty when nothing is pending.
    const std::function<void()>& pendingEmojiUsageCommit() const { return pendingEmojiUsageCommit_; }
    // Replaces (without running) whatever was pending.
    void setPendingEmojiUsageCommit(std::function<void()> commit);

  Q_SIGNALS:
    void symbolNameChanged(const QString& symbolName);
    void emojiChanged(const QString& emoji);

  private:
    QString symbolName_;
    QString emoji_;
    std::function<void()> pendingEmojiUsageCommit_;
};

}  // namespace quenbrook
