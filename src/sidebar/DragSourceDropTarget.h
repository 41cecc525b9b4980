#pragma once

#include <QMimeData>
#include <QPointF>
#include <QStringList>
#include <Qt>

namespace quenbrook {

// What a drop target learns of a drag passing over its row.
struct DragInfo {
    const QMimeData* mimeData = nullptr;
    // In the coordinates of the view that hosts the rows.
    QPointF position;
    Qt::DropActions possibleActions = Qt::IgnoreAction;
    // The action the drag proposes and the keyboard modifiers the event reports.
    Qt::DropAction proposedAction = Qt::IgnoreAction;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // The drag started in this program. Either way `modifiers` are the keys held now: for a drag from
    // another program they are read from the X server (Qt's own idea of them is stale then).
    bool fromThisProgram = false;
};

// The destination side of a row: answers the drags over it. A row without one takes no drags.
// In the program: FavoriteRowDropTarget (sidebar/FavoritesDragDropSupport.h) and FilterIconImageDropTarget
// (sidebar/FilterIconImageDropTarget.h).
class DragSourceDropTarget {
  public:
    virtual ~DragSourceDropTarget() = default;

    // The MIME formats the row takes; read once, when the row's target is made.
    virtual QStringList draggedTypes() const = 0;
    // Whether this drag belongs to the row's target at all; the default: it carries one of
    // `draggedTypes`. A drag the target does not claim goes to the view's own handling.
    virtual bool claims(const QMimeData& mimeData) const;
    // On entry and on every move over the row.
    virtual Qt::DropAction dropOperation(const DragInfo& info) = 0;
    // The drag left the row (to another row, out of the view, or cancelled); `info` may be null.
    virtual void dropExited(const DragInfo* info) = 0;
    virtual bool prepareDrop(const DragInfo& info) = 0;
    virtual bool performDrop(const DragInfo& info) = 0;
};

}  // namespace quenbrook
