#pragma once

#include "sidebar/DragSourceEventRouter.h"

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

namespace quenbrook {

// Puts a `DragSourceEventRouter` on a list view's viewport: left presses, moves and releases over a
// row, right presses and the drags passing over the rows go to the router before the view sees them.
// A drag starts after 3 px (not the style's distance) through `QDrag::exec`; tests replace the
// starter. What the router does not take (presses between rows, drags no row target claims) goes on
// to the view as usual. Main thread only.
class DragSourceViewportHelper : public QObject {
    Q_OBJECT

  public:
    DragSourceViewportHelper(QAbstractScrollArea* view, DragSourceEventRouter::RowLocator locator,
                             DragSourceEventRouter::BehaviorFactory behaviors,
                             DragSourceEventRouter::DropTargetFactory dropTargets);
    ~DragSourceViewportHelper() override;

    DragSourceEventRouter& router() { return router_; }
    // The drag that runs `QDrag::exec` from the viewport.
    static DragSourceEventRouter::DragStarter qtDragStarter(QWidget* source);

  Q_SIGNALS:
    // A right press over a row whose behaviour forwards it to the content.
    void rightPressForwarded(const QString& key, const QPoint& globalPosition);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QAbstractScrollArea> view_;
    QPointer<QWidget> viewport_;
    DragSourceEventRouter router_;
    // The operation the row target last answered, which the drop reports.
    Qt::DropAction lastAnswer_ = Qt::IgnoreAction;
    // The keys held at the last position of a drag (asked of the X server for another program's drag).
    Qt::KeyboardModifiers lastForeignModifiers_ = Qt::NoModifier;
};

}  // namespace quenbrook
