/*
 * Decides when a tip may be on screen, builds its popover and places it beside the widget it
 * explains. The center's and sheet state's signals, watched window events and the pause timer all
 * end in TipAnchor::evaluate(), which hides the popover, arms the timer or shows the tip. Showing
 * creates the host and its TipView if needed, positions the host, then tells the view where to
 * paint its arrow. Anchors share one record of the last tip that went, so the pacing holds across
 * windows.
 */
#include "integrations/ui/TipPopover.h"

#include "integrations/OnboardingSheetState.h"
#include "kit/ImageOperations.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "kit/ui/PopoverHost.h"
#include "model/QBFilterIconRenderer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace quenbrook {

namespace {
constexpr int kSymbolSize = 28;
constexpr int kTextWidth = 260;
constexpr int kArrowHeight = 7;
constexpr int kArrowHalfWidth = 8;
// Between the tip and its window's edges, and between the tip and its anchor.
constexpr int kWindowMargin = 6;
constexpr int kAnchorGap = 4;

// When the last tip on screen went, and which it was: another tip waits a pause after it.
struct GoneTip {
    // Starts at the clock's epoch, so before a first tip has gone the pause after it is normally
    // long over.
    std::chrono::steady_clock::time_point at;
    QString identifier;
};
GoneTip& lastTipGone() {
    static GoneTip gone;
    return gone;
}
}  // namespace

namespace tippacing {

// The later of two deadlines counts. With the window shown at 0 s and another tip gone at 1 s,
// they are 1.5 s and 7 s; asked at 3 s, the answer is 4001 ms.
int millisecondsUntilShown(const QString& identifier, std::chrono::steady_clock::time_point windowShownAt) {
    using namespace std::chrono;
    auto due = windowShownAt + milliseconds(kPauseAfterWindowShowsMs);
    // A tip is not held back by its own departure: put away with its window, it returns after the
    // window pause alone.
    if (lastTipGone().identifier != identifier) {
        due = std::max(due, lastTipGone().at + milliseconds(kPauseBetweenTipsMs));
    }
    const auto now = steady_clock::now();
    // The cast drops fractions of a millisecond. The extra one keeps a timer from being set short,
    // and keeps a remainder of 0.4 ms from reading as 0, which means "show now".
    return now < due ? int(duration_cast<milliseconds>(due - now).count()) + 1 : 0;
}

void noteGone(const QString& identifier) {
    lastTipGone() = {std::chrono::steady_clock::now(), identifier};
}

}  // namespace tippacing

TipView::TipView(TipCenter* center, const TipCenter::Tip& tip, QWidget* parent)
    : QWidget(parent), center_(center), identifier_(tip.identifier) {
    setObjectName(QStringLiteral("TipView"));
    auto* layout = new QHBoxLayout(this);
    // Room on the edges an arrow may take.
    layout->setContentsMargins(12 + kArrowHeight, 10 + kArrowHeight, 8, 12 + kArrowHeight);
    layout->setSpacing(10);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setPixmap(tintedIconPixmap(QBFilterIconRenderer::symbolImageWithName(tip.symbol, QString()),
                                       QSize(kSymbolSize, kSymbolSize), devicePixelRatioF(),
                                       palette().color(QPalette::Highlight)));
    symbol->setFixedSize(kSymbolSize, kSymbolSize);
    layout->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(tip.title(), this);
    title->setObjectName(QStringLiteral("title"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    auto* message = new QLabel(tip.message(), this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    // The height of a wrapped label depends on its width, so a fixed width lets the layout settle
    // the height of the whole tip.
    message->setFixedWidth(kTextWidth);
    texts->addWidget(title);
    texts->addWidget(message);
    layout->addLayout(texts);

    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("close"));
    closeButton_->setAutoRaise(true);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setAccessibleName(QString(TipAnchor::kCloseAccessibleName));
    // Secondary, and in the colours of the moment: a light/dark switch redraws it.
    closeButton_->setIcon(
        paletteTintedIcon(QBFilterIconRenderer::symbolImageWithName(QStringLiteral("xmark"), QString()),
                          closeButton_, QPalette::PlaceholderText, QPalette::WindowText));
    closeButton_->setIconSize(QSize(10, 10));
    layout->addWidget(closeButton_, 0, Qt::AlignTop);
    // The center may be gone by now; the popover still closes then. If invalidating leads the
    // anchor to hide the tip at once, the host is only scheduled for deletion, so this view still
    // exists to emit the signal.
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (center_) {
            center_->invalidate(identifier_, TipCenter::InvalidationReason::tipClosed);
        }
        Q_EMIT closeRequested();
    });
}

