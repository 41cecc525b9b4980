/*
 * Places a path control and an optional caution image in a table cell, both as child widgets and
 * as plain painting. The two static rectangle methods serve both ways, so a painted row matches a
 * real cell. A change of the caution or of the cell's size lays the children out again.
 */
#include "kit/ui/QBPathTableCellView.h"

#include "kit/ui/QBPathControl.h"
#include "kit/ui/QBiCloudTableCellView.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace quenbrook {

QBPathTableCellView::QBPathTableCellView(QWidget* parent)
    : QWidget(parent), pathControl_(new QBPathControl(this)), cautionImageView_(new QLabel(this)) {
    cautionImageView_->setPixmap(cautionImage(this));
    cautionImageView_->setFixedSize(kCautionSize, kCautionSize);
    // Hides the label, which would otherwise show along with the cell, and makes the first layout.
    setShowsCaution(false, QString());
}

void QBPathTableCellView::setShowsCaution(bool showsCaution, const QString& toolTip) {
    showsCaution_ = showsCaution;
    cautionImageView_->setVisible(showsCaution);
    cautionImageView_->setToolTip(showsCaution ? toolTip : QString());
    layoutChildren();
}

void QBPathTableCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Centres the control vertically at its preferred height, or at the cell's height if that is less.
// With a width of 200 the caution starts at 200 - 3 - 18 = 179, so the path ends at 177; without a
// caution it takes all 200.
QRect QBPathTableCellView::pathControlRect(const QRect& cell, const QWidget* widget, bool showsCaution) {
    const int pathHeight = std::min(
        cell.height(), widget ? QBPathControl::preferredHeight(widget->fontMetrics()) : cell.height());
    const int pathTop = cell.top() + (cell.height() - pathHeight) / 2;
    const int cautionLeft = cell.width() - kCautionInset - kCautionSize;
    const int pathRight = showsCaution ? cautionLeft - kPathToCaution : cell.width();
    return QRect(cell.left(), pathTop, std::max(0, pathRight), pathHeight);
}

QRect QBPathTableCellView::cautionRect(const QRect& cell, const QWidget* widget) {
    // Only the vertical place is used, and that does not depend on the caution flag.
    const QRect path = pathControlRect(cell, widget, true);
    // The caution image is centred on the path control's middle.
    return QRect(cell.left() + cell.width() - kCautionInset - kCautionSize,
                 path.top() + (path.height() - kCautionSize) / 2, kCautionSize, kCautionSize);
}

void QBPathTableCellView::paintCell(QPainter* painter, const QRect& cell, const QString& path,
                                    bool showsCaution, const QWidget* widget, const QColor& textColor) {
    QBPathControl::paintPath(painter, pathControlRect(cell, widget, showsCaution), path, widget, textColor);
    // The image comes from the widget's style, so without a widget no caution is drawn.
    if (showsCaution && widget)
        painter->drawPixmap(cautionRect(cell, widget), cautionImage(widget));
}

void QBPathTableCellView::layoutChildren() {
    const QRect cell = rect();
    // A move is enough, as the label's size was fixed in the constructor. The path control itself
    // is passed as the widget because its font decides the height.
    cautionImageView_->move(cautionRect(cell, pathControl_).topLeft());
    pathControl_->setGeometry(pathControlRect(cell, pathControl_, showsCaution_));
}

}  // namespace quenbrook
