#include "platform/desktop/X11TimestampGuard.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <cstring>

using quenbrook::platform::X11TimestampGuard;

namespace {

constexpr std::uint8_t kXInput = 131;
constexpr xcb_atom_t kProtocols = 300;
constexpr xcb_atom_t kTakeFocus = 301;
constexpr xcb_atom_t kXdndSelection = 409;
constexpr xcb_atom_t kClipboard = 410;
constexpr xcb_atom_t kXdndFinished = 411;

// Events as the server sends them, 32 bytes each.
struct RawEvent {
    alignas(8) unsigned char bytes[32] = {};
    xcb_generic_event_t* get() { return reinterpret_cast<xcb_generic_event_t*>(bytes); }
};

RawEvent keyPress(std::uint32_t time) {
    RawEvent raw;
    auto* event = reinterpret_cast<xcb_key_press_event_t*>(raw.bytes);
    event->response_type = XCB_KEY_PRESS;
    event->time = time;
    return raw;
}

RawEvent deviceButtonRelease(std::uint32_t time) {
    RawEvent raw;
    auto* event = reinterpret_cast<xcb_ge_generic_event_t*>(raw.bytes);
    event->response_type = XCB_GE_GENERIC;
    event->extension = kXInput;
    event->event_type = 5;  // XI_ButtonRelease
    std::memcpy(raw.bytes + 12, &time, sizeof time);
    return raw;
}

RawEvent takeFocus(std::uint32_t time) {
    RawEvent raw;
    auto* event = reinterpret_cast<xcb_client_message_event_t*>(raw.bytes);
    event->response_type = XCB_CLIENT_MESSAGE;
    event->format = 32;
    event->type = kProtocols;
    event->data.data32[0] = kTakeFocus;
    event->data.data32[1] = time;
    return raw;
}

RawEvent selectionRequest(std::uint32_t time, xcb_atom_t selection = kClipboard) {
    RawEvent raw;
    auto* event = reinterpret_cast<xcb_selection_request_event_t*>(raw.bytes);
    event->response_type = XCB_SELECTION_REQUEST;
    event->selection = selection;
    event->time = time;
    return raw;
}

RawEvent dropFinished() {
    RawEvent raw;
    auto* event = reinterpret_cast<xcb_client_message_event_t*>(raw.bytes);
    event->response_type = XCB_CLIENT_MESSAGE;
    event->format = 32;
    event->type = kXdndFinished;
    event->data.data32[0] = 0x1600003;
    event->data.data32[1] = 1;
    return raw;
}

RawEvent propertyChange(xcb_window_t window, xcb_atom_t property, std::uint32_t time) {
    RawEvent raw;
    auto* event = reinterpret_cast<xcb_property_notify_event_t*>(raw.bytes);
    event->response_type = XCB_PROPERTY_NOTIFY;
    event->window = window;
    event->atom = property;
    event->time = time;
    return raw;
}

std::uint32_t requestTime(RawEvent& raw) {
    return reinterpret_cast<xcb_selection_request_event_t*>(raw.bytes)->time;
}

std::uint32_t changeTime(RawEvent& raw) {
    return reinterpret_cast<xcb_property_notify_event_t*>(raw.bytes)->time;
}

constexpr xcb_window_t kClockWindow = 0x1200007;
constexpr xcb_atom_t kClockProperty = 512;

// Qt's clock as the toolkit keeps it: it takes a time that is later, X times wrapping around.
struct ToolkitClock {
    std::uint32_t time = 0;
    void take(std::uint32_t t) {
        if (time == 0 || static_cast<std::int32_t>(t - time) > 0) {
            time = t;
        }
    }
};

// A guard with a clock window whose property changes the test delivers by hand, at the server's time.
struct GuardedConnection {
    std::uint32_t server = 0;
    int ticksAsked = 0;
    int settlesAsked = 0;
    bool buttonHeld = false;
    X11TimestampGuard guard;
    ToolkitClock toolkit;

    explicit GuardedConnection(std::uint32_t serverTime)
        : server(serverTime),
          guard(
              kXInput, X11TimestampGuard::Atoms{kProtocols, kTakeFocus, kXdndSelection, kXdndFinished},
              [this] { return server; },
              X11TimestampGuard::Clock{kClockWindow, kClockProperty, [this] { ++ticksAsked; },
                                       [this] { ++settlesAsked; }, [this] { return buttonHeld; }}) {}

