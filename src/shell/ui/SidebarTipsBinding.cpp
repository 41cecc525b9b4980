/*
 * Answers the sidebar's questions about its filters tip from the shared tip center and onboarding
 * state, and shows the tip in a popover. Both sources call the sidebar's change handler, which
 * lets it ask again. When the pause between tips is still running, showing is put off and the same
 * handler runs after it. The popover is built on the first showing and reused while it exists.
 */
#include "shell/ui/SidebarTipsBinding.h"

#include "integrations/OnboardingSheetState.h"
#include "integrations/TipCenter.h"
#include "integrations/ui/TipPopover.h"
#include "kit/ui/PopoverHost.h"
#include "sidebar/SidebarTips.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace quenbrook {

namespace {

class ProgramSidebarTips : public SidebarTips {
  public:
    // The popover is created without a parent, so it is released here. The QPointer is null if
    // something else has already deleted it.
    ~ProgramSidebarTips() override {
        if (host_) {
            host_->deleteLater();
        }
    }

    bool allowsTips() const override { return OnboardingSheetState::shared().allowsTips(); }

    bool isFiltersTipCurrent() const override {
        return TipCenter::shared().isCurrent(QString(TipCenter::kFiltersTip));
    }

    void setChangeHandler(std::function<void()> handler) override {
        // This object is the context of both connections and of the retry timer, so replacing it
        // drops them all and the old handler gets no more calls. An empty handler therefore just
        // disconnects.
        connections_ = std::make_unique<QObject>();
        handler_ = handler;
        if (!handler) {
            return;
        }
        QObject::connect(&TipCenter::shared(), &TipCenter::currentTipChanged, connections_.get(), handler);
        QObject::connect(&OnboardingSheetState::shared(), &OnboardingSheetState::allowsTipsChanged,
                         connections_.get(), handler);
    }

    void invalidateFiltersTip() override {
        TipCenter::shared().invalidate(QString(TipCenter::kFiltersTip),
                                       TipCenter::InvalidationReason::actionPerformed);
    }

    void showFiltersTip(const QRect& columnRect) override {
        const TipCenter::Tip* tip = TipCenter::shared().tip(QString(TipCenter::kFiltersTip));
        if (!tip) {
            return;
        }
        // `widgetAt` takes screen coordinates, so `columnRect` must be in them too. If no widget
        // of this program lies at its centre, the active window stands in.
        QWidget* owner = QApplication::widgetAt(columnRect.center());
        owner = owner ? owner->window() : QApplication::activeWindow();
        if (!owner) {
            return;
        }
        const QString identifier(TipCenter::kFiltersTip);
        // The pause holds back only a popover that is not up yet; a visible one is placed again at
        // once.
        if (!host_ || !host_->isVisible()) {
            // A pause after the previous tip went: asked again once it is over.
            if (const int wait = tippacing::millisecondsUntilShown(identifier, {}); wait > 0) {
                if (handler_ && connections_) {
                    QTimer::singleShot(wait, connections_.get(), handler_);
                }
                return;
            }
        }
        if (!host_) {
            host_ = new PopoverHost();
            host_->setObjectName(QStringLiteral("FiltersTipPopover"));
            // A tip informs: the keyboard stays in the window it points into.
            host_->setActivatesWhenShown(false);
            auto* view = new TipView(&TipCenter::shared(), *tip);
            QObject::connect(view, &TipView::closeRequested, host_.data(), &QWidget::close);
            QObject::connect(host_.data(), &PopoverHost::closed, host_.data(),
                             [identifier] { tippacing::noteGone(identifier); });
            host_->setContent(view);
        }
        host_->showRelativeTo(owner, QRectF(columnRect), PopoverHost::Edge::Right);
        // The arrow points left at the middle of the column, when the tip is on its right.
        if (auto* view = qobject_cast<TipView*>(host_->content()); view && host_->x() >= columnRect.right()) {
            // The arrow offset counts from the view's own top: with the column's middle at y 400,
            // the popover at 300 and the view 10 below the popover's top, it is 90.
            view->setArrow(columnRect.center().y() - host_->y() - view->mapTo(host_, QPoint(0, 0)).y(),
                           TipView::ArrowEdge::Left);
        }
    }

    void hideFiltersTip() override {
        if (host_) {
            host_->hide();
        }
    }

  private:
    std::unique_ptr<QObject> connections_;
    std::function<void()> handler_;
    QPointer<PopoverHost> host_;
};

}  // namespace

void bindSidebarTips() {
    SidebarTips::setShared(std::make_shared<ProgramSidebarTips>());
}

}  // namespace quenbrook
