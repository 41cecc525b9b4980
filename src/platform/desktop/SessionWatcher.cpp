/*
 * Tracks the login session through logind and the display through an X connection of its own. X
 * property changes arrive by way of a socket notifier, while display power and window queries wait
 * for the server's reply. The session is looked up with asynchronous D-Bus calls, and their
 * answers and later change signals update the cached lock and active flags. Either source may be
 * absent: without X the display counts as on and nothing as full screen, and without logind the
 * flags are not updated.
 */
#include "platform/desktop/SessionWatcher.h"
#include "platform/desktop/XcbScreen.h"

#include "platform/desktop/FullScreenRule.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>

namespace quenbrook::platform {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Limits each asynchronous logind call: one left unanswered finishes with an error after two
// seconds, which lets the fallback lookup start.
constexpr int kCallTimeoutMilliseconds = 2000;

}  // namespace

// Owns the X connection and the atoms looked up on it. It is stored in x11_ only once connecting
// has succeeded, so the other methods need only test that pointer.
struct SessionWatcher::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t currentDesktop = 0;
    xcb_atom_t activeWindow = 0;
    xcb_atom_t clientList = 0;
    xcb_atom_t wmPid = 0;
    xcb_atom_t windowType = 0;
    xcb_atom_t typeNormal = 0;
    // Must be checked before any DPMS request: xcb shuts down the whole connection when a request
    // names an extension the server lacks.
    bool dpms = false;
    std::unique_ptr<QSocketNotifier> notifier;

    ~X11() {
        // The notifier goes first, because it watches the file descriptor that xcb_disconnect
        // closes.
        notifier.reset();
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    xcb_atom_t atom(const char* name) { return XcbScreen::atom(connection, name); }

    // The 32-bit values of a property; none when it cannot be read.
    std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window, xcb_atom_t prop,
                                                        xcb_atom_t type) {
        // Waits for the server's answer. The limit of 4096 counts 32-bit units, so a longer
        // property is cut to its first 4096 values. A property of another type, if its format is
        // 32-bit, comes back without data and gives an empty list, not none; callers have to
        // expect both.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, prop, type, 0, 4096), nullptr);
        if (!reply || reply->type == XCB_NONE || reply->format != 32) {
            std::free(reply);
            return std::nullopt;
        }
        // An empty property (a window in no state at all) is an empty list; copying it with memcpy would
        // hand memcpy the null data pointer of an empty vector.
        const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes: three window ids are 12 bytes, and 12 / 4 gives 3 values.
        std::vector<std::uint32_t> values(first, first + xcb_get_property_value_length(reply) / 4);
        std::free(reply);
        return values;
    }
};

SessionWatcher::SessionWatcher(QObject* parent) : QObject(parent) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        auto x11 = std::make_unique<X11>();
        if (XcbScreen::connect(&x11->connection, &x11->root)) {
            x11->currentDesktop = x11->atom("_NET_CURRENT_DESKTOP");
            x11->activeWindow = x11->atom("_NET_ACTIVE_WINDOW");
            x11->clientList = x11->atom("_NET_CLIENT_LIST");
            x11->wmPid = x11->atom("_NET_WM_PID");
            x11->windowType = x11->atom("_NET_WM_WINDOW_TYPE");
            x11->typeNormal = x11->atom("_NET_WM_WINDOW_TYPE_NORMAL");
            // This reply belongs to xcb's own cache and must not be freed.
            const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(x11->connection, &xcb_dpms_id);
            x11->dpms = dpms && dpms->present;
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Event masks are kept per client, so selecting property changes on the root window
            // leaves other programs' selections alone. The flush sends the request now instead of
            // with some later query.
            xcb_change_window_attributes(x11->connection, x11->root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(x11->connection);
            x11->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x11->connection),
                                                              QSocketNotifier::Read);
            connect(x11->notifier.get(), &QSocketNotifier::activated, this, &SessionWatcher::drainEvents);
            x11_ = std::move(x11);
        }
    }
    connectLogind();
}

