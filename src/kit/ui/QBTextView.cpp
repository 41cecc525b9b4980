/*
 * Offers a key press to the owner's handler; QTextEdit sees it only without a handler or when that
 * answers false.
 */
#include "kit/ui/QBTextView.h"

#include <QKeyEvent>

namespace quenbrook {

QBTextView::QBTextView(QWidget* parent) : QTextEdit(parent) {}

void QBTextView::keyPressEvent(QKeyEvent* event) {
    if (receivedKeyDown_ && receivedKeyDown_(this, event)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

}  // namespace quenbrook
