/*
 * Draws a dashed drop target and takes a single local file from a drag. An acceptable drag that
 * enters sets the ready state, which selects the border colour, the text and the picture; leaving
 * or dropping clears it. A drop stores the URL before it calls the owner's action, so the owner
 * can read it back from the view. Painting uses the geometry methods, where the text's place
 * depends on the picture's.
 */
#include "kit/ui/QBDropFileView.h"

#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace quenbrook {

namespace {
// Half of kLineWidth: the pen is centred on the border rectangle, so its outer edge just reaches
// the widget's edge instead of being clipped.
constexpr qreal kInset = 2;
constexpr qreal kCornerRadius = 10;
constexpr qreal kLineWidth = 4;
// 8 on, 4 off; Qt counts dashes in pen widths.
const QList<qreal> kDashPattern = {8 / kLineWidth, 4 / kLineWidth};
constexpr qreal kImageX = 30;
constexpr qreal kImageAboveBottom = 20;
constexpr qreal kTextSideMargin = 30;
constexpr qreal kTextShift = 12;
constexpr qreal kTextAboveImage = 4;
constexpr int kFontPointSize = 12;

// Only the file's address is kept, so a copy is asked for; a source that offers no copy gets its
// own proposal (never a move chosen by us).
Qt::DropAction dropActionFor(const QDropEvent* event) {
    return event->possibleActions().testFlag(Qt::CopyAction) ? Qt::CopyAction : event->proposedAction();
}

QString imagePath(bool hover) {
    return QString::fromLatin1(hover ? QBDropFileView::kDropFileHoverImage : QBDropFileView::kDropFileImage);
}
}  // namespace

QBDropFileView::QBDropFileView(QWidget* parent)
    : QWidget(parent),
      inactiveColor_(QColor::fromRgbF(0.68f, 0.68f, 0.68f, 1)),
      activeColor_(QColor::fromRgbF(0.4375f, 0.59765625f, 0.90234375f, 1)),
      textColor_(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1)),
      textFont_(QApplication::font()) {
    setAcceptDrops(true);
    textFont_.setBold(true);
    textFont_.setPointSize(kFontPointSize);
}

// Counts the URLs before looking at the first: two files are refused, and so is a single web link,
// because isLocalFile wants a file URL.
bool QBDropFileView::acceptsDrag(const QMimeData* mimeData) {
    if (mimeData == nullptr || !mimeData->hasUrls())
        return false;
    const QList<QUrl> urls = mimeData->urls();
    return urls.size() == 1 && urls.first().isLocalFile();
}

QRectF QBDropFileView::borderRect() const {
    return QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
}

QString QBDropFileView::currentText() const {
    return isReadyToDrop_ ? platform::StringTable::text("RELEASE\nTO TEST")
                          : platform::StringTable::text("DROP A FILE\nTO TEST");
}

// Measures the current text, line breaks included, and centres it on a point, so the rectangle
// changes with the ready state.
QRectF QBDropFileView::textRect() const {
    const QRectF r = borderRect();
    const QSizeF size = QFontMetricsF(textFont_).size(0, currentText());
    // The text is centred in the room above the picture, so the two never cover each other.
    const qreal roomBottom = std::min(r.bottom(), imageRect().top() - kTextAboveImage);
    // The side margins cancel out and leave the centre kTextShift right of the border's middle: in
    // a widget 200 wide the border spans 2 to 198, and the centre is 2 + 30 + 12 + 68 = 112.
    const QPointF centre(r.x() + kTextSideMargin + kTextShift + (r.width() - 2 * kTextSideMargin) / 2,
                         (r.top() + roomBottom) / 2);
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

// Anchored to the widget's bottom at the SVG's own size: with a height of 150 and a picture 60
// high, the top is 150 - 20 - 60 = 70.
QRectF QBDropFileView::imageRect() const {
    QSvgRenderer renderer(imagePath(isReadyToDrop_));
    const QSizeF size = renderer.defaultSize();
    return QRectF(QPointF(kImageX, height() - kImageAboveBottom - size.height()), size);
}

void QBDropFileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPen pen(borderColor(), kLineWidth);
    pen.setDashPattern(kDashPattern);
    pen.setDashOffset(0);
    pen.setCapStyle(Qt::FlatCap);  // a square cap would close the gaps
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(borderRect(), kCornerRadius, kCornerRadius);

    painter.setPen(textColor_);
    painter.setFont(textFont_);
    painter.drawText(textRect(), Qt::AlignHCenter | Qt::AlignVCenter, currentText());

    QSvgRenderer renderer(imagePath(isReadyToDrop_));
    renderer.render(&painter, imageRect());
}

// The early return saves a repaint when the state stays the same.
void QBDropFileView::setReadyToDrop(bool ready) {
    if (isReadyToDrop_ == ready)
        return;
    isReadyToDrop_ = ready;
    update();
}

void QBDropFileView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    setReadyToDrop(true);
    event->setDropAction(dropActionFor(event));
    event->accept();
}

// Each move event is answered by the same test as the entry, and the action is chosen again
// because it belongs to the event.
void QBDropFileView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(dropActionFor(event));
    event->accept();
}

void QBDropFileView::dragLeaveEvent(QDragLeaveEvent* event) {
    setReadyToDrop(false);
    event->accept();
}

void QBDropFileView::dropEvent(QDropEvent* event) {
    if (!acceptsDrag(event->mimeData())) {
        setReadyToDrop(false);
        event->ignore();
        return;
    }
    // acceptsDrag has ensured that there is exactly one URL, so the last is also the first.
    droppedURL_ = event->mimeData()->urls().last();
    event->setDropAction(dropActionFor(event));
    event->accept();
    // Cleared before the action runs, so the owner's code finds the view idle again, with
    // droppedURL_ already set.
    setReadyToDrop(false);
    if (action_)
        action_(this);
}

}  // namespace quenbrook
