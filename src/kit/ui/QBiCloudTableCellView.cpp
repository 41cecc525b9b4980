/*
 * Lays out a name and a caution image in a row, and supplies that image to other cells from the
 * style's warning icon.
 */
#include "kit/ui/QBiCloudTableCellView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace quenbrook {

namespace {
constexpr int kCautionSize = 18;
}

// The widget must not be null: its style provides the icon.
QPixmap cautionImage(const QWidget* widget) {
    return widget->style()
        ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, widget)
        .pixmap(kCautionSize, kCautionSize);
}

QBiCloudTableCellView::QBiCloudTableCellView(QWidget* parent)
    : QWidget(parent), textField_(new QLabel(this)), cautionImageView_(new QLabel(this)) {
    cautionImageView_->setPixmap(cautionImage(this));
    cautionImageView_->setFixedSize(kCautionSize, kCautionSize);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 3, 0);
    // The stretch gives the name all spare width, which keeps the image at the right.
    layout->addWidget(textField_, 1);
    layout->addWidget(cautionImageView_);
}

}  // namespace quenbrook
