#include "kit/ui/QBPathTableCellView.h"

#include "kit/ui/QBPathControl.h"
#include "kit/ui/QBiCloudTableCellView.h"

#include <QLabel>

namespace quenbrook {

QBPathTableCellView::QBPathTableCellView(QWidget* parent)
    : QWidget(parent), pathControl_(new QBPathControl(this)), cautionImageView_(new QLabel(this)) {
    cautionImageView_->setPixmap(cautionImage(this));
    cautionImageView_->setFixedSize(kCautionSize, kCautionSize);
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

void QBPathTableCellView::layoutChildren() {
    const int pathHeight = std::min(height(), pathControl_->sizeHint().height());
    const int pathTop = (height() - pathHeight) / 2;
    const int cautionLeft = width() - kCautionInset - kCautionSize;
    // The caution image is centred on the path control's middle.
    cautionImageView_->move(cautionLeft, pathTop + (pathHeight - kCautionSize) / 2);
    const int pathRight = showsCaution_ ? cautionLeft - kPathToCaution : width();
    pathControl_->setGeometry(0, pathTop, std::max(0, pathRight), pathHeight);
}

}  // namespace quenbrook