SessionWatcher::~SessionWatcher() = default;

void SessionWatcher::connectLogind() {
    const QString address = qEnvironmentVariable(kBusAddressVariable);
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(address, QStringLiteral("quenbrook-logind"));
    if (!bus.isConnected()) {
        return;
    }
    // Stored before the calls below, because their callbacks run later and reach the bus through
    // this member.
    bus_ = bus;
    bus.connect(kLogind, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
    // Asked without waiting: until logind answers, the session counts as unlocked and in front.
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManagerInterface,
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(::getpid());
    // The watcher is a child of this object, so destroying the object also drops the pending call
    // and its callback.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMilliseconds), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // Deleted later, not at once, because the watcher is still emitting the signal that runs
        // this code.
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isValid()) {
            sessionFound(reply.value().path());
            return;
        }
        // Not a process of a login session: the display's session.
        QDBusMessage byName = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManagerInterface,
                                                             QStringLiteral("GetSession"));
        byName << QStringLiteral("auto");
        auto* second = new QDBusPendingCallWatcher(bus_->asyncCall(byName, kCallTimeoutMilliseconds), this);
        connect(second, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> named = *done;
            if (named.isValid()) {
                sessionFound(named.value().path());
            }
        });
    });
}

void SessionWatcher::sessionFound(const QString& path) {
    sessionPath_ = path;
    // Subscribed before the first read: in the opposite order, a change between the read and the
    // subscription would go unnoticed.
    bus_->connect(kLogind, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readSessionProperties();
}

// Fills the cached flags asynchronously; the old values stay in place until the answer comes, and
// also when the call fails.
void SessionWatcher::readSessionProperties() {
    if (!bus_ || sessionPath_.isEmpty()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, sessionPath_, kProperties, QStringLiteral("GetAll"));
    call << kSessionInterface;
    auto* pending = new QDBusPendingCallWatcher(bus_->asyncCall(call, kCallTimeoutMilliseconds), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *finished;
        if (!reply.isValid()) {
            return;
        }
        const QVariantMap values = reply.value();
        // A missing key yields an invalid QVariant, whose type is not Bool, so the flag keeps its
        // value instead of turning false.
        if (values.value(QStringLiteral("LockedHint")).typeId() == QMetaType::Bool) {
            locked_ = values.value(QStringLiteral("LockedHint")).toBool();
        }
        if (values.value(QStringLiteral("Active")).typeId() == QMetaType::Bool) {
            active_ = values.value(QStringLiteral("Active")).toBool();
        }
    });
}

void SessionWatcher::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& invalidated) {
    if (interface != kSessionInterface) {
        return;
    }
    // Taken before the update, so that the comparison below can tell a real change from a repeated
    // value.
    const std::optional<bool> wasActive = active_;
    if (changed.value(QStringLiteral("LockedHint")).typeId() == QMetaType::Bool) {
        locked_ = changed.value(QStringLiteral("LockedHint")).toBool();
    }
    if (changed.value(QStringLiteral("Active")).typeId() == QMetaType::Bool) {
        active_ = changed.value(QStringLiteral("Active")).toBool();
    }
    // Invalidated properties are named without their new value, so they have to be fetched.
    if (invalidated.contains(QStringLiteral("LockedHint")) ||
        invalidated.contains(QStringLiteral("Active"))) {
        readSessionProperties();
    }
    // Going from unknown to true counts as a change and reports the session as active; a second
    // true reports nothing, and a later false reports that it resigned. A signal that carries only
    // LockedHint updates the flag and runs no handler.
    if (active_ && active_ != wasActive) {
        const auto& handler = *active_ ? handlers_.sessionBecameActive : handlers_.sessionResignedActive;
        // Calling an empty std::function would throw, so an unset handler is skipped.
        if (handler) {
            handler();
        }
    }
}

