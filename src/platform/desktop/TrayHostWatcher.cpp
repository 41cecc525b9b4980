/*
 * Keeps one flag per tray protocol that says whether a host is there, and calls the handler when a
 * flag flips. XEmbed hosts are followed over a separate X connection, whose socket wakes
 * drainEvents(); StatusNotifier hosts are followed through session bus signals. In both cases a
 * notification is only a hint: the state is read again and compared with the old flag. The
 * constructor fills the flags without reporting, and hasHost() answers from them without asking a
 * server.
 */
#include "platform/desktop/TrayHostWatcher.h"
#include "platform/desktop/XcbScreen.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace quenbrook::platform {

struct TrayHostWatcher::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t selection = 0;
    std::uint8_t xfixesFirstEvent = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~X11() {
        // The notifier watches the connection's file descriptor, which xcb_disconnect closes, so
        // it has to go first.
        notifier.reset();
        if (connection) {
            xcb_disconnect(connection);
        }
    }
};

TrayHostWatcher::TrayHostWatcher(QObject* parent) : QObject(parent) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        auto x11 = std::make_unique<X11>();
        int screenNumber = 0;
        // The extension data belongs to xcb's cache and must not be freed, unlike the replies
        // below.
        const xcb_query_extension_reply_t* xfixes =
            XcbScreen::connect(&x11->connection, &x11->root, &screenNumber)
                ? xcb_get_extension_data(x11->connection, &xcb_xfixes_id)
                : nullptr;
        if (xfixes && xfixes->present) {
            x11->xfixesFirstEvent = xfixes->first_event;
            // XFixes expects a client to state its version before other requests; the answer
            // itself is not used.
            std::free(xcb_xfixes_query_version_reply(
                x11->connection, xcb_xfixes_query_version(x11->connection, XCB_XFIXES_MAJOR_VERSION, 0),
                nullptr));
            const QByteArray name =
                QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + QByteArray::number(screenNumber);
            x11->selection = XcbScreen::atom(x11->connection, name.constData());
            // Selected before the owner is first read, so that a change in between still arrives
            // as an event. The last two masks cover a panel that dies without giving up the
            // selection.
            xcb_xfixes_select_selection_input(x11->connection, x11->root, x11->selection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_flush(x11->connection);
            x11->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x11->connection),
                                                              QSocketNotifier::Read);
            connect(x11->notifier.get(), &QSocketNotifier::activated, this, &TrayHostWatcher::drainEvents);
            x11_ = std::move(x11);
            readSelectionOwner();
        }
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(QLatin1String(kWatcherService), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &TrayHostWatcher::statusNotifierHostsChanged);
        for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
            // Both signals lead to the same slot, which reads the property again: when one host
            // leaves and the property still says true, nothing is reported.
            bus.connect(QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
                        QLatin1String(kWatcherService), QLatin1String(signal), this,
                        SLOT(statusNotifierHostsChanged()));
        }
        readStatusNotifierHost();
    }
}

// Defined here because X11 is a complete type only in this file.
TrayHostWatcher::~TrayHostWatcher() = default;

bool TrayHostWatcher::hasHost(Protocol protocol) const {
    return protocol == Protocol::XEmbed ? xembedHost_ : statusNotifierHost_;
}

void TrayHostWatcher::readSelectionOwner() {
    if (!x11_ || !x11_->selection) {
        xembedHost_ = false;
        return;
    }
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        x11_->connection, xcb_get_selection_owner(x11_->connection, x11_->selection), nullptr);
    // A failed request gives a null reply and counts as no host.
    xembedHost_ = reply && reply->owner != XCB_NONE;
    std::free(reply);
}

void TrayHostWatcher::readStatusNotifierHost() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool registered = false;
    if (bus.isConnected() && bus.interface()->isServiceRegistered(QLatin1String(kWatcherService)).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QLatin1String(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
        // Holds the calling thread for up to two seconds; an error or a timeout counts as no host.
        const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 2000);
        registered = reply.isValid() && reply.value().variant().toBool();
    }
    statusNotifierHost_ = registered;
}

void TrayHostWatcher::statusNotifierHostsChanged() {
    const bool before = statusNotifierHost_;
    readStatusNotifierHost();
    if (before != statusNotifierHost_) {
        report(Protocol::StatusNotifier);
    }
}

void TrayHostWatcher::drainEvents() {
    if (!x11_) {
        return;
    }
    // A burst of events leads to one owner query. If a panel gives up the selection and another
    // takes it within the same batch, the flag is true before and after, and no change is
    // reported.
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x11_->connection)) {
        // The mask drops the top bit, which marks events sent by another client. With a first
        // event of 87, both 0x57 and 0xD7 match.
        if ((event->response_type & 0x7f) == x11_->xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            changed = true;
        }
        std::free(event);
    }
    if (changed) {
        const bool before = xembedHost_;
        readSelectionOwner();
        if (before != xembedHost_) {
            // The handler runs inside this call and the object is used afterwards, so it must not
            // delete the watcher.
            report(Protocol::XEmbed);
        }
        // The reply may have brought events along into xcb's queue, where the socket does not show them.
        QMetaObject::invokeMethod(this, &TrayHostWatcher::drainEvents, Qt::QueuedConnection);
    }
}

void TrayHostWatcher::report(Protocol protocol) {
    // The flag is already updated here, so a handler that calls hasHost() sees the new state.
    if (handler_) {
        handler_(protocol);
    }
}

}  // namespace quenbrook::platform
