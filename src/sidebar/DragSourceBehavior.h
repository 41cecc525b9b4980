#pragma once

#include <QImage>
#include <QMimeData>
#include <QPoint>
#include <QPointF>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QMenu;

namespace quenbrook {

// What a row puts on the drag: the data (handed to the drag, which owns it from then on) and the
// image dragged under the pointer.
struct DragPayload {
    std::unique_ptr<QMimeData> mimeData;
    QImage image;
};

// The mouse-up that ended a press without a drag.
struct DragSourceClick {
    QPointF position;
    Qt::KeyboardModifiers modifiers;
    // 1 for a single click, 2 for the second click of a double click, and so on: Qt reports the second
    // press as a double-click event, the row logic counts itself.
    int clickCount = 1;
};

// How a row behaves as a drag source: made once per row and kept while the row exists.
struct DragSourceBehavior {
    // A right press opens the menu this gives (none: nothing happens).
    struct Menu {
        std::function<std::unique_ptr<QMenu>(const QPoint& globalPosition)> make;
    };
    // A right press goes on to the view's own handling (its context menu).
    struct ForwardToContent {};
    using RightClick = std::variant<Menu, ForwardToContent>;

    // Called once when a press became a drag; none: no drag (the press still sends no click).
    std::function<std::optional<DragPayload>()> beginDrag;
    // Called when a drag this row started has ended, whatever its outcome.
    std::function<void()> endDrag;
    // A mouse-up that did not end a drag gesture.
    std::function<void(const DragSourceClick&)> click;
    RightClick rightClick = ForwardToContent{};
    // The operations offered, inside and outside the program alike.
    Qt::DropActions operationMask = Qt::MoveAction;
};

}  // namespace quenbrook
