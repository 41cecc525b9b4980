/*
 * Draws a scroll bar as a bare knob that appears, waits and fades, and passes mouse presses on
 * while it is faded out. Scrolling, moving, resizing and pointer events put the opacity step at
 * full and block fading. When the wait ends, showKnobAfterDelay lifts the block unless the pointer
 * is inside, and updateKnob then lowers the step once per fade timer shot until it reaches zero.
 * The preferred style is shared by all scrollers and decides whether they react to the pointer.
 */
#include "kit/ui/MMScroller.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QStyleOptionSlider>

#include <cmath>

namespace quenbrook {

namespace {
MMScroller::ScrollerStyle gPreferredStyle = MMScroller::ScrollerStyle::Legacy;

// Holds bare pointers that the constructor adds and the destructor removes, so a style change
// reaches no deleted scroller.
QSet<MMScroller*>& liveScrollers() {
    static QSet<MMScroller*> scrollers;
    return scrollers;
}

constexpr int kKnobThickness = 4;
constexpr int kKnobInset = 6;
constexpr qreal kKnobRadius = 2;
}  // namespace

MMScroller::ScrollerStyle MMScroller::preferredScrollerStyle() {
    return gPreferredStyle;
}

void MMScroller::setPreferredScrollerStyle(ScrollerStyle style) {
    gPreferredStyle = style;
    for (MMScroller* scroller : liveScrollers())
        scroller->updateTrackingAreas();
}

MMScroller::MMScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(kShowDelayMs);
    connect(&showTimer_, &QTimer::timeout, this, &MMScroller::showKnobAfterDelay);
    fadeTimer_.setSingleShot(true);
    fadeTimer_.setInterval(kFadeStepMs);
    connect(&fadeTimer_, &QTimer::timeout, this, &MMScroller::updateKnobAfterDelay);
    liveScrollers().insert(this);
    updateTrackingAreas();
}

MMScroller::~MMScroller() {
    liveScrollers().remove(this);
    showTimer_.stop();
    fadeTimer_.stop();
}

void MMScroller::updateTrackingAreas() {
    tracking_ = preferredScrollerStyle() != ScrollerStyle::Overlay;
    setMouseTracking(tracking_);
}

bool MMScroller::tracksNow() const {
    // Followed only while the program is the active one.
    return tracking_ && QApplication::activeWindow() != nullptr;
}

void MMScroller::showScroller() {
    showKnob();
}

// A fade under way needs no stopping here: its pending shot finds disableFade_ set and starts no
// further step.
void MMScroller::showKnob() {
    animationStep_ = kFullStep;
    disableFade_ = true;
    updateKnob();
    showTimer_.start();  // restarts a pending wait
}

void MMScroller::showKnobAfterDelay() {
    // The knob never fades under the pointer, even when a scroll started the wait.
    disableFade_ = pointerInside_;
    animationStep_ = kFullStep;
    if (!scheduled_)
        updateKnob();
}

// Requests a redraw and, unless fading is blocked or a step is pending, starts one fade step.
// Lowering the step after update() still affects that redraw, since update() only queues it: from
// step 10 the next paint sees 9, an alpha of 0.45. At step 0 no timer starts and the fade ends.
void MMScroller::updateKnob() {
    update();
    if (animationStep_ > 0 && !disableFade_ && !scheduled_) {
        scheduled_ = true;
        fadeTimer_.start();
        --animationStep_;
    }
    // What the requested redraw will show.
    visible_ = knobAlpha() > 0;
}

void MMScroller::updateKnobAfterDelay() {
    scheduled_ = false;
    updateKnob();
}

bool MMScroller::fireShowKnobAfterDelay() {
    if (!showTimer_.isActive())
        return false;
    showTimer_.stop();
    showKnobAfterDelay();
    return true;
}

bool MMScroller::fireFadeStep() {
    if (!fadeTimer_.isActive())
        return false;
    // Stopped before the step runs, because the step may start this timer again. Stopping it
    // afterwards would cancel the next step and leave scheduled_ true, which blocks the fade.
    fadeTimer_.stop();
    updateKnobAfterDelay();
    return true;
}

// Takes length and position from the style, then thins and shifts the knob across the bar. The
// widget's shape decides the direction, not its orientation. If the style's slider starts at x 0,
// a tall scroller's knob covers x 6 to 9.
QRect MMScroller::knobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (height() > width()) {
        knob.setWidth(kKnobThickness);
        knob.translate(kKnobInset, 0);
    } else {
        knob.setHeight(kKnobThickness);
        knob.translate(0, kKnobInset);
    }
    return knob;
}

void MMScroller::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Comes before the early return, so a faded-out knob is wiped too.
    if (shouldClearBackground_) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const qreal alpha = knobAlpha();
    visible_ = alpha > 0;
    if (!visible_)
        return;
    // Dark knob on a light window, light knob on a dark one.
    const bool lightAppearance = palette().color(QPalette::Window).lightnessF() >= 0.5;
    QColor fill = QColor::fromRgbF(0, 0, 0);
    const float white = lightAppearance ? 0.3f : 0.7f;
    fill.setRgbF(white, white, white, static_cast<float>(alpha));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(knobRect()), kKnobRadius, kKnobRadius);
}

void MMScroller::sliderChange(SliderChange change) {
    QScrollBar::sliderChange(change);
    if (change != SliderValueChange)
        return;
    const double value = this->value();
    if (value != oldValue_ || std::isnan(value) || std::isnan(oldValue_))
        showKnob();
    oldValue_ = value;
}

void MMScroller::moveEvent(QMoveEvent* event) {
    QScrollBar::moveEvent(event);
    if (!isHidden())
        showScroller();
}

void MMScroller::resizeEvent(QResizeEvent* event) {
    QScrollBar::resizeEvent(event);
    if (!isHidden())
        showScroller();
}

// Starts no wait; leaveEvent does that. A wait already running ends with fading still blocked,
// because pointerInside_ is set.
void MMScroller::enterEvent(QEnterEvent* event) {
    QScrollBar::enterEvent(event);
    if (!tracksNow())
        return;
    pointerInside_ = true;
    // No fading while the pointer is over the knob.
    animationStep_ = kFullStep;
    disableFade_ = true;
    updateKnob();
}

void MMScroller::leaveEvent(QEvent* event) {
    QScrollBar::leaveEvent(event);
    pointerInside_ = false;
    if (tracksNow())
        showKnob();
}

void MMScroller::mouseMoveEvent(QMouseEvent* event) {
    QScrollBar::mouseMoveEvent(event);
    if (tracksNow())
        showKnob();
}

// Picks the nearest enclosing scroll area and returns its content widget, or its viewport when it
// has none.
QWidget* MMScroller::documentView() const {
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* scrollArea = qobject_cast<QScrollArea*>(w); scrollArea && scrollArea->widget())
            return scrollArea->widget();
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area->viewport();
    }
    return nullptr;
}

void MMScroller::mousePressEvent(QMouseEvent* event) {
    if (visible_) {
        QScrollBar::mousePressEvent(event);
        return;
    }
    // An invisible knob takes no clicks: they belong to what lies under it.
    QWidget* target = documentView();
    if (target == nullptr) {
        event->ignore();
        return;
    }
    const QPointF global = event->globalPosition();
    // The target has its own origin, so the position is mapped again from the global one.
    QMouseEvent forwarded(event->type(), target->mapFromGlobal(global), global, event->button(),
                          event->buttons(), event->modifiers());
    QApplication::sendEvent(target, &forwarded);
    // Accepted so that Qt does not offer the same press to the parent as well.
    event->accept();
}

}  // namespace quenbrook
