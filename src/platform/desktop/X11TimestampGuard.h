#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

namespace quenbrook::platform {

// Keeps a made-up X timestamp of another program out of the toolkit's clock. Qt takes the time of every
// selection request it is sent as the server's latest time, and its clock only ever goes forward. A
// file manager that asks for a drag's data with a time far ahead of the server (pcmanfm does when the
// drag ends with Ctrl held) pushes that clock into the future; from then on the server ignores every
// selection ownership request made with it ("Cannot set X11 selection owner"), and no copy reaches the
// clipboard for the rest of the session.
//
// The guard sees each event before Qt does. It follows the latest time the server stamped on an event
// (keys, buttons, motion, crossings, property changes, selection clears, the window manager's focus
// offers, the input extension's device events); a selection request with a later time is checked
// against the server's clock, and one from the future gets that latest time instead, which is also the
// time this program stamped on its own drop. Main thread only.
class X11TimestampGuard : public QAbstractNativeEventFilter {
  public:
    // `xinputOpcode`: the input extension's major opcode on Qt's connection (0: none). `serverTime`
    // answers the server's time now (0 when it cannot be read).
    X11TimestampGuard(std::uint8_t xinputOpcode, xcb_atom_t wmProtocols, xcb_atom_t wmTakeFocus,
                      std::function<std::uint32_t()> serverTime);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // One event: follows its time, or mends a selection request's. Returns whether the event was changed.
    bool guard(xcb_generic_event_t* event);
    std::uint32_t latest() const { return latest_; }

    // Installs a guard for the program's connection when it runs on X11; it lives as long as the
    // application.
    static void installForApplication();

  private:
    void follow(std::uint32_t time);

    std::uint8_t xinputOpcode_;
    xcb_atom_t wmProtocols_;
    xcb_atom_t wmTakeFocus_;
    std::function<std::uint32_t()> serverTime_;
    std::uint32_t latest_ = 0;
};

}  // namespace quenbrook::platform
