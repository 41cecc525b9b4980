#pragma once

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QTest>
#include <QWidget>

namespace quenbrook::test {

// A shown, active top-level window at a fixed place, so that frames and the pointer mean something
// on the offscreen platform.
inline void showActive(QWidget& window, const QRect& geometry) {
    window.setGeometry(geometry);
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowExposed(&window);
    (void)QTest::qWaitForWindowActive(&window);
}

// Puts the pointer somewhere and lets the events it causes run, so later counts start clean.
inline void movePointer(const QPoint& global) {
    QCursor::setPos(global);
    QApplication::processEvents();
}

inline void sendEnter(QWidget* widget) {
    const QPointF local = widget->mapFromGlobal(QPointF(QCursor::pos()));
    QEnterEvent enter(local, local, QPointF(QCursor::pos()));
    QApplication::sendEvent(widget, &enter);
}

inline void sendLeave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

}  // namespace quenbrook::test
