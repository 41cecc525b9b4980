#pragma once

#include <QColor>
#include <QPointF>
#include <QPushButton>

class QGraphicsDropShadowEffect;

namespace quenbrook {

// A checkable button whose shadow shows as a glow only while it is on.
class ZMGlowButton : public QPushButton {
    Q_OBJECT

  public:
    explicit ZMGlowButton(QWidget* parent = nullptr);

    // Keeps the shadow for the glow without showing it: it appears when the button is turned on.
    void setShadow(const QColor& color, const QPointF& offset, qreal blurRadius);
    // Turns the button on or off; the glow follows.
    void setState(bool on);
    bool state() const { return isChecked(); }

    // 1 while the glow shows, 0 otherwise.
    qreal shadowOpacity() const { return shadowOpacity_; }
    QGraphicsDropShadowEffect* shadowEffect() const { return shadow_; }

  private:
    void applyState();

    QGraphicsDropShadowEffect* shadow_ = nullptr;  // owned by the button once set
    qreal shadowOpacity_ = 0;
};

}  // namespace quenbrook
