// The kit's text popover; the rest of ZMKitUtils is widget-free and lives in src/kit.
#include "kit/ZMKitUtils.h"

#include "kit/ui/ZMBlockDrawView.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace quenbrook {

namespace {
// Both paddings apply on each side of the text, so they count twice in the content's size.
constexpr int kHorizontalPadding = 15;
constexpr int kVerticalPadding = 10;

// Empty text measures 0 by 0, which leaves a content of just the padding, 30 by 20.
QSize measuredSize(const QString& text, const QFont& font) {
    if (text.isEmpty())
        return {0, 0};
    // Line breaks in the text are honoured here, so the size covers several lines.
    return QFontMetrics(font).size(0, text);
}

// Gives the top left corner that puts a popover of `size` just outside one edge of `anchor`,
// centred along that edge. QRect's right and bottom are the last pixels inside, hence the + 1: an
// anchor at x 100 with width 50 has right 149, so the popover starts at 150.
QPoint popupOrigin(const QRect& anchor, const QSize& size, Qt::Edge edge) {
    switch (edge) {
        case Qt::TopEdge:
            return {anchor.center().x() - size.width() / 2, anchor.top() - size.height()};
        case Qt::LeftEdge:
            return {anchor.left() - size.width(), anchor.center().y() - size.height() / 2};
        case Qt::RightEdge:
            return {anchor.right() + 1, anchor.center().y() - size.height() / 2};
        case Qt::BottomEdge:
        default:
            return {anchor.center().x() - size.width() / 2, anchor.bottom() + 1};
    }
}
}  // namespace

// The returned popover is already shown and deletes itself on closing, so a caller must not use
// the pointer after that.
QWidget* ZMKitUtils::displayPopoverWithText(const QString& text, QWidget* view, Qt::Edge edge,
                                            const QRect& rect) {
    auto* popover = new QFrame(view, Qt::Popup | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::NoFrame);

    const QSize textSize = measuredSize(text, popover->font());
    // Text and size are captured by value, because the function paints after this call has
    // returned.
    auto* content = new ZMBlockDrawView(
        QRect(QPoint(0, 0), textSize + QSize(2 * kHorizontalPadding, 2 * kVerticalPadding)),
        [text, textSize](ZMBlockDrawView* drawn, QPainter& painter, const QRect&) {
            painter.setPen(drawn->palette().color(QPalette::WindowText));
            painter.setFont(drawn->font());
            painter.drawText(QRect(QPoint(kHorizontalPadding, kVerticalPadding), textSize), Qt::AlignLeft,
                             text);
        },
        popover);
    content->setObjectName(QStringLiteral("popoverContent"));
    content->setFixedSize(content->size());
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The final size is needed before popupOrigin can place the popover.
    popover->adjustSize();

    // A null `rect` anchors to the whole view. The anchor then moves to global coordinates, in
    // which a popup window is positioned.
    QRect anchor = rect.isNull() ? view->rect() : rect;
    anchor.moveTopLeft(view->mapToGlobal(anchor.topLeft()));
    popover->move(popupOrigin(anchor, popover->size(), edge));
    popover->show();
    return popover;
}

}  // namespace quenbrook