// An unset offset differs from every number, so the first call always repaints; later calls
// repaint only on a change.
void TipView::setArrow(int offset, ArrowEdge edge) {
    if (arrowOffset_ == offset && arrowEdge_ == edge) {
        return;
    }
    arrowOffset_ = offset;
    arrowEdge_ = edge;
    update();
}

void TipView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!arrowOffset_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    const int length = arrowEdge_ == ArrowEdge::Left ? height() : width();
    // Keeps the whole base of the arrow on the edge: in a view 300 wide, offset 3 becomes 8 and
    // 298 becomes 292. The inner max matters below a length of 16, where the upper bound would
    // drop under the lower one and std::clamp would be undefined.
    const int at =
        std::clamp(*arrowOffset_, kArrowHalfWidth, std::max(kArrowHalfWidth, length - kArrowHalfWidth));
    QPointF points[3];
    switch (arrowEdge_) {
        case ArrowEdge::Top:
            points[0] = QPointF(at, 0);
            points[1] = QPointF(at - kArrowHalfWidth, kArrowHeight);
            points[2] = QPointF(at + kArrowHalfWidth, kArrowHeight);
            break;
        case ArrowEdge::Bottom:
            points[0] = QPointF(at, height());
            points[1] = QPointF(at - kArrowHalfWidth, height() - kArrowHeight);
            points[2] = QPointF(at + kArrowHalfWidth, height() - kArrowHeight);
            break;
        case ArrowEdge::Left:
            points[0] = QPointF(0, at);
            points[1] = QPointF(kArrowHeight, at - kArrowHalfWidth);
            points[2] = QPointF(kArrowHeight, at + kArrowHalfWidth);
            break;
    }
    painter.drawPolygon(points, 3);
}

// The anchor widget is the parent, so this object goes with it. Its window is filtered as well
// because showing, moving or resizing the window sends the anchor no move or resize of its own.
TipAnchor::TipAnchor(QWidget* anchor, QString tipIdentifier, TipCenter* center, OnboardingSheetState* state)
    : QObject(anchor),
      anchor_(anchor),
      identifier_(std::move(tipIdentifier)),
      center_(center ? center : &TipCenter::shared()),
      state_(state ? state : &OnboardingSheetState::shared()) {
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    connect(pause_, &QTimer::timeout, this, &TipAnchor::evaluate);
    connect(center_.data(), &TipCenter::currentTipChanged, this, &TipAnchor::evaluate);
    connect(state_.data(), &OnboardingSheetState::allowsTipsChanged, this, &TipAnchor::evaluate);
    if (anchor_) {
        anchor_->installEventFilter(this);
        if (QWidget* window = anchor_->window(); window && window != anchor_) {
            window->installEventFilter(this);
        }
    }
    // For a window already on screen no show event was seen, so windowShownAt_ is still the epoch
    // and the window pause normally counts as over.
    evaluate();
}

// The host is created without a parent, so it has to be released here. Deferred deletion lets it
// finish an event it may be handling.
TipAnchor::~TipAnchor() {
    if (host_) {
        host_->deleteLater();
    }
}

