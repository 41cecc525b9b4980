#pragma once

#include <QObject>
#include <QPersistentModelIndex>

#include <functional>

class QVariantAnimation;

namespace quenbrook {

// The fade of the hover button across the rows of a view: the row under the pointer fades its button
// in, the row it left fades it out. A row that was still fading when the pointer left another stops at
// once. Repaints go through `repaintRow`.
class RowHoverFade : public QObject {
  public:
    static constexpr int kFadeMilliseconds = 150;

    RowHoverFade(std::function<void(const QModelIndex&)> repaintRow, QObject* parent);

    // The row under the pointer; an invalid index when there is none.
    void setHoveredIndex(const QModelIndex& index);
    bool isHovered(const QModelIndex& index) const {
        return hoveredIndex_.isValid() && hoveredIndex_ == index;
    }
    // The hover button's opacity in the row at `index`, 0 to 1.
    double opacity(const QModelIndex& index) const;
    // Ends both fades where they are.
    void stop();

  private:
    std::function<void(const QModelIndex&)> repaintRow_;
    QPersistentModelIndex hoveredIndex_;
    QPersistentModelIndex fadingIndex_;
    QVariantAnimation* fadeIn_;
    QVariantAnimation* fadeOut_;
    double fadeInOpacity_ = 0.0;
    double fadeOutOpacity_ = 0.0;
};

}  // namespace quenbrook
