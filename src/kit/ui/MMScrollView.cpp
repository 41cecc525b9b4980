#include "kit/ui/MMScrollView.h"

#include "kit/ui/MMScroller.h"

#include <QEvent>
#include <QScrollBar>

namespace quenbrook {

MMScrollView::MMScrollView(QWidget* parent)
    : QScrollArea(parent), scroller_(new MMScroller(Qt::Vertical, this)) {
    // The area's own scroll bar still does the scrolling (wheel, keys) but takes no room; the
    // floating scroller mirrors it both ways.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    QScrollBar* inner = verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, scroller_, &QScrollBar::setRange);
    connect(inner, &QScrollBar::valueChanged, scroller_, &QScrollBar::setValue);
    connect(scroller_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    // The area updates its range whenever the document's frame changes.
    connect(inner, &QScrollBar::rangeChanged, this, &MMScrollView::documentFrameChanged);
    tile();
}

void MMScrollView::tile() {
    scroller_->setPageStep(verticalScrollBar()->pageStep());
    scroller_->setSingleStep(verticalScrollBar()->singleStep());
    scroller_->setGeometry(width() - kScrollerWidth, 0, kScrollerWidth, height());
    scroller_->raise();
    documentFrameChanged();
}

void MMScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    tile();
}

void MMScrollView::documentFrameChanged() {
    const QWidget* document = widget();
    const bool fits = document == nullptr || height() >= document->height();
    scroller_->setHidden(fits);
}

}  // namespace quenbrook
