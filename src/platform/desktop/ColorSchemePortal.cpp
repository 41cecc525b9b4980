/*
 * Reads the desktop's color-scheme setting over the session bus and reports when it changes. The
 * constructor subscribes to the change signal before it makes the first Read, so a change between
 * the two is not missed. The Read reply and the signal both pass through unwrap and toScheme to
 * apply, which keeps the last value and emits only when it differs.
 */
#include "platform/desktop/ColorSchemePortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>

namespace quenbrook::platform {

namespace {

constexpr QLatin1StringView kService{"org.freedesktop.portal.Desktop"};
constexpr QLatin1StringView kPath{"/org/freedesktop/portal/desktop"};
constexpr QLatin1StringView kInterface{"org.freedesktop.portal.Settings"};
constexpr QLatin1StringView kNamespace{"org.freedesktop.appearance"};
constexpr QLatin1StringView kKey{"color-scheme"};

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant value) {
    // A plain number ends the loop early, and three rounds bound the nesting. A value that is no
    // number comes out as 0, which toScheme turns into NoPreference.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            // A nested variant can arrive still marshalled and has to be streamed out before its
            // type can be seen.
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value.toUInt();
}

ColorSchemePortal::Scheme toScheme(uint raw) {
    switch (raw) {
        case 1:
            return ColorSchemePortal::Scheme::Dark;
        case 2:
            return ColorSchemePortal::Scheme::Light;
        default:
            return ColorSchemePortal::Scheme::NoPreference;
    }
}

}  // namespace

ColorSchemePortal::ColorSchemePortal(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(QString(kService), QString(kPath), QString(kInterface), QStringLiteral("SettingChanged"),
                    this, SLOT(onSettingChanged(QDBusMessage)));
    }
    refresh();
}

void ColorSchemePortal::refresh() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString(kService), QString(kPath), QString(kInterface),
                                                       QStringLiteral("Read"));
    call << QString(kNamespace) << QString(kKey);
    // Blocks the calling thread for up to 1000 ms. An error or timeout is no ReplyMessage, so the
    // last known scheme stays.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        apply(toScheme(unwrap(reply.arguments().constFirst())));
    }
}

void ColorSchemePortal::onSettingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // The signal is shared by all the portal's settings: namespace, key, then the new value.
    if (args.size() == 3 && args.at(0).toString() == QLatin1String(kNamespace) &&
        args.at(1).toString() == QLatin1String(kKey)) {
        apply(toScheme(unwrap(args.at(2))));
    }
}

void ColorSchemePortal::apply(Scheme scheme) {
    // The Read made by the constructor emits before the creator can connect, so the starting value
    // has to be taken from scheme().
    if (scheme == scheme_) {
        return;
    }
    scheme_ = scheme;
    Q_EMIT schemeChanged(scheme);
}

}  // namespace quenbrook::platform
