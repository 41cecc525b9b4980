/*
 * Turns window requests into X protocol traffic over one shared connection, which each public
 * method first fetches from HintsConnection::get(). The state and desktop setters write the
 * property themselves while the window is unmapped, then message the root window and flush. Their
 * true result means the request was sent, not that the window manager followed it. The queries
 * wait for the server's reply and give a neutral value when none comes. serverTime is the one that
 * reads the connection's event queue, and it discards the events it finds there.
 */
#include "platform/desktop/WindowHints.h"

#include "platform/desktop/XcbScreen.h"

#include <QGuiApplication>

#include <poll.h>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace quenbrook::platform {

namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
// The action word that opens a _NET_WM_STATE message.
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;
// The source indication of EWMH messages: an ordinary application, or a pager or similar client
// acting directly for the user.
constexpr uint32_t kSourceApplication = 1;
constexpr uint32_t kSourcePager = 2;

// The desktop layer's own connection for window hints, opened on first use and kept (main thread).
struct HintsConnection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;

    static HintsConnection* get() {
        // The initializer runs once, so its outcome is final: a failed connection is not retried,
        // and a first call made before Qt has settled on the xcb platform leaves the hints off for
        // the rest of the run.
        static HintsConnection shared = [] {
            HintsConnection made;
            if (QGuiApplication::platformName() == QLatin1String("xcb"))
                XcbScreen::connect(&made.connection, &made.root);
            return made;
        }();
        // Handing out null instead of an unconnected object lets callers make do with a single
        // check.
        return shared.connection ? &shared : nullptr;
    }

    xcb_atom_t atom(const char* name) const { return XcbScreen::atom(connection, name); }

    // Sends a message about `window` to the root, where the window manager listens; the two
    // substructure masks are what EWMH prescribes for this. It only queues the event, so the
    // caller has to flush.
    void sendToRoot(xcb_window_t window, xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2,
                    uint32_t d3 = 0) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        event.data.data32[0] = d0;
        event.data.data32[1] = d1;
        event.data.data32[2] = d2;
        event.data.data32[3] = d3;
        event.data.data32[4] = 0;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }

    // Whether the window is not on screen yet (or any more): then the window manager reads the
    // properties when it maps the window, and messages alone would be lost.
    bool isUnmapped(xcb_window_t window) const {
        // No reply, as for a destroyed window, counts as unmapped. So does a window that is mapped
        // inside an unmapped ancestor, because the server does not call that viewable.
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool unmapped = !reply || reply->map_state != XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return unmapped;
    }

    std::vector<xcb_atom_t> atomList(xcb_window_t window, xcb_atom_t property) const {
        std::vector<xcb_atom_t> atoms;
        // Reads at most 64 atoms. A property that is absent has no type, so it fails the check
        // below and gives an empty list.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr);
        if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes four: 8 bytes make two atoms.
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return atoms;
    }

    // Reads the first 32-bit value of the property. A missing property or one of another type
    // carries no value bytes, so the length check leaves the result empty and the caller picks the
    // default.
    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property) const {
        std::optional<uint32_t> value;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }

    // Adds or removes one or two states. `states` must not be empty, and the message has room for
    // two, so a third would reach only the property of an unmapped window.
    bool changeState(xcb_window_t window, bool add, std::vector<xcb_atom_t> states) const {
        const xcb_atom_t netWmState = atom("_NET_WM_STATE");
        // Atom 0 means a lookup failed. The whole request is refused then, so that a pair of
        // states is not half applied.
        if (!netWmState || std::find(states.begin(), states.end(), xcb_atom_t(0)) != states.end())
            return false;
        if (isUnmapped(window)) {
            // The list is read, edited and written back so that states set by others survive:
            // adding the two skip states to a window that has only ABOVE writes three atoms.
            // Adding a state already there or removing one that is absent changes nothing.
            std::vector<xcb_atom_t> current = atomList(window, netWmState);
            for (const xcb_atom_t state : states) {
                const auto at = std::find(current.begin(), current.end(), state);
                if (add && at == current.end())
                    current.push_back(state);
                else if (!add && at != current.end())
                    current.erase(at);
            }
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(current.size()), current.data());
        }
        // A mapped window's state belongs to the window manager, so for such a window this message
        // is the only thing sent. An unused second slot is 0.
        sendToRoot(window, netWmState, add ? kStateAdd : kStateRemove, states[0],
                   states.size() > 1 ? states[1] : 0, kSourceApplication);
        // xcb buffers its requests; without a flush these would wait until something else pushed
        // them out.
        xcb_flush(connection);
        return true;
    }
};

}  // namespace

bool WindowHints::available() {
    // The first call opens the connection as a side effect.
    return HintsConnection::get() != nullptr;
}

bool WindowHints::setFloating(quint32 window, bool floating) {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11 || !window)
        return false;
    return x11->changeState(window, floating, {x11->atom("_NET_WM_STATE_ABOVE")});
}

bool WindowHints::setOnAllDesktops(quint32 window, bool allDesktops) {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11 || !window)
        return false;
    const xcb_atom_t netWmDesktop = x11->atom("_NET_WM_DESKTOP");
    if (!netWmDesktop)
        return false;
    // Leaving all desktops puts the window on the one in view now, not on the one it came from. If
    // the root does not name a current desktop, the first one, 0, is taken.
    const uint32_t desktop =
        allDesktops ? kAllDesktops : x11->cardinal(x11->root, x11->atom("_NET_CURRENT_DESKTOP")).value_or(0);
    if (x11->isUnmapped(window))
        xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, window, netWmDesktop, XCB_ATOM_CARDINAL,
                            32, 1, &desktop);
    // Here the source indication is the second word, while a state message carries it in the
    // fourth.
    x11->sendToRoot(window, netWmDesktop, desktop, kSourceApplication, 0);
    xcb_flush(x11->connection);
    return true;
}

