/*
 * Puts a tray icon on the session bus: the icon is turned into raw pixel arrays, which an adaptor
 * offers to the panel together with the tool tip. publish() exports the object, takes the service
 * name and tells the watcher. The setters store a new value before they signal it, so a host that
 * reads again on the signal gets the new one. Clicks come the other way, through the adaptor to
 * activate().
 */
#include "platform/desktop/StatusNotifierItem.h"

#include "platform/desktop/TrayHostWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QtEndian>

namespace quenbrook::platform {

namespace {

// Hosts pick the size that fits their panel from these.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// Counted over the whole process so that service names differ: with process id 4321 the first item
// is org.kde.StatusNotifierItem-4321-101, the next ends in -102.
int nextInstance = 0;

QList<StatusNotifierItem::Pixmap> pixmapsOf(const QIcon& icon) {
    QList<StatusNotifierItem::Pixmap> out;
    if (icon.isNull()) {
        return out;
    }
    for (int size : kPixmapSizes) {
        // The ratio 1.0 makes the size count in real pixels. QIcon may give a smaller picture than
        // asked for, so the width and height sent are the image's own.
        const QImage image =
            icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) {
            continue;
        }
        StatusNotifierItem::Pixmap pixmap;
        pixmap.width = image.width();
        pixmap.height = image.height();
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        // Rows are packed without padding, and the conversion puts alpha first in memory:
        // 0xFF112233 becomes the bytes FF 11 22 33 on a machine of either byte order.
        auto* pixels = reinterpret_cast<quint32*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                *pixels++ = qToBigEndian(line[x]);
            }
        }
        out.append(pixmap);
    }
    return out;
}

}  // namespace

// The order and types written here make the D-Bus signature, (iiay) for a pixmap; the reading
// operator must take them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierItem::Pixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierItem::Pixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierItem::ToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierItem::ToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), item_(item) {
    setAutoRelaySignals(false);
}

StatusNotifierItem::StatusNotifierItem(QObject* parent) : QObject(parent) {
    // Pixmap comes first because the signature of the list is built from it, and the tool tip's,
    // (sa(iiay)ss), from the list's.
    qDBusRegisterMetaType<Pixmap>();
    qDBusRegisterMetaType<QList<Pixmap>>();
    qDBusRegisterMetaType<ToolTip>();
    adaptor_ = new StatusNotifierItemAdaptor(this);
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++nextInstance + 100);
}

StatusNotifierItem::~StatusNotifierItem() {
    // The object path is the same for every item, so one that was not published must leave it
    // alone: it may belong to another item of this process.
    if (published_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(kObjectPath));
        bus.unregisterService(serviceName_);
    }
}

bool StatusNotifierItem::publish() {
    if (published_) {
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerObject(QLatin1String(kObjectPath), this)) {
        return false;
    }
    // The name comes after the object, so a caller that sees the name finds the object. On failure
    // the path is given back, and a later publish() can try again.
    if (!bus.registerService(serviceName_)) {
        bus.unregisterObject(QLatin1String(kObjectPath));
        return false;
    }
    published_ = true;
    // A watcher that starts again (the panel restarted) forgets its items: register with the new one.
    auto* watcher = new QDBusServiceWatcher(QLatin1String(TrayHostWatcher::kWatcherService), bus,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    // The service watcher reports only later registrations; this call reaches a tray watcher that
    // already runs.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(TrayHostWatcher::kWatcherService), QLatin1String(TrayHostWatcher::kWatcherPath),
        QLatin1String(TrayHostWatcher::kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Not waited for: a watcher that does not answer must not hold the program up.
    QDBusConnection::sessionBus().asyncCall(call);
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    pixmaps_ = pixmapsOf(icon);
    if (published_) {
        Q_EMIT adaptor_->NewIcon();
    }
}

void StatusNotifierItem::setToolTip(const QString& text) {
    toolTip_ = text;
    if (published_) {
        Q_EMIT adaptor_->NewToolTip();
    }
}

StatusNotifierItem::ToolTip StatusNotifierItem::toolTip() const {
    return ToolTip{QString(), {}, toolTip_, QString()};
}

void StatusNotifierItem::activate(const QPoint& at) {
    Q_EMIT activated(at);
}

}  // namespace quenbrook::platform
