/*
 * Translates the viewport's mouse and drag events into calls on the router, and the router's
 * answers back into Qt's accept, ignore and drop action. Returning true from the filter keeps an
 * event from the view; returning false lets the view handle it too. Two values carry over from the
 * drag's moves to its drop: the last action answered and the last modifiers seen.
 */
#include "sidebar/ui/DragSourceViewportHelper.h"

#include "platform/desktop/WindowHints.h"

#include <QAbstractScrollArea>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

namespace quenbrook {

namespace {

// `source` is null when the drag comes from another application, which is how `fromThisProgram` is
// decided.
DragInfo dragInfo(const QDropEvent* event) {
    DragInfo info;
    info.mimeData = event->mimeData();
    info.position = event->position();
    info.possibleActions = event->possibleActions();
    info.proposedAction = event->proposedAction();
    info.modifiers = event->modifiers();
    info.fromThisProgram = event->source() != nullptr;
    return info;
}

}  // namespace

DragSourceViewportHelper::DragSourceViewportHelper(QAbstractScrollArea* view,
                                                   DragSourceEventRouter::RowLocator locator,
                                                   DragSourceEventRouter::BehaviorFactory behaviors,
                                                   DragSourceEventRouter::DropTargetFactory dropTargets)
    : QObject(view),
      view_(view),
      viewport_(view->viewport()),
      router_(std::move(locator), std::move(behaviors), std::move(dropTargets),
              qtDragStarter(view->viewport())) {
    // A scroll area gets its mouse and drag events on the viewport, so the filter goes there and
    // not on the view.
    viewport_->installEventFilter(this);
}

DragSourceViewportHelper::~DragSourceViewportHelper() = default;

DragSourceEventRouter::DragStarter DragSourceViewportHelper::qtDragStarter(QWidget* source) {
    // The returned function may outlive the widget, so it holds a guarded pointer and answers
    // `IgnoreAction` once the widget is gone.
    QPointer<QWidget> guarded(source);
    return [guarded](DragPayload payload, const QPoint& hotSpot, Qt::DropActions mask) {
        if (!guarded) {
            return Qt::IgnoreAction;
        }
        auto* drag = new QDrag(guarded);
        // `QDrag` takes ownership of the MIME data, hence the `release`.
        drag->setMimeData(payload.mimeData.release());
        if (!payload.image.isNull()) {
            drag->setPixmap(QPixmap::fromImage(payload.image));
            drag->setHotSpot(hotSpot);
        }
        // Move is preferred when the mask allows it: a mask of copy and move gives move, one of
        // copy alone gives copy.
        const Qt::DropAction preferred = (mask & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction;
        // Blocks until the drag ends while events go on being processed, so other code can run
        // before the chosen action is returned.
        return drag->exec(mask, preferred);
    };
}

bool DragSourceViewportHelper::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt delivers the second press of a double click as this event instead of another press,
        // so both take the same path and the router doesn't miss a press.
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                return router_.press(mouse->position(), mouse->timestamp());
            }
            if (mouse->button() == Qt::RightButton) {
                const auto outcome = router_.rightPress(mouse->position());
                if (outcome.outcome == DragSourceEventRouter::RightPressOutcome::menu) {
                    // `std::get` throws unless the variant holds a `Menu`, so this relies on the
                    // router answering `menu` for that alternative alone.
                    const auto& rightClick = router_.behavior(outcome.key)->rightClick;
                    const auto& menu = std::get<DragSourceBehavior::Menu>(rightClick);
                    if (menu.make) {
                        if (std::unique_ptr<QMenu> made = menu.make(mouse->globalPosition().toPoint())) {
                            // `popup` returns at once, so the menu has to outlive this scope:
                            // ownership is let go here and the menu deletes itself on closing.
                            QMenu* shown = made.release();
                            shown->setAttribute(Qt::WA_DeleteOnClose);
                            shown->popup(mouse->globalPosition().toPoint());
                        }
                    }
                    // The press is taken even when no menu was made, so the view doesn't act on
                    // it.
                    return true;
                }
                if (outcome.outcome == DragSourceEventRouter::RightPressOutcome::forwardToContent) {
                    Q_EMIT rightPressForwarded(outcome.key, mouse->globalPosition().toPoint());
                    // The view's own handling follows (its context menu event).
                    return false;
                }
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // For a move, `button` is always `NoButton`; the held ones are in `buttons`. Plain
            // hovering goes on to the view.
            if (!(mouse->buttons() & Qt::LeftButton)) {
                return false;
            }
            return router_.move(mouse->position());
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            return router_.release(mouse->position(), mouse->modifiers());
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // `QDragEnterEvent` derives from `QDragMoveEvent`, so one cast serves both events.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            DragInfo info = dragInfo(drag);
            // Another program's drag has the keyboard: Qt reports the modifiers it last saw itself, so
            // the keys held are asked of the X server at each position. The drop takes those of the last
            // position: the keys held as the button came up (they may be let go before the drop arrives).
            if (!info.fromThisProgram && platform::WindowHints::available()) {
                info.modifiers = platform::WindowHints::keyboardModifiers();
            }
            // Stored for this program's drags as well, though the drop reads it just for foreign
            // ones.
            lastForeignModifiers_ = info.modifiers;
            const auto answer = router_.dragMove(info);
            // No answer means that the router leaves the event to the view, whereas `IgnoreAction`
            // is an answer: the drag is refused here and the view doesn't see it.
            if (!answer) {
                return false;
            }
            if (*answer == Qt::IgnoreAction) {
                // Entry stays accepted so that the moves keep coming to the other rows.
                drag->setDropAction(Qt::IgnoreAction);
                if (event->type() == QEvent::DragEnter) {
                    drag->accept();
                } else {
                    drag->ignore();
                }
            } else {
                drag->setDropAction(*answer);
                drag->accept();
            }
            lastAnswer_ = *answer;
            return true;
        }
        case QEvent::DragLeave:
            // The router is told, and the view still gets the event so that it can end its own
            // handling of the drag.
            router_.dragLeave();
            return false;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            DragInfo info = dragInfo(drop);
            if (!info.fromThisProgram && platform::WindowHints::available()) {
                // Replaces the modifiers Qt reported with those stored at the last enter or move,
                // under the same condition as there.
                info.modifiers = lastForeignModifiers_;
            }
            const auto answer = router_.drop(info);
            if (!answer) {
                return false;
            }
            if (*answer) {
                // Reports the action the last position showed: if the row answered copy, the drop
                // is reported as copy even when move was proposed. The proposed action is used
                // when the last answer was `IgnoreAction`.
                drop->setDropAction(lastAnswer_ != Qt::IgnoreAction ? lastAnswer_ : drop->proposedAction());
                drop->accept();
            } else {
                // A refused drop is still kept from the view, which would otherwise try to handle
                // it itself.
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace quenbrook
