#pragma once

#include <QScrollArea>

namespace quenbrook {

class MMScroller;

// A scroll area whose vertical scroller floats over the content on the right edge instead of taking
// room beside it, and hides while the whole content fits.
class MMScrollView : public QScrollArea {
    Q_OBJECT

  public:
    static constexpr int kScrollerWidth = 15;

    explicit MMScrollView(QWidget* parent = nullptr);

    MMScroller* scroller() const { return scroller_; }

    // Lays the scroller out over the right edge of the viewport, above the content.
    void tile();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void documentFrameChanged();

    MMScroller* scroller_;
};

}  // namespace quenbrook
