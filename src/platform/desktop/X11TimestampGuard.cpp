#include "platform/desktop/X11TimestampGuard.h"

#include "platform/desktop/WindowHints.h"
#include "platform/desktop/XcbScreen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quenbrook::platform {

namespace {

Q_LOGGING_CATEGORY(lcTimestamps, "quenbrook.platform.desktop")

// X times are milliseconds that wrap around: `a` is later than `b` when it is less than half the
// range ahead.
bool isLater(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}

// The input extension's events carry their time after a common head: type, extension, sequence,
// length, event type, device. Qt takes the time of each of them.
constexpr std::size_t kDeviceEventTimeOffset = 12;

// A made-up time less than this far ahead of the server (ms) is left for the server to catch up with.
constexpr std::uint32_t kSelfHealing = 1000;

// How often a drag that took a made-up time is looked at, for its button's release.
constexpr std::chrono::milliseconds kDragLook{250};

xcb_window_t x11Root(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen != nullptr ? screen->root : XCB_NONE;
}

}  // namespace

X11TimestampGuard::X11TimestampGuard(std::uint8_t xinputOpcode, Atoms atoms,
                                     std::function<std::uint32_t()> serverTime, Clock clock)
    : xinputOpcode_(xinputOpcode),
      atoms_(atoms),
      serverTime_(std::move(serverTime)),
      clock_(std::move(clock)) {}

void X11TimestampGuard::follow(std::uint32_t time) {
    if (time != XCB_CURRENT_TIME && (latest_ == 0 || isLater(time, latest_))) {
        latest_ = time;
    }
}

void X11TimestampGuard::noteFromTheFuture(std::uint32_t time) {
    if (!clock_.tick) {
        return;
    }
    if (ticksDue_ == 1) {
        // Qt's clock already stands half a turn on; once the turn is done, the next starts here.
        if (nextAhead_ == 0 || isLater(time, nextAhead_)) {
            nextAhead_ = time;
        }
        return;
    }
    if (ahead_ == 0 || isLater(time, ahead_)) {
        ahead_ = time;
    }
    if (ticksDue_ == 0) {
        ticksDue_ = 2;
        clock_.tick();
        clock_.tick();
    }
}

void X11TimestampGuard::dragOver() {
    const std::uint32_t ahead = dragAhead_;
    dragAhead_ = 0;
    if (ahead != 0) {
        noteFromTheFuture(ahead);
    }
}

void X11TimestampGuard::settle() {
    if (dragAhead_ == 0) {
        return;
    }
    if (clock_.buttonHeld && clock_.buttonHeld()) {
        // Still dragging.
        if (clock_.settleLater) {
            clock_.settleLater();
        }
        return;
    }
    dragOver();
}

bool X11TimestampGuard::turn(xcb_property_notify_event_t* change) {
    const std::uint32_t real = change->time;
    follow(real);
    if (ticksDue_ == 2) {
        ticksDue_ = 1;
        // Forward from the made-up time to the server's by two steps of less than half the range each,
        // the first of them given to Qt now. A time that the server has nearly reached needs no turn:
        // the server catches up with it within a second.
        const std::uint32_t ahead = ahead_ - real;
        if (!isLater(ahead_, real) || ahead < kSelfHealing) {
            halfTurn_ = 0;
            return false;
        }
        halfTurn_ = ahead_ + (0u - ahead) / 2;
        change->time = halfTurn_;
        return true;
    }
    if (ticksDue_ == 1) {
        ticksDue_ = 0;
        std::uint32_t next = nextAhead_;
        nextAhead_ = 0;
        // Two changes reported the same moment go round in one step; should the server's clock have
        // moved on too little, the next turn starts where this one left Qt's.
        if (halfTurn_ != 0 && !isLater(real, halfTurn_) && (next == 0 || isLater(halfTurn_, next))) {
            next = halfTurn_;
        }
        ahead_ = 0;
        halfTurn_ = 0;
        if (next != 0) {
            noteFromTheFuture(next);
        }
    }
    return false;
}

