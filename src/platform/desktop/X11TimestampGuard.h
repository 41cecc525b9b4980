#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

namespace quenbrook::platform {

// Brings the toolkit's X clock back after another program's made-up timestamp pushed it into the future.
// Qt takes the time of every selection request it is sent as the server's latest time, and its clock
// only goes forward. A file manager that asks for a drag's data with a time far ahead of the server
// (pcmanfm does when the drag ends with Ctrl held) pushes that clock into the future; from then on the
// server ignores every selection ownership request made with it ("Cannot set X11 selection owner"), and
// no copy reaches the clipboard for the rest of the session.
//
// The request itself goes to Qt as it came: Qt matches a drag's data request to its drop by time, and
// such a file manager asks with its made-up time while the drag moves over it and again after the drop,
// which Qt stamps with its clock as the first requests left it. The guard sees each event before Qt
// does and follows the latest time the server stamped (keys, buttons, motion, crossings, property
// changes, selection clears, the window manager's focus offers, the input extension's device events).
// A selection request later than that and than the server's clock comes from the future. Once the
// request is answered (for a drag's data: once the pointer's buttons are up, so the drop has gone out
// with its time), the guard has the server report two property changes on a window of ours and gives
// Qt the first half a turn of the clock past the made-up time, so that the second, which keeps the
// server's real time, counts as later again; X times wrap around, and Qt compares them that way. The
// server reports the changes after the button's release, and Qt takes events in order. Main thread only.
class X11TimestampGuard : public QAbstractNativeEventFilter {
  public:
    // The atoms the guard looks for, on Qt's connection.
    struct Atoms {
        xcb_atom_t wmProtocols = XCB_NONE;
        xcb_atom_t wmTakeFocus = XCB_NONE;
        xcb_atom_t xdndSelection = XCB_NONE;
        xcb_atom_t xdndFinished = XCB_NONE;
    };

    // Where the guard's own property changes are reported: a window Qt handles (its property changes
    // move Qt's clock) and the property it changes; `tick` makes the server report one change of it.
    // `settleLater` has `settle()` called a little later; `buttonHeld` answers whether a pointer button
    // is down.
    struct Clock {
        xcb_window_t window = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        std::function<void()> tick;
        std::function<void()> settleLater;
        std::function<bool()> buttonHeld;
    };

    // `xinputOpcode`: the input extension's major opcode on Qt's connection (0: none). `serverTime`
    // answers the server's time now (0 when it cannot be read).
    X11TimestampGuard(std::uint8_t xinputOpcode, Atoms atoms, std::function<std::uint32_t()> serverTime,
                      Clock clock);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // One event: follows its time, notes a request from the future, or turns the clock on one of the
    // guard's own property changes. Returns whether the event was changed.
    bool guard(xcb_generic_event_t* event);
    std::uint32_t latest() const { return latest_; }
    // The made-up time Qt's clock is being brought back from (0: none).
    std::uint32_t ahead() const { return ahead_; }
    // The made-up time of a drag's data requests, kept until the drag is over (0: none).
    std::uint32_t dragAhead() const { return dragAhead_; }
    // A drag that took a made-up time has dropped once no button is held: the clock is brought back
    // then, or looked at again a little later.
    void settle();

    // Installs a guard for the program's connection when it runs on X11; it lives as long as the
    // application.
    static void installForApplication();

  private:
    void follow(std::uint32_t time);
    void noteFromTheFuture(std::uint32_t time);
    bool turn(xcb_property_notify_event_t* change);

    void dragOver();

    std::uint8_t xinputOpcode_;
    Atoms atoms_;
    std::function<std::uint32_t()> serverTime_;
    Clock clock_;
    std::uint32_t latest_ = 0;
    std::uint32_t ahead_ = 0;
    std::uint32_t dragAhead_ = 0;
    // The time the first of the guard's two property changes was given: Qt's clock, half a turn on.
    std::uint32_t halfTurn_ = 0;
    // The guard's property changes asked for and not yet seen.
    int ticksDue_ = 0;
    // A made-up time that came while a turn was under way: the next turn starts from it.
    std::uint32_t nextAhead_ = 0;
};

}  // namespace quenbrook::platform
