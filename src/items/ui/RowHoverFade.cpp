/*
 * Two animations drive the opacity of the hover button, one for the row under the pointer and one
 * for the row it last left. setHoveredIndex hands the hovered row over to the fade-out and starts
 * the fade-in on the new row. Each animation step stores its value and asks for a repaint, and the
 * painting code reads that value back through opacity.
 */
#include "items/ui/RowHoverFade.h"

#include <QVariantAnimation>

namespace quenbrook {

RowHoverFade::RowHoverFade(std::function<void(const QModelIndex&)> repaintRow, QObject* parent)
    : QObject(parent),
      repaintRow_(std::move(repaintRow)),
      fadeIn_(new QVariantAnimation(this)),
      fadeOut_(new QVariantAnimation(this)) {
    for (QVariantAnimation* animation : {fadeIn_, fadeOut_}) {
        animation->setDuration(kFadeMilliseconds);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    // The handlers look the index up at each step, and it may be invalid by then because its row
    // was removed or taken back, so repaintRow_ has to accept an invalid index.
    connect(fadeIn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fadeInOpacity_ = value.toDouble();
        repaintRow_(hoveredIndex_);
    });
    connect(fadeOut_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fadeOutOpacity_ = value.toDouble();
        repaintRow_(fadingIndex_);
    });
    connect(fadeOut_, &QVariantAnimation::finished, this, [this] {
        // The index is cleared before the repaint, so that opacity already answers 0 for the row.
        const QPersistentModelIndex faded = fadingIndex_;
        fadingIndex_ = QPersistentModelIndex();
        repaintRow_(faded);
    });
}

void RowHoverFade::stop() {
    fadeIn_->stop();
    fadeOut_->stop();
}

double RowHoverFade::opacity(const QModelIndex& index) const {
    if (!index.isValid()) {
        return 0.0;
    }
    if (isHovered(index)) {
        return fadeInOpacity_;
    }
    if (fadingIndex_.isValid() && fadingIndex_ == index) {
        return fadeOutOpacity_;
    }
    return 0.0;
}

void RowHoverFade::setHoveredIndex(const QModelIndex& index) {
    const QPersistentModelIndex next(index);
    if (next == hoveredIndex_) {
        return;
    }
    if (hoveredIndex_.isValid()) {
        // Only the row left fades out; a row that was still fading stops at once.
        if (fadingIndex_.isValid() && fadingIndex_ != hoveredIndex_) {
            repaintRow_(fadingIndex_);
        }
        fadingIndex_ = hoveredIndex_;
        fadeOut_->stop();
        // The fade-out starts from the opacity reached so far: a row left at 0.4 fades from 0.4 to
        // 0 instead of jumping to 1 first.
        fadeOutOpacity_ = fadeInOpacity_;
        fadeOut_->setStartValue(fadeInOpacity_);
        fadeOut_->setEndValue(0.0);
        fadeOut_->start();
    }
    hoveredIndex_ = next;
    fadeIn_->stop();
    fadeInOpacity_ = 0.0;
    if (next.isValid()) {
        // This happens when the pointer returns from empty space to the row it had left, which
        // then fades in again from 0.
        if (fadingIndex_ == next) {
            fadingIndex_ = QPersistentModelIndex();
        }
        fadeIn_->setStartValue(0.0);
        fadeIn_->setEndValue(1.0);
        fadeIn_->start();
    }
}

}  // namespace quenbrook
