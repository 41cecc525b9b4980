#pragma once

#include <QWidget>

namespace quenbrook {

class MainWindowFocusRouter;

// STAND-IN for the controls bar under the items list until it lands: an empty 44 px strip that never
// takes the focus.
class StandInControlsBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeight = 44;

    // The real bar reaches the items table through the router; the stand-in has nothing to reach.
    explicit StandInControlsBar(MainWindowFocusRouter* focusRouter, QWidget* parent = nullptr);
    ~StandInControlsBar() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quenbrook
