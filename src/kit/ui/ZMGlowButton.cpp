/*
 * Ties a drop shadow effect to the button's checked state: clicks and setState both end in
 * applyState, which switches the effect.
 */
#include "kit/ui/ZMGlowButton.h"

#include <QGraphicsDropShadowEffect>

namespace quenbrook {

ZMGlowButton::ZMGlowButton(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    connect(this, &QPushButton::toggled, this, [this] { applyState(); });
}

void ZMGlowButton::setShadow(const QColor& color, const QPointF& offset, qreal blurRadius) {
    if (shadow_ == nullptr) {
        shadow_ = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(shadow_);  // takes ownership
    }
    shadow_->setColor(color.toRgb());
    shadow_->setOffset(offset);
    shadow_->setBlurRadius(blurRadius);
    shadowOpacity_ = 0;
    // The effect starts off even on a checked button, until applyState next runs.
    shadow_->setEnabled(false);
}

void ZMGlowButton::setState(bool on) {
    setChecked(on);
    // toggled is emitted only on a change, so this call brings the effect in line when the state
    // stays the same.
    applyState();
}

void ZMGlowButton::applyState() {
    shadowOpacity_ = isChecked() ? 1 : 0;
    if (shadow_ != nullptr)
        shadow_->setEnabled(shadowOpacity_ > 0);
}

}  // namespace quenbrook
