/*
 * Watches a view's model and viewport and turns a jump in row order into a slide. An
 * about-to-change signal makes aboutToChange record where the rows are drawn; the matching done
 * signal makes changed compare the key order, fill from_ and entering_, and start the one shared
 * animation. While either holds a row, eventFilter takes over the viewport's paint events and
 * paintRows places the rows through drawnTop; otherwise the view paints itself. Tops are kept in
 * content coordinates, so scrolling is not mistaken for movement.
 */
#include "sidebar/ui/RowMoveAnimator.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QVariantAnimation>

#include <cmath>

namespace quenbrook {

// The view must already have its model, since the signals are connected to that model here and a
// later setModel is not followed. It also puts these connections after the view's own, so the view
// has handled a change before changed asks for its layout.
RowMoveAnimator::RowMoveAnimator(QAbstractItemView* view, KeyOf keyOf, int durationMs)
    : QObject(view), view_(view), keyOf_(std::move(keyOf)), durationMs_(durationMs) {
    QAbstractItemModel* model = view->model();
    Q_ASSERT(model != nullptr);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &RowMoveAnimator::aboutToChange);
    connect(model, &QAbstractItemModel::modelReset, this, &RowMoveAnimator::changed);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &RowMoveAnimator::aboutToChange);
    connect(model, &QAbstractItemModel::layoutChanged, this, &RowMoveAnimator::changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &RowMoveAnimator::aboutToChange);
    connect(model, &QAbstractItemModel::rowsMoved, this, &RowMoveAnimator::changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &RowMoveAnimator::aboutToChange);
    connect(model, &QAbstractItemModel::rowsInserted, this, &RowMoveAnimator::changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &RowMoveAnimator::aboutToChange);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RowMoveAnimator::changed);
    view->viewport()->installEventFilter(this);
    keys_ = currentKeys();
    tops_ = layoutTops();
}

RowMoveAnimator::~RowMoveAnimator() {
    // Created without a parent in changed, so it is deleted by hand.
    delete animation_;
}

bool RowMoveAnimator::isAnimating() const {
    // Judged by the rows still listed, not by the animation's state, so a slide paused at its
    // first frame counts as running.
    return animation_ != nullptr && (!from_.empty() || !entering_.empty());
}

qreal RowMoveAnimator::opacity(const QString& key) const {
    if (!isAnimating() || entering_.count(key) == 0) {
        return 1.0;
    }
    return animation_->currentValue().toReal();
}

int RowMoveAnimator::scrollOffset() const {
    return view_ ? view_->verticalScrollBar()->value() : 0;
}

std::vector<QString> RowMoveAnimator::currentKeys() const {
    std::vector<QString> keys;
    if (!view_ || view_->model() == nullptr) {
        return keys;
    }
    const int rows = view_->model()->rowCount(view_->rootIndex());
    keys.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        keys.push_back(keyOf_(row));
    }
    return keys;
}

std::map<QString, int> RowMoveAnimator::layoutTops() const {
    std::map<QString, int> tops;
    if (!view_ || view_->model() == nullptr) {
        return tops;
    }
    const int offset = scrollOffset();
    QAbstractItemModel* model = view_->model();
    const int rows = model->rowCount(view_->rootIndex());
    for (int row = 0; row < rows; ++row) {
        const QRect rect = view_->visualRect(model->index(row, 0, view_->rootIndex()));
        if (rect.isValid()) {
            // Viewport to content coordinates: a row at 30 in a view scrolled by 100 is stored as
            // 130 and keeps that value when the view scrolls.
            tops[keyOf_(row)] = rect.top() + offset;
        }
    }
    return tops;
}

qreal RowMoveAnimator::drawnTop(const QString& key, int layoutTop) const {
    if (!isAnimating()) {
        return layoutTop;
    }
    const auto from = from_.find(key);
    if (from == from_.end()) {
        return layoutTop;
    }
    const qreal progress = animation_->currentValue().toReal();
    // A row going from 100 to 40 is drawn at 85 when the eased progress is 0.25. The target is
    // passed in anew each time, so a layout change during the slide bends its path instead of
    // breaking it.
    return from->second + (layoutTop - from->second) * progress;
}

QRect RowMoveAnimator::drawnRect(int row) const {
    if (!view_ || view_->model() == nullptr) {
        return {};
    }
    const QRect rect = view_->visualRect(view_->model()->index(row, 0, view_->rootIndex()));
    if (!rect.isValid()) {
        return rect;
    }
    const int offset = scrollOffset();
    const qreal top = drawnTop(keyOf_(row), rect.top() + offset) - offset;
    return rect.translated(0, static_cast<int>(std::lround(top)) - rect.top());
}

void RowMoveAnimator::aboutToChange() {
    // A second about-to signal before the change is done must not replace the first snapshot,
    // which holds what was really on screen.
    if (changing_) {
        return;
    }
    changing_ = true;
    // What is on screen now: the last laid-out places, shifted by a slide in flight.
    drawnBefore_.clear();
    for (const auto& [key, top] : tops_) {
        drawnBefore_[key] = drawnTop(key, top);
    }
}

