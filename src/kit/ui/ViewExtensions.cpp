/*
 * Small helpers for widgets: two read the pointer's live position, one pins a child to its
 * parent's rectangle through an event filter, and two place or raise top-level windows. They share
 * no state; the pinning goes on in a filter object that the child owns.
 */
#include "kit/ui/ViewExtensions.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace quenbrook {

namespace {

// Keeps one child the size of its parent; lives as long as the child.
class EdgePin : public QObject {
  public:
    EdgePin(QWidget* view, QWidget* subview) : QObject(subview), view_(view), subview_(subview) {
        view->installEventFilter(this);
        follow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            follow();
        // Returning false lets the parent go on to handle the event itself.
        return false;
    }

  private:
    // A child moved to another parent is left alone, and the QPointers turn null if a widget is
    // destroyed first.
    void follow() {
        if (view_ && subview_ && subview_->parentWidget() == view_)
            subview_->setGeometry(view_->rect());
    }

    QPointer<QWidget> view_;
    QPointer<QWidget> subview_;
};

}  // namespace

QPoint zm_mouseLocation(const QWidget* view) {
    return view->mapFromGlobal(QCursor::pos());
}

bool zm_mouseInside(const QWidget* view) {
    return view->rect().contains(zm_mouseLocation(view));
}

void addSubviewConstrainedToBounds(QWidget* view, QWidget* subview) {
    subview->setParent(view);
    new EdgePin(view, subview);  // owned by the subview
    // setParent hides a widget, so it has to be shown again.
    subview->show();
}

void centerWindowOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void showAndActivateWindow(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace quenbrook