void SessionWatcher::prepareForSleep(bool start) {
    // logind sends this signal twice, with true before sleeping and with false after resuming;
    // only the second is a wake.
    if (!start && handlers_.didWake) {
        handlers_.didWake();
    }
}

quint32 SessionWatcher::displayAsleep() const {
    if (!x11_ || !x11_->dpms) {
        return 0;
    }
    xcb_dpms_info_reply_t* info =
        xcb_dpms_info_reply(x11_->connection, xcb_dpms_info(x11_->connection), nullptr);
    // The power level counts only while DPMS is enabled. A failed request gives a null reply and
    // is reported as 0, meaning on.
    const quint32 level = info && info->state ? info->power_level : 0;
    std::free(info);
    return level;
}

// Collects the active window's process, the screen sizes and the window list, and leaves the
// decision to isFullScreenSpaceActive. Each listed window costs three round trips to the server:
// process, type and geometry.
bool SessionWatcher::fullScreenSpaceActive() const {
    if (!x11_) {
        return false;
    }
    X11& x = *x11_;
    const auto active = x.cardinals(x.root, x.activeWindow, XCB_ATOM_WINDOW);
    // Window id 0 means that no window is active.
    if (!active || active->empty() || active->front() == XCB_NONE) {
        return false;
    }
    const auto activePid = x.cardinals(active->front(), x.wmPid, XCB_ATOM_CARDINAL);
    std::optional<qint64> pid;
    if (activePid && !activePid->empty()) {
        pid = activePid->front();
    }
    QList<QSize> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Qt gives sizes in logical pixels and X in device pixels. A screen of 1920x1080 at ratio
        // 2 becomes 3840x2160, which can be compared with window sizes.
        screens << screen->geometry().size() * screen->devicePixelRatio();
    }
    // Stays none when the client list cannot be read, which is distinct from a list that is empty.
    std::optional<QList<ListedWindow>> windows;
    if (const auto clients = x.cardinals(x.root, x.clientList, XCB_ATOM_WINDOW)) {
        windows = QList<ListedWindow>();
        for (std::uint32_t window : *clients) {
            ListedWindow listed;
            if (const auto owner = x.cardinals(window, x.wmPid, XCB_ATOM_CARDINAL);
                owner && !owner->empty()) {
                listed.ownerPid = owner->front();
            }
            // Ordinary windows only: docks, panels and desktops sit on other layers.
            const auto types = x.cardinals(window, x.windowType, XCB_ATOM_ATOM);
            // The whole chain of conditions decides: a window with no type, or with the normal
            // type first, gets layer 0, and one with another type first gets layer 1.
            listed.layer = !types || types->empty() || types->front() == x.typeNormal ? 0 : 1;
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr);
            // A window may close between the listing and this request; the reply is then null and
            // the size is left unset.
            if (geometry) {
                listed.width = geometry->width;
                listed.height = geometry->height;
            }
            std::free(geometry);
            windows->push_back(listed);
        }
    }
    // Replies may have brought events along into xcb's queue.
    QMetaObject::invokeMethod(const_cast<SessionWatcher*>(this), &SessionWatcher::drainEvents,
                              Qt::QueuedConnection);
    return isFullScreenSpaceActive(pid, qint64(::getpid()), screens, windows);
}

// Runs when the socket becomes readable and also after a full screen query. The second route
// matters because xcb may have read events off the socket while waiting for replies, and the
// notifier does not see what is already in xcb's queue.
void SessionWatcher::drainEvents() {
    if (!x11_) {
        return;
    }
    bool desktopChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x11_->connection)) {
        // The top bit marks events sent by another client, so it is masked off: 0x9c becomes 0x1c,
        // which is PropertyNotify.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            desktopChanged = desktopChanged || notify->atom == x11_->currentDesktop;
        }
        std::free(event);
    }
    // Called once after the queue is empty, however many desktop changes it held.
    if (desktopChanged && handlers_.activeDesktopChanged) {
        handlers_.activeDesktopChanged();
    }
}

}  // namespace quenbrook::platform
