#pragma once

#include <QWidget>

#include <functional>

namespace quenbrook {

// A widget whose drawing is a function: when one is set it draws everything, otherwise the widget
// draws as a plain widget (nothing).
class ZMBlockDrawView : public QWidget {
    Q_OBJECT

  public:
    using DrawRectBlock =
        std::function<void(ZMBlockDrawView* view, QPainter& painter, const QRect& dirtyRect)>;

    explicit ZMBlockDrawView(QWidget* parent = nullptr);
    ZMBlockDrawView(const QRect& frame, DrawRectBlock drawBlock, QWidget* parent = nullptr);

    const DrawRectBlock& drawRectBlock() const { return drawRectBlock_; }
    void setDrawRectBlock(DrawRectBlock block);

    // Whether the widget says it paints every pixel itself (no background drawn under it).
    bool reportAsOpaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }
    void setReportAsOpaque(bool opaque) { setAttribute(Qt::WA_OpaquePaintEvent, opaque); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    DrawRectBlock drawRectBlock_;
};

}  // namespace quenbrook
