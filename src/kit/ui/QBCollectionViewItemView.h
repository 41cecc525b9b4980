#pragma once

#include <QWidget>

#include <functional>

namespace quenbrook {

// An item of a grid that reports double clicks to its owner instead of handling them.
class QBCollectionViewItemView : public QWidget {
    Q_OBJECT

  public:
    using DoubleClicked = std::function<void(QBCollectionViewItemView* view)>;

    explicit QBCollectionViewItemView(QWidget* parent = nullptr);

    // The owner's double-click handler; without one double clicks are ordinary clicks.
    void setDoubleClicked(DoubleClicked handler) { doubleClicked_ = std::move(handler); }

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    DoubleClicked doubleClicked_;
};

}  // namespace quenbrook
