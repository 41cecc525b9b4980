#pragma once

#include <QTextEdit>

#include <functional>

namespace quenbrook {

// A text editor used as the field editor of a control: it offers every key press to its owner first
// and handles the key itself only when the owner leaves it.
class QBTextView : public QTextEdit {
    Q_OBJECT

  public:
    // Answers true when it consumed the key.
    using ReceivedKeyDown = std::function<bool(QBTextView* textView, QKeyEvent* event)>;

    explicit QBTextView(QWidget* parent = nullptr);

    bool isFieldEditor() const { return true; }
    void setReceivedKeyDown(ReceivedKeyDown handler) { receivedKeyDown_ = std::move(handler); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ReceivedKeyDown receivedKeyDown_;
};

}  // namespace quenbrook