bool WindowHints::setSkipTaskbarAndPager(quint32 window, bool skip) {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11 || !window)
        return false;
    // Both atoms go into one message, so the window manager gets them as a single change.
    return x11->changeState(window, skip,
                            {x11->atom("_NET_WM_STATE_SKIP_TASKBAR"), x11->atom("_NET_WM_STATE_SKIP_PAGER")});
}

bool WindowHints::activate(quint32 window, quint32 timestamp) {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11 || !window)
        return false;
    const xcb_atom_t netActiveWindow = x11->atom("_NET_ACTIVE_WINDOW");
    if (!netActiveWindow)
        return false;
    // Source, time, then the requester's own active window, where 0 stands for none. The pager
    // source marks this as the user's direct wish, which window managers tend to grant more
    // readily than an application's own request.
    x11->sendToRoot(window, netActiveWindow, kSourcePager, timestamp, 0);
    xcb_flush(x11->connection);
    return true;
}

// The time comes in an event rather than a reply, so this provokes a property change and waits for
// its notice, blocking the caller for about a second at worst.
quint32 WindowHints::serverTime() {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11)
        return 0;
    // Made once and reused by later calls. It is never mapped, and the unguarded static relies on
    // calls coming from one thread.
    static xcb_window_t probe = 0;
    if (!probe) {
        probe = xcb_generate_id(x11->connection);
        // The server reports property changes only to clients that selected this mask on the
        // window.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(x11->connection, XCB_COPY_FROM_PARENT, probe, x11->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    const xcb_atom_t stamp = x11->atom("_QUENBROOK_TIMESTAMP");
    if (!stamp)
        return 0;
    // A notice left over from an earlier call that gave up waiting would be an old time: drop those.
    while (xcb_generic_event_t* stale = xcb_poll_for_event(x11->connection))
        std::free(stale);
    // Appending nothing changes no value but still makes the server report the time of the change.
    xcb_change_property(x11->connection, XCB_PROP_MODE_APPEND, probe, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(x11->connection);
    pollfd watch{xcb_get_file_descriptor(x11->connection), POLLIN, 0};
    // At most 50 waits of up to 20 ms each, about one second. Any arriving event ends a wait early
    // and still uses up a round.
    for (int round = 0; round < 50; ++round) {
        // The queue is emptied before polling, because xcb may already have read the notice off
        // the socket, where poll would no longer see it.
        while (xcb_generic_event_t* event = xcb_poll_for_event(x11->connection)) {
            // The mask strips the top bit, which marks events sent by another client, and leaves
            // the type.
            const bool isStamp = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                                 reinterpret_cast<xcb_property_notify_event_t*>(event)->window == probe;
            const uint32_t time = isStamp ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (isStamp)
                return time;
        }
        // A poll that merely times out returns 0 and the loop goes on; only an error gives up
        // early.
        if (xcb_connection_has_error(x11->connection) || ::poll(&watch, 1, 20) < 0)
            return 0;
    }
    return 0;
}

bool WindowHints::pointerButtonHeld() {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11)
        return false;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(x11->connection, xcb_query_pointer(x11->connection, x11->root), nullptr);
    constexpr uint16_t buttons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                 XCB_KEY_BUT_MASK_BUTTON_3 | XCB_KEY_BUT_MASK_BUTTON_4 |
                                 XCB_KEY_BUT_MASK_BUTTON_5;
    const bool held = reply && (reply->mask & buttons) != 0;
    std::free(reply);
    return held;
}

Qt::KeyboardModifiers WindowHints::keyboardModifiers() {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11)
        return Qt::NoModifier;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(x11->connection, xcb_query_pointer(x11->connection, x11->root), nullptr);
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (reply) {
        if (reply->mask & XCB_KEY_BUT_MASK_SHIFT)
            modifiers |= Qt::ShiftModifier;
        if (reply->mask & XCB_KEY_BUT_MASK_CONTROL)
            modifiers |= Qt::ControlModifier;
        // Mod1 as Alt and Mod4 as Meta is the customary X layout; the server's actual modifier map
        // is not consulted.
        if (reply->mask & XCB_KEY_BUT_MASK_MOD_1)
            modifiers |= Qt::AltModifier;
        if (reply->mask & XCB_KEY_BUT_MASK_MOD_4)
            modifiers |= Qt::MetaModifier;
    }
    std::free(reply);
    return modifiers;
}

quint32 WindowHints::inputFocus() {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11)
        return 0;
    // The window named may belong to another program.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(x11->connection, xcb_get_input_focus(x11->connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(0);
    std::free(reply);
    // None (0) and PointerRoot (1) name no window.
    constexpr xcb_window_t kPointerRoot = 1;
    return focus == kPointerRoot ? 0 : focus;
}

QStringList WindowHints::netWmState(quint32 window) {
    const HintsConnection* x11 = HintsConnection::get();
    if (!x11 || !window)
        return {};
    QStringList names;
    // Each name costs a round trip to the server. An atom whose name cannot be fetched is left
    // out, so the list can be shorter than the property.
    for (const xcb_atom_t atom : x11->atomList(window, x11->atom("_NET_WM_STATE"))) {
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(x11->connection, xcb_get_atom_name(x11->connection, atom), nullptr);
        if (reply)
            names << QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
    }
    return names;
}

}  // namespace quenbrook::platform
