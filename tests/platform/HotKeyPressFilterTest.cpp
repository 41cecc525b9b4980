/*
 * Replays timed key events through a filter that must tell physical presses from the repeats of a
 * held key. Each row lists events in order and the number of toggles they should give; a separate
 * test covers a reset while a key is down.
 */
#include "CaseNames.h"
#include "platform/desktop/HotKeyPressFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace quenbrook::platform {
namespace {

struct Event {
    bool press;
    std::uint8_t keycode;
    std::uint32_t time;
};

struct SequenceCase {
    const char* name;
    std::vector<Event> events;
    int toggles;
};
class HotKeyPressSequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(HotKeyPressSequences, GiveOneToggleForEachPhysicalPress) {
    HotKeyPressFilter filter;
    int toggles = 0;
    for (const Event& e : GetParam().events) {
        if (e.press) {
            // Only a press can toggle; a release just updates what the filter remembers for the
            // presses that follow.
            toggles += filter.press(e.keycode, e.time) ? 1 : 0;
        } else {
            filter.release(e.keycode, e.time);
        }
    }
    EXPECT_EQ(toggles, GetParam().toggles);
}

constexpr std::uint8_t kZ = 52;
constexpr std::uint8_t kY = 29;

// Time separates a repeat from a new press. A release and a press both at 510 belong to one hold,
// but a release at 20 followed by a press at 21 counts as a second press. A key whose release was
// lost must not keep another key from toggling.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyPressSequences,
    ::testing::Values(
        SequenceCase{"PressAndRelease", {{true, kZ, 10}, {false, kZ, 90}}, 1},
        SequenceCase{"HeldWithDetectableRepeat",
                     {{true, kZ, 10}, {true, kZ, 510}, {true, kZ, 540}, {true, kZ, 570}, {false, kZ, 600}},
                     1},
        SequenceCase{"HeldWithSyntheticReleases",
                     {{true, kZ, 10},
                      {false, kZ, 510},
                      {true, kZ, 510},
                      {false, kZ, 540},
                      {true, kZ, 540},
                      {false, kZ, 700}},
                     1},
        SequenceCase{
            "TwoSeparatePresses", {{true, kZ, 10}, {false, kZ, 90}, {true, kZ, 200}, {false, kZ, 260}}, 2},
        SequenceCase{"QuickSecondPressAfterRelease", {{true, kZ, 10}, {false, kZ, 20}, {true, kZ, 21}}, 2},
        SequenceCase{
            "PressWhoseReleaseWasLostThenOtherKey", {{true, kZ, 10}, {true, kY, 30}, {false, kY, 40}}, 2},
        SequenceCase{"ReleaseWithoutPressChangesNothing", {{false, kZ, 5}, {true, kZ, 10}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HotKeyPressFilter, ResetForgetsAHeldKey) {
    HotKeyPressFilter filter;
    EXPECT_TRUE(filter.press(kZ, 10));
    filter.reset();  // ungrabbed while held: the release never comes
    // Without the reset this would be a second press with no release between, which counts as a
    // repeat and gives no toggle.
    EXPECT_TRUE(filter.press(kZ, 400));
}

}  // namespace
}  // namespace quenbrook::platform
