#pragma once

#include "integrations/TipCenter.h"
#include "kit/ui/PopoverHost.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class QToolButton;

namespace quenbrook {

class OnboardingSheetState;

// A feature tip's content: its symbol, title and message, and a close button that ends the tip for
// good (invalidated with `tipClosed`).
class TipView : public QWidget {
    Q_OBJECT
  public:
    TipView(TipCenter* center, const TipCenter::Tip& tip, QWidget* parent = nullptr);
    QToolButton* closeButton() const { return closeButton_; }
    const QString& identifier() const { return identifier_; }
    enum class ArrowEdge { Top, Bottom, Left };
    // The arrow on one edge of the view that points at what the tip names, `offset` along that edge
    // (from the view's left edge for the top and bottom, from its top for the left); none while unset.
    void setArrow(int offset, ArrowEdge edge);
    std::optional<int> arrowOffset() const { return arrowOffset_; }
    ArrowEdge arrowEdge() const { return arrowEdge_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  Q_SIGNALS:
    void closeRequested();

  private:
    QPointer<TipCenter> center_;
    QString identifier_;
    QToolButton* closeButton_;
    std::optional<int> arrowOffset_;
    ArrowEdge arrowEdge_ = ArrowEdge::Top;
};

// The pace of the tips on screen: one at a time, a moment after their window shows and a pause after
// the previous one went. Main thread only.
namespace tippacing {
inline constexpr int kPauseAfterWindowShowsMs = 1500;
inline constexpr int kPauseBetweenTipsMs = 6000;
// How long the tip `identifier` still waits, given when its window last showed; 0 when it may show.
int millisecondsUntilShown(const QString& identifier, std::chrono::steady_clock::time_point windowShownAt);
// A tip on screen went away (closed, acted on, or put away with its window).
void noteGone(const QString& identifier);
}  // namespace tippacing

// Shows one tip in a popover at an anchor while it is the group's current tip and tips are allowed,
// and takes it down when either stops being so. The popover opens a moment after the anchor's window
// is shown, and never right after another tip went: one tip at a time, with a pause between them. It
// lies inside the anchor's window, under the anchor (over it when there is no room), its arrow
// pointing at the anchor.
class TipAnchor : public QObject {
    Q_OBJECT
  public:
    static constexpr QLatin1StringView kCloseAccessibleName{"Close tip"};

    // `center` and `state` default to the shared ones.
    TipAnchor(QWidget* anchor, QString tipIdentifier, TipCenter* center = nullptr,
              OnboardingSheetState* state = nullptr);
    ~TipAnchor() override;

    // The user did what the tip teaches: it is invalidated with `actionPerformed` (also before its
    // turn, so it is never offered to someone who already knows).
    void actionPerformed();
    // Whether the tip's popover is up, and the popover itself (tests).
    bool isShowing() const;
    PopoverHost* popover() const { return host_; }
    TipView* view() const;

    // Checks again whether the popover belongs on screen.
    void evaluate();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show(const TipCenter::Tip& tip);
    void hide();
    void placeInsideTheWindow();

    QPointer<QWidget> anchor_;
    QString identifier_;
    QPointer<TipCenter> center_;
    QPointer<OnboardingSheetState> state_;
    QPointer<PopoverHost> host_;
    bool evaluationPending_ = false;
    QTimer* pause_ = nullptr;
    std::chrono::steady_clock::time_point windowShownAt_;
};

}  // namespace quenbrook
