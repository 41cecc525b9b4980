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

RawEvent selectionRequest(std::uint32_t time) {
    RawEvent raw;
    auto* event = reinterpret_cast<xcb_selection_request_event_t*>(raw.bytes);
    event->response_type = XCB_SELECTION_REQUEST;
    event->selection = kXdndSelection;
    event->time = time;
    return raw;
}

std::uint32_t requestTime(RawEvent& raw) {
    return reinterpret_cast<xcb_selection_request_event_t*>(raw.bytes)->time;
}

enum class Stamp { key, deviceRelease, takeFocus };

struct GuardCase {
    const char* name;
    Stamp lastStampedBy;     // the event that brought the latest server time
    std::uint32_t stamped;   // its time
    std::uint32_t server;    // the server's clock when the request comes (0: unreadable)
    std::uint32_t request;   // the request's time
    std::uint32_t expected;  // the time Qt gets to see
};

class TimestampGuardCases : public ::testing::TestWithParam<GuardCase> {};

TEST_P(TimestampGuardCases, OnlyARequestFromTheFutureIsBroughtBack) {
    const GuardCase& c = GetParam();
    std::uint32_t server = c.server;
    X11TimestampGuard guard(kXInput, kProtocols, kTakeFocus, [&] { return server; });
    RawEvent earlier = keyPress(c.stamped - 500);
    EXPECT_FALSE(guard.guard(earlier.get()));
    RawEvent stamped = c.lastStampedBy == Stamp::key             ? keyPress(c.stamped)
                       : c.lastStampedBy == Stamp::deviceRelease ? deviceButtonRelease(c.stamped)
                                                                 : takeFocus(c.stamped);
    EXPECT_FALSE(guard.guard(stamped.get())) << "stamped events pass as they are";
    EXPECT_EQ(guard.latest(), c.stamped);

    RawEvent request = selectionRequest(c.request);
    EXPECT_EQ(guard.guard(request.get()), c.expected != c.request);
    EXPECT_EQ(requestTime(request), c.expected);

    // Whatever came before, the next real event moves the latest time on.
    RawEvent later = keyPress(c.stamped + 1000000);
    guard.guard(later.get());
    EXPECT_EQ(guard.latest(), std::uint32_t(c.stamped + 1000000));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TimestampGuardCases,
    ::testing::Values(
        // pcmanfm's data request for a drag that ended with Ctrl held, as it was seen.
        GuardCase{"a request far ahead of the server gets the latest time", Stamp::deviceRelease, 13673002,
                  13690804, 1797398987u, 13673002},
        GuardCase{"a request just ahead of the server gets the latest time", Stamp::key, 13673002, 13673100,
                  13673200, 13673002},
        GuardCase{"a request with the drop's own time passes", Stamp::deviceRelease, 13673002, 13690804,
                  13673002, 13673002},
        GuardCase{"an older request passes", Stamp::key, 13673002, 13690804, 13000000, 13000000},
        GuardCase{"a request newer than our events but not than the server passes", Stamp::takeFocus,
                  13673002, 13990000, 13980000, 13980000},
        GuardCase{"a request at the current time passes", Stamp::key, 13673002, 13690804, 0, 0},
        GuardCase{"with the server's clock unreadable a later request counts as made up", Stamp::key,
                  13673002, 0, 13680000, 13673002},
        GuardCase{"times that wrap around count as later", Stamp::key, 0xFFFFFF00u, 0x00000100u, 0x00000050u,
                  0x00000050u}),
    quenbrook::test::CaseNameOf());

TEST(TimestampGuard, BeforeAnyStampedEventNothingIsChanged) {
    X11TimestampGuard guard(kXInput, kProtocols, kTakeFocus, [] { return 5u; });
    RawEvent request = selectionRequest(1797398987u);
    EXPECT_FALSE(guard.guard(request.get()));
    EXPECT_EQ(requestTime(request), 1797398987u);
    EXPECT_FALSE(guard.guard(nullptr));
}

}  // namespace
