#pragma once

#include "integrations/TipCenter.h"
#include "kit/ui/PopoverHost.h"

#include <QPointer>
#include <QWidget>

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

  Q_SIGNALS:
    void closeRequested();

  private:
    QPointer<TipCenter> center_;
    QString identifier_;
    QToolButton* closeButton_;
};

// Shows one tip in a popover at an anchor while it is the group's current tip and tips are allowed,
// and takes it down when either stops being so. The popover opens when the anchor's window is shown.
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

    QPointer<QWidget> anchor_;
    QString identifier_;
    QPointer<TipCenter> center_;
    QPointer<OnboardingSheetState> state_;
    QPointer<PopoverHost> host_;
    bool evaluationPending_ = false;
};

}  // namespace quenbrook
