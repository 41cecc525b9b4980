#include "platform/desktop/X11TimestampGuard.h"

#include "platform/desktop/WindowHints.h"
#include "platform/desktop/XcbScreen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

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

}  // namespace

X11TimestampGuard::X11TimestampGuard(std::uint8_t xinputOpcode, xcb_atom_t wmProtocols,
                                     xcb_atom_t wmTakeFocus, std::function<std::uint32_t()> serverTime)
    : xinputOpcode_(xinputOpcode),
      wmProtocols_(wmProtocols),
      wmTakeFocus_(wmTakeFocus),
      serverTime_(std::move(serverTime)) {}

void X11TimestampGuard::follow(std::uint32_t time) {
    if (time != XCB_CURRENT_TIME && (latest_ == 0 || isLater(time, latest_))) {
        latest_ = time;
    }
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
        case XCB_PROPERTY_NOTIFY:
            follow(reinterpret_cast<xcb_property_notify_event_t*>(event)->time);
            return false;
        case XCB_SELECTION_CLEAR:
            follow(reinterpret_cast<xcb_selection_clear_event_t*>(event)->time);
            return false;
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->format == 32 && wmProtocols_ != 0 && message->type == wmProtocols_ &&
                message->data.data32[0] == wmTakeFocus_) {
                follow(message->data.data32[1]);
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
            auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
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
                                  << "taken as" << latest_;
            request->time = latest_;
            return true;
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
    auto* guard =
        new X11TimestampGuard(xinput, XcbScreen::atom(connection, "WM_PROTOCOLS"),
                              XcbScreen::atom(connection, "WM_TAKE_FOCUS"), &WindowHints::serverTime);
    QCoreApplication::instance()->installNativeEventFilter(guard);
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [guard] { delete guard; });
}

}  // namespace quenbrook::platform
