#include "integrations/ui/TipPopover.h"

#include "integrations/OnboardingSheetState.h"
#include "kit/ZMImageOperations.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "kit/ui/PopoverHost.h"
#include "model/QBFilterIconRenderer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenbrook {

namespace {
constexpr int kSymbolSize = 28;
constexpr int kTextWidth = 260;
}  // namespace

TipView::TipView(TipCenter* center, const TipCenter::Tip& tip, QWidget* parent)
    : QWidget(parent), center_(center), identifier_(tip.identifier) {
    setObjectName(QStringLiteral("TipView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 8, 12);
    layout->setSpacing(10);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setPixmap(tintedIconPixmap(QBFilterIconRenderer::symbolImageWithName(tip.symbol, QString()),
                                       QSize(kSymbolSize, kSymbolSize), devicePixelRatioF(),
                                       palette().color(QPalette::Highlight)));
    symbol->setFixedSize(kSymbolSize, kSymbolSize);
    layout->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(tip.title(), this);
    title->setObjectName(QStringLiteral("title"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    auto* message = new QLabel(tip.message(), this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    message->setFixedWidth(kTextWidth);
    texts->addWidget(title);
    texts->addWidget(message);
    layout->addLayout(texts);

    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("close"));
    closeButton_->setAutoRaise(true);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setAccessibleName(QString(TipAnchor::kCloseAccessibleName));
    // Secondary, and in the colours of the moment: a light/dark switch redraws it.
    closeButton_->setIcon(
        paletteTintedIcon(QBFilterIconRenderer::symbolImageWithName(QStringLiteral("xmark"), QString()),
                          closeButton_, QPalette::PlaceholderText, QPalette::WindowText));
    closeButton_->setIconSize(QSize(10, 10));
    layout->addWidget(closeButton_, 0, Qt::AlignTop);
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (center_) {
            center_->invalidate(identifier_, TipCenter::InvalidationReason::tipClosed);
        }
        Q_EMIT closeRequested();
    });
}

TipAnchor::TipAnchor(QWidget* anchor, QString tipIdentifier, TipCenter* center, OnboardingSheetState* state)
    : QObject(anchor),
      anchor_(anchor),
      identifier_(std::move(tipIdentifier)),
      center_(center ? center : &TipCenter::shared()),
      state_(state ? state : &OnboardingSheetState::shared()) {
    connect(center_.data(), &TipCenter::currentTipChanged, this, &TipAnchor::evaluate);
    connect(state_.data(), &OnboardingSheetState::allowsTipsChanged, this, &TipAnchor::evaluate);
    if (anchor_) {
        anchor_->installEventFilter(this);
        if (QWidget* window = anchor_->window(); window && window != anchor_) {
            window->installEventFilter(this);
        }
    }
    evaluate();
}

TipAnchor::~TipAnchor() {
    if (host_) {
        host_->deleteLater();
    }
}

bool TipAnchor::eventFilter(QObject* watched, QEvent* event) {
    Q_UNUSED(watched);
    const QEvent::Type type = event->type();
    // Shown again when the window comes back; moved along while it is up; never reopened by a move
    // after the user clicked it away.
    const bool relevant = type == QEvent::Show || type == QEvent::Hide ||
                          ((type == QEvent::Move || type == QEvent::Resize) && isShowing());
    if (relevant && !evaluationPending_) {
        evaluationPending_ = true;
        // After the window manager placed the window.
        QMetaObject::invokeMethod(
            this,
            [this] {
                evaluationPending_ = false;
                evaluate();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TipAnchor::actionPerformed() {
    if (center_) {
        center_->invalidate(identifier_, TipCenter::InvalidationReason::actionPerformed);
    }
}

bool TipAnchor::isShowing() const {
    return host_ && host_->isVisible();
}

TipView* TipAnchor::view() const {
    return host_ ? qobject_cast<TipView*>(host_->content()) : nullptr;
}

void TipAnchor::evaluate() {
    const TipCenter::Tip* tip = center_ ? center_->currentTip() : nullptr;
    const bool wanted = tip && tip->identifier == identifier_ && state_ && state_->allowsTips() && anchor_ &&
                        anchor_->isVisible();
    if (!wanted) {
        hide();
        return;
    }
    show(*tip);
}

void TipAnchor::show(const TipCenter::Tip& tip) {
    if (!host_) {
        host_ = new PopoverHost();
        host_->setObjectName(QStringLiteral("TipPopover"));
        // A tip informs: the keyboard stays in the window it points into.
        host_->setActivatesWhenShown(false);
        auto* view = new TipView(center_, tip);
        connect(view, &TipView::closeRequested, host_.data(), &QWidget::close);
        host_->setContent(view);
    }
    const QRectF anchorRect(QRectF(anchor_->mapToGlobal(QPoint(0, 0)), QSizeF(anchor_->size())));
    host_->showRelativeTo(anchor_, anchorRect, PopoverHost::Edge::Below);
}

void TipAnchor::hide() {
    if (host_) {
        host_->close();
        host_->deleteLater();
        host_ = nullptr;
    }
}

}  // namespace quenbrook
