/*
 * Brings a table or list row into view, at once or with an animation of the vertical scroll bar.
 * The animated way first works out the target value for the view's scroll mode, then limits it to
 * the bar's range and animates only if it differs from the current value.
 */
#include "kit/ui/RowScrolling.h"

#include "kit/ui/MMScroller.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <cmath>

namespace quenbrook {

namespace {
constexpr int kAnimationMs = 500;
}

int centredRowOffset(int rowY, int rowHeight, int viewportHeight) {
    // A row at 400, 20 high, in a viewport of 300 gives 400 - 140 = 260. Rows near the top give
    // negative values, which the caller has to limit.
    return rowY + static_cast<int>(std::round((rowHeight - viewportHeight) / 2.0));
}

QPropertyAnimation* scrollRowToVisible(QAbstractItemView* view, int row, bool animate) {
    if (view == nullptr || view->model() == nullptr)
        return nullptr;
    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
    if (!index.isValid())
        return nullptr;
    if (!animate) {
        view->scrollTo(index);
        return nullptr;
    }
    QScrollBar* bar = view->verticalScrollBar();
    const int from = bar->value();
    int to = from;
    if (view->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
        const QRect rowRect = view->visualRect(index);
        // visualRect counts from the viewport's top, so the current scroll value is added to get
        // content coordinates.
        to = centredRowOffset(from + rowRect.y(), rowRect.height(), view->viewport()->height());
    } else {
        // Scrolling by rows: the view knows which row offset centres it.
        view->scrollTo(index, QAbstractItemView::PositionAtCenter);
        to = bar->value();
        // Put back so that the animation starts where the user was.
        bar->setValue(from);
    }
    // Rows near either end cannot be centred; the bar then stops at its limit.
    to = std::clamp(to, bar->minimum(), bar->maximum());
    for (MMScroller* scroller : view->findChildren<MMScroller*>())
        scroller->showScroller();
    if (to == from)
        return nullptr;
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

}  // namespace quenbrook
