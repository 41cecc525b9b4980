/*
 * Turns mouse and drag events into calls on the row under the pointer, with one entry per row key
 * made on first need. On the source side a press is remembered, and then either a move past the
 * drag distance starts a drag or the release sends a click. On the destination side one row at a
 * time is targeted, and it hears of the drag's exit before another row takes over. The pressed and
 * the targeted row are tracked apart, so a row can be dragged over others.
 */
#include "sidebar/DragSourceEventRouter.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <cmath>
#include <utility>

namespace quenbrook {

DragSourceEventRouter::DragSourceEventRouter(RowLocator locator, BehaviorFactory behaviors,
                                             DropTargetFactory dropTargets, DragStarter starter)
    : locator_(std::move(locator)),
      behaviors_(std::move(behaviors)),
      dropTargets_(std::move(dropTargets)),
      starter_(std::move(starter)) {}

DragSourceEventRouter::~DragSourceEventRouter() = default;

// The entry sits behind a shared pointer, so its address stays the same when other rows are added
// to the map.
DragSourceEventRouter::Row& DragSourceEventRouter::row(const QString& key) {
    auto found = rows_.find(key);
    if (found == rows_.end()) {
        auto made = std::make_shared<Row>();
        if (behaviors_) {
            made->behavior = behaviors_(key);
        }
        found = rows_.insert(key, std::move(made));
    }
    return **found;
}

DragSourceBehavior* DragSourceEventRouter::behavior(const QString& key) {
    return &row(key).behavior;
}

DragSourceDropTarget* DragSourceEventRouter::dropTarget(const QString& key) {
    Row& r = row(key);
    // The flag is separate from the pointer because the factory may give no target; that answer is
    // kept too, and the factory is not asked again.
    if (!r.targetMade) {
        r.targetMade = true;
        if (dropTargets_) {
            r.target = dropTargets_(key);
        }
    }
    return r.target.get();
}

void DragSourceEventRouter::retainRows(const QSet<QString>& keys) {
    for (auto it = rows_.begin(); it != rows_.end();) {
        // A row in the middle of a press or a drag stays until that ends.
        if (!keys.contains(it.key()) && it.key() != pressedKey_ && it.key() != targetedKey_) {
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- source side ---------------------------------------------------------------------------------

bool DragSourceEventRouter::press(const QPointF& position, quint64 timestampMs) {
    const std::optional<QString> key = locator_ ? locator_(position) : std::nullopt;
    if (!key) {
        pressedKey_.reset();
        dragging_ = false;
        return false;
    }
    const auto interval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // Each press is timed from the one before: with an interval of 400 ms, presses on one row at
    // 1000, 1300 and 1650 count 1, 2 and 3. The order check comes first because the unsigned
    // subtraction would wrap for an earlier timestamp.
    if (lastClickKey_ == key && clickCount_ > 0 && timestampMs >= lastPressTime_ &&
        timestampMs - lastPressTime_ <= interval) {
        ++clickCount_;
    } else {
        clickCount_ = 1;
    }
    lastClickKey_ = key;
    lastPressTime_ = timestampMs;
    pressedKey_ = key;
    pressPosition_ = position;
    dragging_ = false;
    return true;
}

bool DragSourceEventRouter::move(const QPointF& position) {
    if (!pressedKey_) {
        return false;
    }
    if (dragging_) {
        return true;
    }
    const QPointF delta = position - pressPosition_;
    // Straight-line distance from the press, so 3 across and 4 down make 5. A move of exactly the
    // drag distance is not yet a drag.
    if (std::hypot(delta.x(), delta.y()) <= kDragDistance) {
        return true;
    }
    // Set before `beginDrag` is called, so further moves of this press return early and do not ask
    // for a second payload.
    dragging_ = true;
    // A drag is never the first half of a double click.
    clickCount_ = 0;
    const QString key = *pressedKey_;
    DragSourceBehavior& source = row(key).behavior;
    std::optional<DragPayload> payload = source.beginDrag ? source.beginDrag() : std::nullopt;
    if (!payload || !payload->mimeData) {
        // Stays a drag until the release, which therefore clicks nothing.
        return true;
    }
    const QSizeF imageSize = payload->image.deviceIndependentSize();
    const QPoint hotSpot(qRound(imageSize.width() / 2), qRound(imageSize.height() / 2));
    if (starter_) {
        starter_(std::move(*payload), hotSpot, source.operationMask);
    }
    // The drag consumed the release: the press ends with it. The behaviour may have gone with a reload
    // during the nested loop; the row entry keeps it alive until here.
    DragSourceBehavior& ended = row(key).behavior;
    // Runs after each payload with data, even when there is no starter, so it pairs with a
    // successful `beginDrag`; a refused drag does not get here.
    if (ended.endDrag) {
        ended.endDrag();
    }
    // With the press cleared, a release that still arrives finds no row and sends no click.
    dragging_ = false;
    pressedKey_.reset();
    return true;
}

bool DragSourceEventRouter::release(const QPointF&, Qt::KeyboardModifiers modifiers) {
    if (!pressedKey_) {
        return false;
    }
    const QString key = *pressedKey_;
    const bool wasDragging = dragging_;
    // The press is cleared before the click is sent, so a handler that leads back into the router
    // finds no press under way.
    pressedKey_.reset();
    dragging_ = false;
    if (!wasDragging) {
        DragSourceBehavior& source = row(key).behavior;
        if (source.click) {
            // The click reports where the button went down, so a small slip before the release
            // does not change the spot.
            source.click(DragSourceClick{pressPosition_, modifiers, std::max(clickCount_, 1)});
        }
    }
    return true;
}

DragSourceEventRouter::RightPress DragSourceEventRouter::rightPress(const QPointF& position) {
    const std::optional<QString> key = locator_ ? locator_(position) : std::nullopt;
    if (!key) {
        return {};
    }
    // Only tells the caller which way to go and for which row; the menu itself is not made here.
    const DragSourceBehavior& source = row(*key).behavior;
    if (std::holds_alternative<DragSourceBehavior::Menu>(source.rightClick)) {
        return {RightPressOutcome::menu, *key};
    }
    return {RightPressOutcome::forwardToContent, *key};
}

// ---- destination side ----------------------------------------------------------------------------

void DragSourceEventRouter::exitTarget(const DragInfo* info) {
    if (!targetedKey_) {
        return;
    }
    // The key is taken out before the call, so one stay over a row gives one exit even if the
    // target leads back here.
    const QString key = *std::exchange(targetedKey_, std::nullopt);
    if (DragSourceDropTarget* target = dropTarget(key)) {
        target->dropExited(info);
    }
}

std::optional<Qt::DropAction> DragSourceEventRouter::dragMove(const DragInfo& info) {
    const std::optional<QString> key = locator_ ? locator_(info.position) : std::nullopt;
    DragSourceDropTarget* target = key ? dropTarget(*key) : nullptr;
    const bool claimed = target != nullptr && info.mimeData != nullptr && target->claims(*info.mimeData);
    // Going from row A to row B calls A's `dropExited` first and B's `dropOperation` after it. A
    // row that stops claiming the drag is left in the same way.
    if (targetedKey_ && (!claimed || targetedKey_ != key)) {
        exitTarget(&info);
    }
    if (!claimed) {
        // No value means that no row claimed the drag, which differs from a target that claims it
        // and answers with an ignore action.
        return std::nullopt;
    }
    targetedKey_ = key;
    return target->dropOperation(info);
}

void DragSourceEventRouter::dragLeave() {
    exitTarget(nullptr);
}

std::optional<bool> DragSourceEventRouter::drop(const DragInfo& info) {
    const std::optional<QString> key = locator_ ? locator_(info.position) : std::nullopt;
    DragSourceDropTarget* target = key ? dropTarget(*key) : nullptr;
    const bool claimed = target != nullptr && info.mimeData != nullptr && target->claims(*info.mimeData);
    if (!claimed) {
        exitTarget(&info);
        return std::nullopt;
    }
    // The row is located afresh, so the drop may land on another row than the last move did; that
    // earlier row is then told the drag has left.
    if (targetedKey_ != key) {
        exitTarget(&info);
    }
    // The receiving row gets the drop instead of an exit, so its key is cleared without calling
    // `dropExited`.
    targetedKey_.reset();
    // A refused preparation gives false, not an empty result: the row claimed the drop, and
    // `performDrop` is skipped.
    if (!target->prepareDrop(info)) {
        return false;
    }
    return target->performDrop(info);
}

}  // namespace quenbrook
