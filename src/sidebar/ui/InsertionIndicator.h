#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace quenbrook {

// The mark where a dragged row will land: a 2 px line between two 6 px dots, in the accent colour,
// inset 4 px on every side. Views that draw their rows themselves call `paint` into the band they
// reserve (`kHeight` high); others place the widget. It enters and leaves over `kFadeMs` with an
// ease-in-out curve, fading while it grows from 0.8 of its size, anchored at its top edge: the
// views keep its progress in a StateFade and hand it to `paint`.
class InsertionIndicator : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kDotDiameter = 6;
    static constexpr int kLineHeight = 2;
    static constexpr int kInset = 4;
    static constexpr int kHeight = kDotDiameter + 2 * kInset;
    static constexpr int kFadeMs = 150;
    static constexpr qreal kEnteringScale = 0.8;

    explicit InsertionIndicator(QWidget* parent = nullptr);
    ~InsertionIndicator() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Draws the mark into `band` (its full width, vertically centred); `progress` 0 is gone, 1 fully in.
    static void paint(QPainter& painter, const QRectF& band, const QColor& accent, qreal progress = 1.0);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quenbrook