bool TipAnchor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Shown again when the window comes back; moved along while it is up; never reopened by a move
    // after the user clicked it away.
    if (type == QEvent::Show && anchor_ && watched == anchor_->window()) {
        // Only the window's own show restarts the pause; an anchor that reappears inside a visible
        // window does not.
        windowShownAt_ = std::chrono::steady_clock::now();
    }
    const bool relevant = type == QEvent::Show || type == QEvent::Hide ||
                          ((type == QEvent::Move || type == QEvent::Resize) && isShowing());
    if (relevant && !evaluationPending_) {
        // A burst of events, such as a window being dragged, shares one queued evaluation.
        evaluationPending_ = true;
        // After the window manager placed the window.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared first, so an event that arrives during evaluate() queues another round
                // instead of being lost.
                evaluationPending_ = false;
                evaluate();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TipAnchor::actionPerformed() {
    if (center_) {
        center_->invalidate(identifier_, TipCenter::InvalidationReason::actionPerformed);
    }
}

// A host the user closed can still exist until hide() drops it, so existence alone does not mean
// the tip is up.
bool TipAnchor::isShowing() const {
    return host_ && host_->isVisible();
}

TipView* TipAnchor::view() const {
    return host_ ? qobject_cast<TipView*>(host_->content()) : nullptr;
}

void TipAnchor::evaluate() {
    const TipCenter::Tip* tip = center_ ? center_->currentTip() : nullptr;
    const bool wanted = tip && tip->identifier == identifier_ && state_ && state_->allowsTips() && anchor_ &&
                        anchor_->isVisible();
    if (!wanted) {
        // A wait armed while the tip was wanted must not outlive that.
        pause_->stop();
        hide();
        return;
    }
    // The pauses apply to opening only. A popover already up goes straight to show(), which moves
    // it along with its anchor.
    if (!isShowing()) {
        if (const int wait = tippacing::millisecondsUntilShown(identifier_, windowShownAt_); wait > 0) {
            // The timer runs evaluate() again, so every condition is checked anew when the wait
            // ends. Starting it again replaces the earlier wait.
            pause_->start(wait);
            return;
        }
    }
    show(*tip);
}

void TipAnchor::show(const TipCenter::Tip& tip) {
    // Host and view are built once and reused until hide() drops them.
    if (!host_) {
        host_ = new PopoverHost();
        host_->setObjectName(QStringLiteral("TipPopover"));
        // A tip informs: the keyboard stays in the window it points into.
        host_->setActivatesWhenShown(false);
        auto* view = new TipView(center_, tip);
        connect(view, &TipView::closeRequested, host_.data(), &QWidget::close);
        connect(host_.data(), &PopoverHost::closed, this, [this] { tippacing::noteGone(identifier_); });
        host_->setContent(view);
    }
    const QRectF anchorRect(QRectF(anchor_->mapToGlobal(QPoint(0, 0)), QSizeF(anchor_->size())));
    // Shown before it is placed, because the placement reads the host's frame size and the view's
    // position inside it.
    host_->showRelativeTo(anchor_, anchorRect, PopoverHost::Edge::Below);
    placeInsideTheWindow();
}

void TipAnchor::placeInsideTheWindow() {
    QWidget* window = anchor_ ? anchor_->window() : nullptr;
    TipView* tipView = view();
    if (!window || !host_ || !tipView) {
        return;
    }
    // For a top-level window this is in screen coordinates, without the frame, like the anchor
    // rectangle below.
    const QRect inside =
        window->geometry().adjusted(kWindowMargin, kWindowMargin, -kWindowMargin, -kWindowMargin);
    const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QSize size = host_->frameGeometry().size();
    int x = anchor.center().x() - size.width() / 2;
    // QRect::right() is the last pixel inside, hence the + 1. With inside spanning 6 to 993, a tip
    // 300 wide and the anchor's centre at 950, x goes from 800 to 694. If the tip is wider than
    // the space, the left edge wins.
    x = std::max(inside.left(), std::min(inside.right() + 1 - size.width(), x));
    // Under the anchor; over it when the window has no room below.
    int y = anchor.bottom() + 1 + kAnchorGap;
    bool below = true;
    // Moves over the anchor only if it fits there; with too little room both ways it stays below.
    // A tip 120 high at y 500 passes an inner bottom of 593, so an anchor with its top at 470 gets
    // y 346.
    if (y + size.height() > inside.bottom() + 1 &&
        anchor.top() - kAnchorGap - size.height() >= inside.top()) {
        y = anchor.top() - kAnchorGap - size.height();
        below = false;
    }
    // A window too small to hold it: the screen's work area still does.
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        x = std::max(area.left(), std::min(area.right() + 1 - size.width(), x));
        y = std::max(area.top(), std::min(area.bottom() + 1 - size.height(), y));
    }
    host_->move(x, y);
    const QPoint tipOrigin = tipView->mapTo(host_, QPoint(0, 0));
    // Measured from the view, not the host, which may have a border around it. The arrow therefore
    // follows the anchor after x was pushed aside: centre 950 and x 694 give 256 less the view's
    // own offset.
    tipView->setArrow(anchor.center().x() - x - tipOrigin.x(),
                      below ? TipView::ArrowEdge::Top : TipView::ArrowEdge::Bottom);
}

void TipAnchor::hide() {
    // A tip the user already closed was noted then. Noting it again here would restart the pause
    // for the next tip.
    if (host_ && host_->isVisible()) {
        tippacing::noteGone(identifier_);
    }
    if (host_) {
        host_->close();
        host_->deleteLater();
        // Cleared at once, so a show() before the deferred deletion builds a fresh host.
        host_ = nullptr;
    }
}

}  // namespace quenbrook