void RowMoveAnimator::changed() {
    changing_ = false;
    std::vector<QString> keys = currentKeys();
    // Only the sequence of keys counts; a reset that yields the same keys in the same order starts
    // nothing.
    const bool reordered = keys != keys_;
    keys_ = std::move(keys);
    tops_ = layoutTops();
    std::map<QString, qreal> before = std::move(drawnBefore_);
    drawnBefore_.clear();
    if (!reordered) {
        // Same rows in the same order: a slide in flight goes on towards the (maybe new) places.
        return;
    }
    const bool canAnimate = view_ && view_->isVisible() && durationMs_ > 0;
    from_.clear();
    entering_.clear();
    if (canAnimate && !before.empty()) {
        // Rows that were there before slide; new rows fade in at their places, gone ones vanish.
        for (const auto& [key, top] : tops_) {
            const auto found = before.find(key);
            if (found == before.end()) {
                entering_.insert(key);
            } else if (std::lround(found->second) != top) {
                // Rows whose rounded drawn top already equals the new one are left out, so they
                // stay put.
                from_[key] = found->second;
            }
        }
    }
    if (from_.empty() && entering_.empty()) {
        finish();
        return;
    }
    if (animation_ == nullptr) {
        animation_ = new QVariantAnimation();
        animation_->setStartValue(0.0);
        animation_->setEndValue(1.0);
        animation_->setDuration(durationMs_);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this] {
            if (view_) {
                view_->viewport()->update();
            }
        });
        connect(animation_, &QAbstractAnimation::finished, this, [this] {
            // The natural end. With both lists empty isAnimating turns false, and this last update
            // is painted by the view itself.
            from_.clear();
            entering_.clear();
            if (view_) {
                view_->viewport()->update();
            }
        });
    }
    // Rewound before starting, so an interrupted slide begins again at progress 0 from the freshly
    // captured places. Stopping midway does not emit finished, so the lists filled above survive.
    animation_->stop();
    animation_->setCurrentTime(0);
    animation_->start();
    if (heldAtStart_) {
        animation_->pause();
    }
    view_->viewport()->update();
}

void RowMoveAnimator::finish() {
    // Cleared here because stop() does not run the finished handler when the slide is cut short.
    from_.clear();
    entering_.clear();
    if (animation_ != nullptr) {
        animation_->stop();
    }
    if (view_) {
        view_->viewport()->update();
    }
}

void RowMoveAnimator::detach() {
    if (!view_) {
        return;
    }
    // Needs the view, so it comes before view_ is set to null; after that the view_ checks make
    // the other methods do nothing.
    finish();
    view_->viewport()->removeEventFilter(this);
    if (QAbstractItemModel* model = view_->model()) {
        disconnect(model, nullptr, this, nullptr);
    }
    view_ = nullptr;
}

bool RowMoveAnimator::eventFilter(QObject* watched, QEvent* event) {
    if (!view_ || watched != view_->viewport()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Hide:
            // Nothing runs while nobody sees it.
            finish();
            return false;
        case QEvent::Paint:
            if (isAnimating()) {
                paintRows(static_cast<QPaintEvent*>(event));
                // Consumes the event, so the view does not paint the same rows again at their
                // final places.
                return true;
            }
            // Refreshed before each ordinary paint, so the next change starts from the layout last
            // shown, also after a resize or new row heights.
            tops_ = layoutTops();
            return false;
        default:
            return false;
    }
}

void RowMoveAnimator::paintRows(QPaintEvent* event) {
    lastPainted_.clear();
    QAbstractItemModel* model = view_->model();
    QAbstractItemDelegate* delegate = view_->itemDelegate();
    if (model == nullptr || delegate == nullptr) {
        return;
    }
    QWidget* viewport = view_->viewport();
    QPainter painter(viewport);
    QStyleOptionViewItem option;
    option.initFrom(view_);
    option.widget = view_;
    option.font = view_->font();
    option.state |= QStyle::State_Enabled;
    option.showDecorationSelected = false;
    const int offset = scrollOffset();
    const int rows = model->rowCount(view_->rootIndex());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, view_->rootIndex());
        const QRect rect = view_->visualRect(index);
        if (!rect.isValid()) {
            continue;
        }
        const QString key = keyOf_(row);
        // Kept current during the slide too, since a change that arrives midway derives its
        // starting places from tops_.
        tops_[key] = rect.top() + offset;
        const qreal top = drawnTop(key, rect.top() + offset) - offset;
        // The shift is rounded to whole pixels once, the same way as in drawnRect, so both report
        // the same rectangle.
        const QRect drawn = rect.translated(0, static_cast<int>(std::lround(top)) - rect.top());
        // Tested with the drawn place, not the laid-out one: a row may slide through the exposed
        // area while its final place lies outside it.
        if (!drawn.intersects(event->rect())) {
            continue;
        }
        option.rect = drawn;
        painter.setOpacity(opacity(key));
        delegate->paint(&painter, option, index);
        lastPainted_.push_back({key, drawn});
    }
}

}  // namespace quenbrook
