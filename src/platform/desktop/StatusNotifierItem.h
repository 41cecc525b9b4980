#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

namespace quenbrook::platform {

class StatusNotifierItemAdaptor;

// A tray icon published on the session bus as a StatusNotifierItem and registered with the
// StatusNotifierWatcher: what the tray icon becomes when a StatusNotifierItem host comes after Qt
// chose the XEmbed tray for the process (Qt picks its tray backend once, at the first tray icon).
// The item has no menu; a click is reported with `activated`, at the point the host gives.
class StatusNotifierItem : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kObjectPath = "/StatusNotifierItem";

    struct Pixmap {
        int width = 0;
        int height = 0;
        QByteArray argb;  // 32-bit ARGB pixels in network byte order
    };
    struct ToolTip {
        QString iconName;
        QList<Pixmap> pixmaps;
        QString title;
        QString text;
    };

    explicit StatusNotifierItem(QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Publishes the item and registers it with the watcher (again whenever the watcher restarts).
    // False when there is no session bus or the object path is taken.
    bool publish();
    bool isPublished() const { return published_; }
    QString serviceName() const { return serviceName_; }

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);

    QList<Pixmap> iconPixmaps() const { return pixmaps_; }
    ToolTip toolTip() const;

    // The host's calls, through the bus adaptor.
    void activate(const QPoint& at);

  Q_SIGNALS:
    void activated(QPoint at);

  private:
    void registerWithWatcher();

    StatusNotifierItemAdaptor* adaptor_ = nullptr;
    QString serviceName_;
    QString toolTip_;
    QList<Pixmap> pixmaps_;
    bool published_ = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierItem::Pixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierItem::Pixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierItem::ToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierItem::ToolTip& toolTip);

// The item's bus interface: the properties and calls a host uses, with the signals that make it read
// the icon and tool tip again.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString IconName READ emptyName)
    Q_PROPERTY(QList<quenbrook::platform::StatusNotifierItem::Pixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(QList<quenbrook::platform::StatusNotifierItem::Pixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(QList<quenbrook::platform::StatusNotifierItem::Pixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(quenbrook::platform::StatusNotifierItem::ToolTip ToolTip READ toolTip)

  public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("quenbrook"); }
    QString title() const { return QStringLiteral("Quenbrook"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }
    QString emptyName() const { return {}; }
    QList<StatusNotifierItem::Pixmap> iconPixmap() const { return item_->iconPixmaps(); }
    QList<StatusNotifierItem::Pixmap> noPixmaps() const { return {}; }
    StatusNotifierItem::ToolTip toolTip() const { return item_->toolTip(); }

  public Q_SLOTS:
    void Activate(int x, int y) { item_->activate(QPoint(x, y)); }
    void SecondaryActivate(int x, int y) { item_->activate(QPoint(x, y)); }
    // No menu: a right click opens the window as a left click does.
    void ContextMenu(int x, int y) { item_->activate(QPoint(x, y)); }
    void Scroll(int, const QString&) {}

  Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

  private:
    StatusNotifierItem* item_;
};

}  // namespace quenbrook::platform

Q_DECLARE_METATYPE(quenbrook::platform::StatusNotifierItem::Pixmap)
Q_DECLARE_METATYPE(quenbrook::platform::StatusNotifierItem::ToolTip)