bool X11TimestampGuard::guard(xcb_generic_event_t* event) {
    if (event == nullptr) {
        return false;
    }
    switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY:
            follow(reinterpret_cast<xcb_key_press_event_t*>(event)->time);
            return false;
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            follow(reinterpret_cast<xcb_enter_notify_event_t*>(event)->time);
            return false;
        case XCB_PROPERTY_NOTIFY: {
            auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (clock_.window != XCB_NONE && change->window == clock_.window &&
                change->atom == clock_.property) {
                return turn(change);
            }
            follow(change->time);
            return false;
        }
        case XCB_SELECTION_CLEAR:
            follow(reinterpret_cast<xcb_selection_clear_event_t*>(event)->time);
            return false;
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->format == 32 && atoms_.wmProtocols != XCB_NONE &&
                message->type == atoms_.wmProtocols && message->data.data32[0] == atoms_.wmTakeFocus) {
                follow(message->data.data32[1]);
            } else if (atoms_.xdndFinished != XCB_NONE && message->type == atoms_.xdndFinished) {
                // The drop is done: no more requests for its data.
                dragOver();
            }
            return false;
        }
        case XCB_GE_GENERIC: {
            const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (xinputOpcode_ != 0 && generic->extension == xinputOpcode_) {
                std::uint32_t time = 0;
                std::memcpy(&time, reinterpret_cast<const char*>(event) + kDeviceEventTimeOffset,
                            sizeof time);
                follow(time);
            }
            return false;
        }
        case XCB_SELECTION_REQUEST: {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (request->time == XCB_CURRENT_TIME || latest_ == 0 || !isLater(request->time, latest_)) {
                return false;
            }
            // Later than anything the server stamped for us: a real time when the server has reached it.
            const std::uint32_t now = serverTime_ ? serverTime_() : 0;
            if (now != 0 && !isLater(request->time, now)) {
                follow(request->time);
                return false;
            }
            qCDebug(lcTimestamps) << "selection request from the future:" << request->time << "server" << now
                                  << "latest" << latest_;
            if (atoms_.xdndSelection != XCB_NONE && request->selection == atoms_.xdndSelection) {
                if (dragAhead_ == 0 || isLater(request->time, dragAhead_)) {
                    dragAhead_ = request->time;
                }
                // Before the drop, which goes out at the button's release, the clock stays.
                settle();
            } else {
                noteFromTheFuture(request->time);
            }
            return false;
        }
        default:
            return false;
    }
}

bool X11TimestampGuard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType == "xcb_generic_event_t") {
        guard(static_cast<xcb_generic_event_t*>(message));
    }
    // The event always goes on to Qt, mended or as it came.
    return false;
}

void X11TimestampGuard::installForApplication() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    std::uint8_t xinput = 0;
    static const char kXInput[] = "XInputExtension";
    if (xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof kXInput - 1, kXInput), nullptr)) {
        xinput = reply->present ? reply->major_opcode : 0;
        std::free(reply);
    }
    // A window of Qt's own that is never shown: the property changes the guard asks for are reported
    // on it, and Qt takes their times as it takes those of any of its windows.
    auto* clockWindow = new QWindow;
    clockWindow->setObjectName(QStringLiteral("quenbrook-x11-clock"));
    clockWindow->create();
    X11TimestampGuard::Clock clock;
    clock.window = static_cast<xcb_window_t>(clockWindow->winId());
    clock.property = XcbScreen::atom(connection, "_QUENBROOK_CLOCK");
    if (clock.window != XCB_NONE && clock.property != XCB_NONE) {
        clock.tick = [connection, window = clock.window, property = clock.property] {
            // Appending nothing changes no value but still makes the server report the time of the change.
            xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0,
                                nullptr);
            xcb_flush(connection);
        };
    }
    auto* look = new QTimer(clockWindow);
    look->setSingleShot(true);
    look->setInterval(kDragLook);
    clock.settleLater = [look] { look->start(); };
    clock.buttonHeld = [connection, root = x11Root(connection)] {
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        if (pointer == nullptr) {
            return false;
        }
        constexpr std::uint16_t kButtons =
            XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
        const bool held = (pointer->mask & kButtons) != 0;
        std::free(pointer);
        return held;
    };
    X11TimestampGuard::Atoms atoms;
    atoms.wmProtocols = XcbScreen::atom(connection, "WM_PROTOCOLS");
    atoms.wmTakeFocus = XcbScreen::atom(connection, "WM_TAKE_FOCUS");
    atoms.xdndSelection = XcbScreen::atom(connection, "XdndSelection");
    atoms.xdndFinished = XcbScreen::atom(connection, "XdndFinished");
    auto* guard = new X11TimestampGuard(xinput, atoms, &WindowHints::serverTime, std::move(clock));
    QObject::connect(look, &QTimer::timeout, look, [guard] { guard->settle(); });
    QCoreApplication::instance()->installNativeEventFilter(guard);
    // Both go while the platform is still there; the guard's destructor takes the filter out.
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
        [guard, clockWindow] {
            delete guard;
            delete clockWindow;
        },
        Qt::SingleShotConnection);
}

}  // namespace quenbrook::platform
