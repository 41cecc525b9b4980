/*
 * Replays short event scripts against MenuBarIconAnimator, using a fake status item button that
 * records what it is shown and a fake ticker stepped by hand, so no real time passes. New items
 * arriving while the window is hidden start a forward run that ends held on the last frame, and
 * showing the window runs it back to the plain icon. Each script is judged by its end state, the
 * timer and the pictures shown. Separate tests cover raw state values, logging and the bundled
 * images.
 */
#include "StatusItemFakes.h"
#include "window/MenuBarIconAnimator.h"

#include "CaseNames.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quenbrook {
namespace {

using test::FakeStatusItemButton;
using test::FakeTicker;
using test::FrameSet;

// N new items, S window shown, H window hidden, T one timer step, X stop at once, G status item gone.
struct AnimatorCase {
    const char* name;
    // Frame numbers, counted from 1, that the loader does not supply. The remaining pictures close
    // up, so a picture's index no longer follows from its number.
    std::vector<int> missingFrames;
    const char* script;
    MenuBarIconState state;
    bool timerRunning;
    std::vector<int> framesShown;  // after the initial first frame
};
class MenuBarIconAnimatorTable : public ::testing::TestWithParam<AnimatorCase> {};

TEST_P(MenuBarIconAnimatorTable, FollowsTheScript) {
    const AnimatorCase& c = GetParam();
    FrameSet frames(c.missingFrames);
    auto item = std::make_shared<FakeStatusItemButton>();
    auto ticker = std::make_unique<FakeTicker>();
    // The animator takes ownership of the ticker below, so the raw pointer is taken before the
    // move and is good only while the animator lives.
    FakeTicker* tick = ticker.get();
    MenuBarIconAnimator animator(item, frames.loader(), std::move(ticker));
    // Construction alone already shows frame 1. Clearing the record afterwards keeps that picture
    // out of every row's framesShown.
    ASSERT_EQ(frames.numbers(item->shownKeys), std::vector<int>{1});
    item->shownKeys.clear();
    for (const char* p = c.script; *p; ++p) {
        switch (*p) {
            case 'N':
                animator.handleNewItemsArrived();
                break;
            case 'S':
                animator.setWindowVisible(true);
                break;
            case 'H':
                animator.setWindowVisible(false);
                break;
            case 'T':
                tick->tick();
                break;
            case 'X':
                animator.stopAnimationImmediately();
                break;
            case 'G':
                // Drops the test's own reference in the middle of a script. The next step must
                // then stop the timer, while the state stays where it was.
                item.reset();
                break;
        }
    }
    EXPECT_EQ(animator.currentState(), c.state);
    EXPECT_EQ(tick->isRunning(), c.timerRunning);
    // This follows the state and not the timer: after "NTTGT" the timer is stopped, yet the state
    // is still animatingIn and isAnimating() must be true.
    EXPECT_EQ(animator.isAnimating(),
              c.state == MenuBarIconState::animatingIn || c.state == MenuBarIconState::animatingOut);
    // Once the item is gone its record can't be read, so the row using G lists no frames although
    // its first two steps came before the loss.
    if (item) {
        EXPECT_EQ(frames.numbers(item->shownKeys), c.framesShown);
    }
    // Zero leaves room for scripts such as "SNT" that never start the timer.
    EXPECT_TRUE(tick->interval == 0 || tick->interval == 100);
}

// N and S show nothing themselves; pictures change on T. A run takes five steps whatever the
// number of pictures: forward through indices 1 to 5, back through 4 to 0. "NTTSTTTTT" shows 2 and
// 3, then jumps to 5, because the way back starts from the end and not from the current frame.
// With frames 2 and 5 missing, indices 0 to 3 hold frames 1, 3, 4 and 6, and steps at index 4 or 5
// show nothing: forward gives 3, 4, 6 and back gives 6, 4, 3, 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuBarIconAnimatorTable,
    ::testing::Values(
        AnimatorCase{
            "NewItemsWhileHiddenStartsTheForwardRun", {}, "N", MenuBarIconState::animatingIn, true, {}},
        AnimatorCase{
            "FifthStepHoldsTheLastFrame", {}, "NTTTTT", MenuBarIconState::holding, false, {2, 3, 4, 5, 6}},
        AnimatorCase{"SecondBatchDuringTheRunChangesNothing",
                     {},
                     "NTTNTTT",
                     MenuBarIconState::holding,
                     false,
                     {2, 3, 4, 5, 6}},
        AnimatorCase{
            "HeldIconIgnoresNewItems", {}, "NTTTTTN", MenuBarIconState::holding, false, {2, 3, 4, 5, 6}},
        AnimatorCase{"NewItemsWhileVisibleLeaveThePlainIcon", {}, "SNT", MenuBarIconState::idle, false, {}},
        AnimatorCase{"ShowingWhileHeldRunsBack",
                     {},
                     "NTTTTTSTTTTT",
                     MenuBarIconState::idle,
                     false,
                     {2, 3, 4, 5, 6, 5, 4, 3, 2, 1}},
        AnimatorCase{"ShowingDuringTheForwardRunReversesFromTheLastFrame",
                     {},
                     "NTTSTTTTT",
                     MenuBarIconState::idle,
                     false,
                     {2, 3, 5, 4, 3, 2, 1}},
        AnimatorCase{"ShowingDuringTheReverseRunChangesNothing",
                     {},
                     "NTTTTTSTSTTTT",
                     MenuBarIconState::idle,
                     false,
                     {2, 3, 4, 5, 6, 5, 4, 3, 2, 1}},
        AnimatorCase{"HidingDoesNotRestartAHeldIcon",
                     {},
                     "NTTTTTH",
                     MenuBarIconState::holding,
                     false,
                     {2, 3, 4, 5, 6}},
        AnimatorCase{"HiddenAgainAfterTheRunBackAnimatesAgain",
                     {},
                     "NTTTTTSTTTTTHN",
                     MenuBarIconState::animatingIn,
                     true,
                     {2, 3, 4, 5, 6, 5, 4, 3, 2, 1}},
        AnimatorCase{"StopAtOnceShowsThePlainIcon", {}, "NTTX", MenuBarIconState::idle, false, {2, 3, 1}},
        // Frames 2 and 5 missing: four pictures, indices 0-3; the run still ends in the right state and
        // never shows a picture out of range.
        AnimatorCase{
            "MissingFramesStillEndHeld", {2, 5}, "NTTTTT", MenuBarIconState::holding, false, {3, 4, 6}},
        AnimatorCase{"MissingFramesStillEndIdle",
                     {2, 5},
                     "NTTTTTSTTTTT",
                     MenuBarIconState::idle,
                     false,
                     {3, 4, 6, 6, 4, 3, 1}},
        AnimatorCase{"ItemGoneMidRunStopsTheTimer", {}, "NTTGT", MenuBarIconState::animatingIn, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 0 and 3 are the ends of the accepted range, 4 and -1 the nearest values outside it, which must
// give an empty result instead of a state.
TEST(MenuBarIconAnimator, StateFromRawValue) {
    EXPECT_EQ(menuBarIconStateFromRawValue(0), MenuBarIconState::idle);
    EXPECT_EQ(menuBarIconStateFromRawValue(3), MenuBarIconState::animatingOut);
    EXPECT_FALSE(menuBarIconStateFromRawValue(4).has_value());
    EXPECT_FALSE(menuBarIconStateFromRawValue(-1).has_value());
}

TEST(MenuBarIconAnimator, LogsEachStateChangeOnce) {
    test::LogCapture log;
    FrameSet frames;
    auto item = std::make_shared<FakeStatusItemButton>();
    auto ticker = std::make_unique<FakeTicker>();
    FakeTicker* tick = ticker.get();
    MenuBarIconAnimator animator(item, frames.loader(), std::move(ticker));
    animator.handleNewItemsArrived();
    // Steps until the ticker reports that it no longer runs, so the loop ends only because the
    // animator stops its timer on reaching the held state.
    while (tick->tick()) {
    }
    animator.setCurrentState(MenuBarIconState::holding);  // unchanged: no line
    // The starting idle state leaves no line either, so exactly two changes are expected, in this
    // order.
    EXPECT_EQ(log.matching(QStringLiteral("[DEBUG][StatusItem] animationState=")),
              (QStringList{QStringLiteral("[DEBUG][StatusItem] animationState=animatingIn"),
                           QStringLiteral("[DEBUG][StatusItem] animationState=holding")}));
}

// The other tests use fake frames; this one loads the real images. The scripts count on six
// frames, numbered from 1.
TEST(MenuBarIconAnimator, BundledArtworkHasAllSixFrames) {
    for (int n = 1; n <= 6; ++n) {
        const auto frame = MenuBarIconAnimator::bundledFrame(QStringLiteral("menubarIconFrame-%1").arg(n));
        // Must end the test on failure, since the next line dereferences the optional.
        ASSERT_TRUE(frame.has_value()) << n;
        EXPECT_FALSE(frame->pixmap(22, 22).isNull()) << n;
    }
}

}  // namespace
}  // namespace quenbrook
