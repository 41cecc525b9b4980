/*
 * Shows and hides a small always-on-top window and posts a notification after each toggle. Before
 * showing, place() puts the window under the tray icon, whose button is held weakly, so it may
 * vanish at any time and the window then keeps its position.
 */
#include "window/ui/StandInMainWindow.h"

#include "platform/foundation/NotificationCenter.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace quenbrook {

StandInMainWindow::StandInMainWindow() : window_(std::make_unique<QWidget>()) {
    window_->setObjectName(QStringLiteral("QuenbrookMainWindow"));
    window_->setWindowTitle(QStringLiteral("Quenbrook"));
    window_->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(window_.get());
    // The layout already belongs to the window, so adding the label makes the window its owner.
    layout->addWidget(new QLabel(QStringLiteral("Quenbrook")));
    window_->resize(360, 240);
}

StandInMainWindow::~StandInMainWindow() = default;

bool StandInMainWindow::isMainWindowVisible() const {
    return window_->isVisible();
}

void StandInMainWindow::toggleMainWindow(quint32) {
    if (window_->isVisible()) {
        window_->hide();
        postVisibility(false);
        return;
    }
    place();
    window_->show();
    window_->raise();
    window_->activateWindow();
    postVisibility(true);
}

void StandInMainWindow::setStatusItem(std::weak_ptr<platform::StatusItemButton> statusItem) {
    statusItem_ = std::move(statusItem);
}

void StandInMainWindow::centerAroundStatusBar(bool) {
    if (window_->isVisible()) {
        place();
    }
}

void StandInMainWindow::place() {
    const auto item = statusItem_.lock();
    if (!item) {
        return;
    }
    const QRect icon = item->frame();
    QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen) {
        // screenAt gives null when the icon's center lies on no screen.
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1600, 1000);
    int x = icon.center().x() - window_->width() / 2;
    // Keeps the window on the screen: on one spanning 0 to 1599, an icon centered at 1590 gives
    // 1410 for a 360 px window, which is pulled back to 1239. The inner max stops the upper bound
    // from falling below the lower one, which std::clamp does not allow.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() - window_->width()));
    window_->move(x, icon.bottom() + 1 + kGapBelowIcon);
}

void StandInMainWindow::postVisibility(bool visible) {
    platform::NotificationCenter::defaultCenter().post(
        QLatin1String(kMainWindowVisibilityChangedNotification), this,
        {{QLatin1String(kMainWindowVisibilityKey), visible}});
}

}  // namespace quenbrook
