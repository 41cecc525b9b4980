#pragma once

#include "sidebar/DragSourceBehavior.h"
#include "sidebar/DragSourceDropTarget.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// The mouse and drag logic of a list whose rows are drag sources and drop targets, without widgets:
// the viewport helper feeds it the view's events. Rows are named by a stable key (an object URI);
// each row's behaviour and drop target are made once, at first need, and survive reloads of the list.
//
// A left press over a row starts tracking; a move beyond 3 px makes it a drag (once per press), which
// asks the row's behaviour for the payload and runs the drag through the injected starter. A release
// that did not become a drag clicks. Drags passing over the rows go to the drop target of the row under
// the pointer, when that target claims the drag; moving from row to row exits the old target first.
// Main thread only.
class DragSourceEventRouter {
  public:
    static constexpr double kDragDistance = 3.0;

    using RowLocator = std::function<std::optional<QString>(const QPointF& position)>;
    using BehaviorFactory = std::function<DragSourceBehavior(const QString& key)>;
    using DropTargetFactory = std::function<std::shared_ptr<DragSourceDropTarget>(const QString& key)>;
    // Runs the drag to its end (QDrag::exec runs a nested event loop) and answers the operation done.
    // The hot spot is the image's centre, so the image sits centred under the pointer.
    using DragStarter =
        std::function<Qt::DropAction(DragPayload payload, const QPoint& hotSpot, Qt::DropActions mask)>;

    enum class RightPressOutcome { notOverRow, menu, forwardToContent };

    DragSourceEventRouter(RowLocator locator, BehaviorFactory behaviors, DropTargetFactory dropTargets,
                          DragStarter starter);
    ~DragSourceEventRouter();

    DragSourceEventRouter(const DragSourceEventRouter&) = delete;
    DragSourceEventRouter& operator=(const DragSourceEventRouter&) = delete;

    void setDragStarter(DragStarter starter) { starter_ = std::move(starter); }

    // ---- source side; each answers whether the event was over a row and taken ----
    // A left press (also the second press that Qt reports as a double click). `timestampMs` is the
    // event's time, for counting clicks.
    bool press(const QPointF& position, quint64 timestampMs = 0);
    bool move(const QPointF& position);
    bool release(const QPointF& position, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A right press never selects nor drags; for `menu` the helper asks the row's behaviour for the
    // menu and shows it, for `forwardToContent` the event goes on to the view.
    struct RightPress {
        RightPressOutcome outcome = RightPressOutcome::notOverRow;
        QString key;
    };
    RightPress rightPress(const QPointF& position);

    // ---- destination side ----
    // Entry and moves: the answer of the row target that claims the drag, or none when no row target
    // does (the view's own handling then answers).
    std::optional<Qt::DropAction> dragMove(const DragInfo& info);
    void dragLeave();
    // The drop: none when no row target claims it (the view's own handling then decides).
    std::optional<bool> drop(const DragInfo& info);

    // ---- state, for the view and tests ----
    bool isPressed() const { return pressedKey_.has_value(); }
    bool isDragging() const { return dragging_; }
    std::optional<QString> pressedKey() const { return pressedKey_; }
    // The row whose target holds the current drag, if any.
    std::optional<QString> targetedKey() const { return targetedKey_; }
    DragSourceBehavior* behavior(const QString& key);
    DragSourceDropTarget* dropTarget(const QString& key);
    // Drops the behaviours and targets of rows that no longer exist.
    void retainRows(const QSet<QString>& keys);

  private:
    struct Row {
        DragSourceBehavior behavior;
        std::shared_ptr<DragSourceDropTarget> target;
        bool targetMade = false;
    };
    Row& row(const QString& key);
    void exitTarget(const DragInfo* info);

    RowLocator locator_;
    BehaviorFactory behaviors_;
    DropTargetFactory dropTargets_;
    DragStarter starter_;
    QHash<QString, std::shared_ptr<Row>> rows_;

    std::optional<QString> pressedKey_;
    QPointF pressPosition_;
    bool dragging_ = false;
    std::optional<QString> targetedKey_;

    std::optional<QString> lastClickKey_;
    quint64 lastPressTime_ = 0;
    int clickCount_ = 0;
};

}  // namespace quenbrook
