#include "platform/desktop/ui/StatusItem.h"

#include "platform/desktop/StatusNotifierItem.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace quenbrook::platform {

namespace {

// Panels ask for these sizes, at device pixel ratios 1 and 2.
constexpr int kSizes[] = {16, 22, 24, 32, 44, 48, 64};

QIcon dimmed(const QIcon& icon) {
    if (icon.isNull()) {
        return icon;
    }
    QIcon out;
    for (int size : kSizes) {
        out.addPixmap(icon.pixmap(QSize(size, size), QIcon::Disabled));
    }
    return out;
}

// An XEmbed tray icon is a window of ours that the tray reparented: Qt reports its geometry relative to
// the tray's socket window, so its place on screen is asked of the X server.
std::optional<QPoint> embeddedIconOrigin() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return std::nullopt;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QSystemTrayIconSys") || !widget->isVisible()) {
            continue;
        }
        xcb_connection_t* connection = x11->connection();
        const xcb_window_t window = xcb_window_t(widget->winId());
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        if (!reply) {
            return std::nullopt;
        }
        const QPoint origin(reply->dst_x, reply->dst_y);
        std::free(reply);
        return origin / widget->devicePixelRatioF();
    }
    return std::nullopt;
}

// Qt's StatusNotifierItem tray icon publishes itself at this path of the session bus.
bool qtTrayIsOnTheBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() &&
           bus.objectRegisteredAt(QLatin1String(StatusNotifierItem::kObjectPath)) != nullptr;
}

}  // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent) {
    makeTray();
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &StatusItem::screensChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &StatusItem::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &StatusItem::screensChanged);
    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::geometryChanged, this, &StatusItem::screensChanged);
    }
}

StatusItem::~StatusItem() = default;

void StatusItem::makeTray() {
    // The old icon goes first: a StatusNotifierItem icon holds its bus path until it is gone.
    tray_.reset();
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(platform::StringTable::text("Quenbrook"));
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A second click soon after the first reaches an XEmbed icon as a double click instead of a
        // second press: it is a click all the same.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            handleClick(QCursor::pos());
        }
    });
}

void StatusItem::handleClick(const QPoint& at) {
    clickPoint_ = at;
    const QRect now = frame();
    if (lastFrame_.isValid() && now != lastFrame_) {
        Q_EMIT moved();
    }
    lastFrame_ = now;
    Q_EMIT clicked();
}

bool StatusItem::remakeForHost(TrayHostSource::Protocol protocol) {
    if (protocol == TrayHostSource::Protocol::StatusNotifier && statusNotifierItem_) {
        return true;  // registers again with a new watcher by itself
    }
    statusNotifierItem_.reset();
    makeTray();
    refresh();
    if (protocol == TrayHostSource::Protocol::XEmbed || !wantsShown_ || qtTrayIsOnTheBus()) {
        return true;
    }
    // Qt keeps its XEmbed tray for this process; the icon goes on the bus by itself.
    tray_->hide();
    auto item = std::make_unique<StatusNotifierItem>();
    item->setToolTip(platform::StringTable::text("Quenbrook"));
    item->setIcon(shownIcon());
    connect(item.get(), &StatusNotifierItem::activated, this, [this](QPoint at) {
        // A host that does not know where the click was says (0, 0).
        handleClick(at.isNull() ? QCursor::pos() : at);
    });
    if (!item->publish()) {
        refresh();
        return false;
    }
    statusNotifierItem_ = std::move(item);
    return true;
}

void StatusItem::show() {
    wantsShown_ = true;
    refresh();
}

void StatusItem::setImage(const QIcon& image) {
    image_ = image;
    refresh();
}

void StatusItem::setAppearsDisabled(bool disabled) {
    disabled_ = disabled;
    refresh();
}

QIcon StatusItem::shownIcon() const {
    return disabled_ ? dimmed(image_) : image_;
}

void StatusItem::refresh() {
    const QIcon icon = shownIcon();
    if (statusNotifierItem_) {
        statusNotifierItem_->setIcon(icon);
        return;
    }
    tray_->setIcon(icon);
    if (wantsShown_ && !icon.isNull() && !tray_->isVisible()) {
        tray_->show();
        lastFrame_ = frame();
    }
}

bool StatusItem::isVisible() const {
    return statusNotifierItem_ ? wantsShown_ : tray_->isVisible();
}

QRect StatusItem::frame() const {
    if (!statusNotifierItem_) {
        const QRect geometry = tray_->geometry();
        if (tray_->isVisible() && geometry.isValid() && !geometry.isEmpty()) {
            if (const std::optional<QPoint> origin = embeddedIconOrigin()) {
                return QRect(*origin, geometry.size());
            }
            return geometry;
        }
    }
    // A StatusNotifierItem host does not say where it draws the icon: the last click on it stands for
    // it. With no tray showing the icon, or before the first click, there is no frame: the pointer is
    // not where the icon is.
    const bool hostShowsIcon = statusNotifierItem_ || QSystemTrayIcon::isSystemTrayAvailable();
    if (!isVisible() || !hostShowsIcon || clickPoint_.isNull()) {
        return {};
    }
    return QRect(clickPoint_, QSize(1, 1));
}

void StatusItem::screensChanged() {
    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::geometryChanged, this, &StatusItem::screensChanged, Qt::UniqueConnection);
    }
    lastFrame_ = frame();
    Q_EMIT moved();
}

}  // namespace quenbrook::platform