    // An event through the guard and then to the toolkit, which takes its time.
    void deliver(RawEvent raw) {
        guard.guard(raw.get());
        switch (raw.bytes[0] & 0x7f) {
            case XCB_SELECTION_REQUEST:
                toolkit.take(requestTime(raw));
                break;
            case XCB_PROPERTY_NOTIFY:
                toolkit.take(changeTime(raw));
                break;
            default:
                toolkit.take(reinterpret_cast<xcb_key_press_event_t*>(raw.bytes)->time);
        }
    }
    // The property changes asked for so far, reported at the server's time.
    void reportTicks() {
        while (ticksAsked > 0) {
            --ticksAsked;
            deliver(propertyChange(kClockWindow, kClockProperty, server));
        }
    }
};

enum class Stamp { key, deviceRelease, takeFocus };

struct GuardCase {
    const char* name;
    Stamp lastStampedBy;    // the event that brought the latest server time
    std::uint32_t stamped;  // its time
    std::uint32_t server;   // the server's clock when the request comes (0: unreadable)
    std::uint32_t request;  // the request's time
    bool fromTheFuture;     // whether the toolkit's clock has to be brought back
};

class TimestampGuardCases : public ::testing::TestWithParam<GuardCase> {};

TEST_P(TimestampGuardCases, ARequestFromTheFutureGoesOnAsItCameAndTheClockIsBroughtBack) {
    const GuardCase& c = GetParam();
    GuardedConnection x11(c.server);
    x11.deliver(keyPress(c.stamped - 500));
    RawEvent stamped = c.lastStampedBy == Stamp::key             ? keyPress(c.stamped)
                       : c.lastStampedBy == Stamp::deviceRelease ? deviceButtonRelease(c.stamped)
                                                                 : takeFocus(c.stamped);
    EXPECT_FALSE(x11.guard.guard(stamped.get())) << "stamped events pass as they are";
    EXPECT_EQ(x11.guard.latest(), c.stamped);
    x11.toolkit.take(c.stamped);

    // The request reaches the toolkit with its own time, which the drag it answers is matched by.
    RawEvent request = selectionRequest(c.request);
    EXPECT_FALSE(x11.guard.guard(request.get()));
    EXPECT_EQ(requestTime(request), c.request);
    x11.toolkit.take(c.request);
    EXPECT_EQ(x11.ticksAsked, c.fromTheFuture ? 2 : 0);

    // The server's clock moves on a little; the guard's property changes come back.
    if (x11.server != 0) {
        x11.server += 3;
    } else {
        x11.server = c.stamped + 3;
    }
    x11.reportTicks();
    if (c.fromTheFuture) {
        EXPECT_EQ(x11.toolkit.time, x11.server) << "the toolkit's clock is the server's again";
        EXPECT_EQ(x11.guard.ahead(), 0u);
    }

    // Whatever came before, the next real event moves the latest time on.
    RawEvent later = keyPress(c.stamped + 1000000);
    x11.guard.guard(later.get());
    EXPECT_EQ(x11.guard.latest(), std::uint32_t(c.stamped + 1000000));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TimestampGuardCases,
    ::testing::Values(
        // pcmanfm's data request for a drag that ended with Ctrl held, as it was seen.
        GuardCase{"a request far ahead of the server", Stamp::deviceRelease, 13673002, 13690804, 1797398987u,
                  true},
        GuardCase{"a request just over a second ahead of the server", Stamp::key, 13673002, 13673100,
                  13674200, true},
        GuardCase{"a request with the drop's own time", Stamp::deviceRelease, 13673002, 13690804, 13673002,
                  false},
        GuardCase{"an older request", Stamp::key, 13673002, 13690804, 13000000, false},
        GuardCase{"a request newer than our events but not than the server", Stamp::takeFocus, 13673002,
                  13990000, 13980000, false},
        GuardCase{"a request at the current time", Stamp::key, 13673002, 13690804, 0, false},
        GuardCase{"with the server's clock unreadable a later request counts as made up", Stamp::key,
                  13673002, 0, 1797398987u, true},
        GuardCase{"a made-up time across the wrap", Stamp::key, 0xFFFFFF00u, 0xFFFFFF10u, 0x10000000u, true}),
    quenbrook::test::CaseNameOf());

// A file manager asks for a drag's data with its made-up time while the drag moves over it and again
// after the drop, which Qt stamps with its clock as the requests left it: the clock stays until the
// button is released, and each request after the drop finds the drop by the time it was stamped with.
TEST(TimestampGuard, ADragsMadeUpTimeStaysUntilTheButtonIsReleased) {
    GuardedConnection x11(24207959);
    x11.deliver(keyPress(24207951));
    x11.buttonHeld = true;
    for (int position = 0; position < 3; ++position) {
        x11.deliver(selectionRequest(1797409522u, kXdndSelection));
        x11.server += 40;
    }
    EXPECT_EQ(x11.ticksAsked, 0);
    EXPECT_GE(x11.settlesAsked, 1) << "looked at again later";
    EXPECT_EQ(x11.guard.dragAhead(), 1797409522u);
    // Looked at while the button is still held: nothing changes.
    x11.guard.settle();
    EXPECT_EQ(x11.ticksAsked, 0);
    EXPECT_EQ(x11.toolkit.time, 1797409522u) << "the drop goes out with the time its requests carry";

    // Released: the drop is out, and the clock comes back.
    x11.buttonHeld = false;
    x11.guard.settle();
    ASSERT_EQ(x11.ticksAsked, 2);
    x11.reportTicks();
    EXPECT_EQ(x11.toolkit.time, x11.server);
    EXPECT_EQ(x11.guard.dragAhead(), 0u);

    // The data requests after the drop push it forward again, and each is brought back at once.
    for (int request = 0; request < 2; ++request) {
        x11.deliver(selectionRequest(1797409523u, kXdndSelection));
        ASSERT_EQ(x11.ticksAsked, 2);
        x11.server += 5;
        x11.reportTicks();
        EXPECT_EQ(x11.toolkit.time, x11.server);
    }
}

TEST(TimestampGuard, AFinishedDropBringsTheClockBack) {
    GuardedConnection x11(24207959);
    x11.deliver(keyPress(24207951));
    x11.buttonHeld = true;
    x11.deliver(selectionRequest(1797409522u, kXdndSelection));
    EXPECT_EQ(x11.ticksAsked, 0);
    x11.deliver(dropFinished());
    ASSERT_EQ(x11.ticksAsked, 2);
    x11.reportTicks();
    EXPECT_EQ(x11.toolkit.time, x11.server);
    // Nothing left to bring back.
    x11.guard.settle();
    EXPECT_EQ(x11.ticksAsked, 0);
}

TEST(TimestampGuard, ATimeTheServerIsAboutToReachIsLeftToIt) {
    GuardedConnection x11(13690804);
    x11.deliver(keyPress(13690800));
    x11.deliver(selectionRequest(13691000));
    ASSERT_EQ(x11.ticksAsked, 2);
    x11.server += 2;
    x11.reportTicks();
    EXPECT_EQ(x11.toolkit.time, 13691000u) << "nothing turned";
    x11.deliver(keyPress(13691500));
    EXPECT_EQ(x11.toolkit.time, 13691500u) << "the server caught up";
}

TEST(TimestampGuard, AnotherMadeUpTimeDuringATurnIsBroughtBackToo) {
    GuardedConnection x11(13690804);
    x11.deliver(keyPress(13690800));
    x11.deliver(selectionRequest(1797398987u));
    ASSERT_EQ(x11.ticksAsked, 2);
    // The first change comes back; then another request from the future, before the second.
    --x11.ticksAsked;
    x11.deliver(propertyChange(kClockWindow, kClockProperty, x11.server));
    x11.deliver(selectionRequest(1797399990u));
    x11.reportTicks();
    x11.reportTicks();
    EXPECT_EQ(x11.toolkit.time, x11.server);
    EXPECT_EQ(x11.guard.ahead(), 0u);
    EXPECT_EQ(x11.ticksAsked, 0);
}

TEST(TimestampGuard, OtherPropertyChangesAndRequestsBeforeAnyStampedEventAreLeftAlone) {
    GuardedConnection x11(5);
    RawEvent request = selectionRequest(1797398987u);
    EXPECT_FALSE(x11.guard.guard(request.get()));
    EXPECT_EQ(x11.ticksAsked, 0);
    EXPECT_FALSE(x11.guard.guard(nullptr));
    // A property change of another window only moves the latest time.
    RawEvent other = propertyChange(kClockWindow + 1, kClockProperty, 13690804);
    EXPECT_FALSE(x11.guard.guard(other.get()));
    EXPECT_EQ(x11.guard.latest(), 13690804u);
    EXPECT_EQ(changeTime(other), 13690804u);
}

}  // namespace
