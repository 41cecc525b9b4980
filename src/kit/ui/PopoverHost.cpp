#include "kit/ui/PopoverHost.h"

#include "kit/WindowLevelRoles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace quenbrook {

namespace {

constexpr double kGap = 8.0;
constexpr Qt::WindowFlags kHostFlags = Qt::Tool | Qt::FramelessWindowHint;

// Whether `window` is `host` or was opened from it (a child window, or one transient for it).
bool belongsTo(QWidget* window, const QWidget* host) {
    for (QWidget* w = window; w; w = w->parentWidget()) {
        if (w == host)
            return true;
    }
    QWindow* hostHandle = host->windowHandle();
    for (QWindow* handle = window ? window->windowHandle() : nullptr; handle && hostHandle;
         handle = handle->transientParent()) {
        if (handle == hostHandle)
            return true;
    }
    return false;
}

}  // namespace

PopoverHost::PopoverHost(QWidget* content) : QWidget(nullptr, kHostFlags) {
    setProperty(kLeavesLevelToRuleProperty, true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("popoverFrame"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(10, 10, 10, 10);
    setContent(content);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isVisible())
            close();
    });
}

PopoverHost::~PopoverHost() {
    if (qApp)
        qApp->removeEventFilter(this);
}

void PopoverHost::setContent(QWidget* content) {
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (!content)
        return;
    auto* frame = findChild<QFrame*>(QStringLiteral("popoverFrame"), Qt::FindDirectChildrenOnly);
    frame->layout()->addWidget(content);
    content->show();
}

void PopoverHost::setActivatesWhenShown(bool activates) {
    activatesWhenShown_ = activates;
    setAttribute(Qt::WA_ShowWithoutActivating, !activates);
}

QPointF PopoverHost::placement(const QSizeF& size, const QRectF& anchor, Edge edge,
                               const QRectF& screenArea) {
    const double anchorRight = anchor.x() + anchor.width();
    const double anchorBottom = anchor.y() + anchor.height();
    const double areaRight = screenArea.x() + screenArea.width();
    const double areaBottom = screenArea.y() + screenArea.height();
    double x = 0;
    double y = 0;
    if (edge == Edge::Right) {
        x = anchorRight + kGap;
        // No room on the right: the other side of the anchor.
        if (x + size.width() > areaRight && anchor.x() - kGap - size.width() >= screenArea.x())
            x = anchor.x() - kGap - size.width();
        y = anchor.y() + anchor.height() / 2.0 - size.height() / 2.0;
    } else {
        x = anchor.x() + anchor.width() / 2.0 - size.width() / 2.0;
        y = anchorBottom + kGap;
        if (y + size.height() > areaBottom && anchor.y() - kGap - size.height() >= screenArea.y())
            y = anchor.y() - kGap - size.height();
    }
    x = std::max(screenArea.x(), std::min(areaRight - size.width(), x));
    y = std::max(screenArea.y(), std::min(areaBottom - size.height(), y));
    return {x, y};
}

Qt::WindowFlags PopoverHost::windowFlagsFor(bool activatesWhenShown, QStringView platform) {
    // A Wayland client cannot place a window of its own on the screen, only a popup relative to its
    // parent: a host that only informs (a tip) is made a tool tip there, which the compositor shows
    // where it is asked to beside the owner window. One that takes the keyboard stays a tool window.
    if (!activatesWhenShown && platform.startsWith(QLatin1String("wayland")))
        return Qt::ToolTip | Qt::FramelessWindowHint;
    return kHostFlags;
}

void PopoverHost::showRelativeTo(QWidget* owner, const QRectF& anchor, Edge edge) {
    QWidget* ownerWindow = owner ? owner->window() : nullptr;
    const Qt::WindowFlags flags = windowFlagsFor(activatesWhenShown_, QGuiApplication::platformName());
    if (parentWidget() != ownerWindow || (windowFlags() & (Qt::WindowType_Mask | Qt::FramelessWindowHint)) !=
                                             (flags & (Qt::WindowType_Mask | Qt::FramelessWindowHint))) {
        hide();
        setParent(ownerWindow, flags);  // transient for the owner's window
    }
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor.center().toPoint());
    if (!screen && ownerWindow)
        screen = ownerWindow->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRectF area = screen ? QRectF(screen->availableGeometry()) : QRectF(anchor.center(), QSizeF(0, 0));
    const QSizeF size = frameGeometry().size();
    if (edge == Edge::Right && ownerWindow && ownerWindow->isVisible()) {
        // Beside an anchor near the top of its window (a filter tile), a tall host centred on it would
        // reach over the window's title bar: it starts no higher than the window's own area, where
        // the screen leaves it the room.
        const double ownerTop = ownerWindow->mapToGlobal(QPoint(0, 0)).y();
        if (ownerTop > area.top() && ownerTop <= anchor.top() && area.bottom() - ownerTop >= size.height())
            area.setTop(ownerTop);
    }
    move(placement(size, anchor, edge, area).toPoint());
    qApp->installEventFilter(this);
    show();
    raise();
    if (activatesWhenShown_)
        activateWindow();
}

bool PopoverHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !belongsTo(widget->window(), this))
            close();
    }
    return QWidget::eventFilter(watched, event);
}

void PopoverHost::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverHost::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
}

void PopoverHost::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (qApp)
        qApp->removeEventFilter(this);
    if (!event->spontaneous())
        Q_EMIT closed();
}

}  // namespace quenbrook
