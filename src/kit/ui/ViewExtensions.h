#pragma once

#include <QPoint>

class QWidget;

namespace quenbrook {

// Asking a widget where the pointer is right now (not where the last event saw it), and pinning a
// child to a widget's edges.
// The pointer's current position in `view`'s coordinates.
QPoint zm_mouseLocation(const QWidget* view);
// Whether the pointer lies inside `view`'s rectangle.
bool zm_mouseInside(const QWidget* view);
// Makes `subview` a child of `view` that always covers `view` edge to edge, whatever layout `view`
// has; several pinned children lie on top of each other in the order they were added.
void addSubviewConstrainedToBounds(QWidget* view, QWidget* subview);
// Moves a top-level window, at its size, to the middle of the primary screen's free area.
void centerWindowOnScreen(QWidget* window);
// Shows a top-level window, puts it above the others and gives it the keyboard.
void showAndActivateWindow(QWidget* window);

}  // namespace quenbrook
