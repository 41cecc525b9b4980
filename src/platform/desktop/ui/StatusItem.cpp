#include "platform/desktop/ui/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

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

}  // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent), tray_(std::make_unique<QSystemTrayIcon>()) {
    tray_->setToolTip(QStringLiteral("Quenbrook"));
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) {
            return;
        }
        clickPoint_ = QCursor::pos();
        const QRect now = frame();
        if (lastFrame_.isValid() && now != lastFrame_) {
            Q_EMIT moved();
        }
        lastFrame_ = now;
        Q_EMIT clicked();
    });
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &StatusItem::screensChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &StatusItem::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &StatusItem::screensChanged);
    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::geometryChanged, this, &StatusItem::screensChanged);
    }
}

StatusItem::~StatusItem() = default;

void StatusItem::show() {
    refresh();
    tray_->show();
    lastFrame_ = frame();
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
    tray_->setIcon(shownIcon());
}

bool StatusItem::isVisible() const {
    return tray_->isVisible();
}

QRect StatusItem::frame() const {
    const QRect geometry = tray_->geometry();
    if (geometry.isValid() && !geometry.isEmpty()) {
        return geometry;
    }
    const QPoint at = clickPoint_.isNull() ? QCursor::pos() : clickPoint_;
    return QRect(at, QSize(1, 1));
}

void StatusItem::screensChanged() {
    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::geometryChanged, this, &StatusItem::screensChanged, Qt::UniqueConnection);
    }
    lastFrame_ = frame();
    Q_EMIT moved();
}

}  // namespace quenbrook::platform
