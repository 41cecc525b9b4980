#pragma once

#include <QWidget>

class QLabel;
class QPainter;

namespace quenbrook {

class QBPathControl;

// A table cell showing a path with an optional caution image at its right end: while the caution
// shows, the path ends just before it, otherwise at the cell's edge.
class QBPathTableCellView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kCautionSize = 18;
    static constexpr int kCautionInset = 3;  // from the cell's right edge
    static constexpr int kPathToCaution = 2;

    explicit QBPathTableCellView(QWidget* parent = nullptr);

    QBPathControl* pathControl() const { return pathControl_; }
    QLabel* cautionImageView() const { return cautionImageView_; }

    void setShowsCaution(bool showsCaution, const QString& toolTip);
    bool showsCaution() const { return showsCaution_; }

    // Where a cell at `cell` puts its path control and its caution image, for views that paint their
    // rows with `paintCell` instead of holding a cell per row.
    static QRect pathControlRect(const QRect& cell, const QWidget* widget, bool showsCaution);
    static QRect cautionRect(const QRect& cell, const QWidget* widget);
    // Draws the cell as it shows itself: the path control and, when asked, the caution image.
    static void paintCell(QPainter* painter, const QRect& cell, const QString& path, bool showsCaution,
                          const QWidget* widget, const QColor& textColor);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutChildren();

    QBPathControl* pathControl_;
    QLabel* cautionImageView_;
    bool showsCaution_ = false;
};

}  // namespace quenbrook
