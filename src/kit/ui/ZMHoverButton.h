#pragma once

#include <QIcon>
#include <QToolButton>

#include <functional>

namespace quenbrook {

// A button that shows another image while the pointer is over it (in the active window) and runs a
// function on entering and on leaving.
class ZMHoverButton : public QToolButton {
    Q_OBJECT

  public:
    explicit ZMHoverButton(QWidget* parent = nullptr);

    QIcon hoverImage() const { return hoverImage_; }
    void setHoverImage(const QIcon& image) { hoverImage_ = image; }
    void setHoverEnterBlock(std::function<void()> block) { hoverEnterBlock_ = std::move(block); }
    void setHoverExitBlock(std::function<void()> block) { hoverExitBlock_ = std::move(block); }

    // Brings the look in line with the pointer at once and, unless hidden, starts following the
    // pointer again. Runs after every move, resize and show.
    void updateTrackingAreas();
    bool hasTrackingArea() const { return tracking_; }

    void displayHover();
    void displayNormal();

    void setVisible(bool visible) override;

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool tracksNow() const;

    QIcon hoverImage_;
    QIcon previousImage_;
    bool hasPreviousImage_ = false;
    std::function<void()> hoverEnterBlock_;
    std::function<void()> hoverExitBlock_;
    bool tracking_ = false;
};

}  // namespace quenbrook
