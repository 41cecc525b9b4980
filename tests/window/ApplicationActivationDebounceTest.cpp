// The application's focus changes as the main window and the tracking windows hear of them.
#include "window/ApplicationActivationDebounce.h"

#include "CaseNames.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

namespace quenbrook {
namespace {

// One scenario: the steps run in order against a fresh debounce, and heard is the complete list of
// reports expected at the end, so a missing, extra or misplaced report fails the case.
struct ActivationCase {
    std::string name;
    // "active", "inactive", "turn" (a pass of the main loop), "later" (the short wait passed), "grab"
    // (the input focus stays ours while the toolkit says inactive) or "focus-elsewhere"
    QStringList steps;
    QStringList heard;
};

class ActivationDebounce : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ActivationDebounce, ReportsOnlyFocusGoingToAndComingFromAnotherProgram) {
    QStringList heard;
    // Blocks handed over for the next pass of the main loop go to queued, those for the short wait
    // to waiting. Nothing runs until a step asks for it, so the cases do not depend on real time.
    std::deque<std::function<void()>> queued;
    std::deque<std::function<void()>> waiting;
    bool active = true;
    bool focusOurs = false;
    ApplicationActivationDebounce debounce(
        {[&] { heard.append(QStringLiteral("resigned")); }, [&] { heard.append(QStringLiteral("active")); }},
        [&](std::function<void()> block) { queued.push_back(std::move(block)); }, [&] { return active; });
    debounce.setGrabAwareness([&] { return focusOurs; },
                              [&](std::function<void()> block) { waiting.push_back(std::move(block)); });
    // The queue is swapped out before its blocks run. A block that schedules itself again lands in
    // the emptied queue and waits for the next step, instead of changing the deque under the loop.
    const auto run = [](std::deque<std::function<void()>>& blocks) {
        std::deque<std::function<void()>> now;
        now.swap(blocks);
        for (auto& block : now)
            block();
    };
    for (const QString& step : GetParam().steps) {
        if (step == QStringLiteral("turn")) {
            run(queued);
        } else if (step == QStringLiteral("later")) {
            run(waiting);
        } else if (step == QStringLiteral("grab") || step == QStringLiteral("focus-elsewhere")) {
            // This changes just the answer to the focus question; the debounce is not told and has
            // to ask when its waiting block runs.
            focusOurs = step == QStringLiteral("grab");
        } else {
            // The flag is set before the notice, so a block that asks for the state later gets the
            // newest one. In "inactive", "active", "turn" the queued block finds it true again,
            // and no report is expected.
            active = step == QStringLiteral("active");
            debounce.stateChanged(active);
        }
    }
    EXPECT_EQ(heard, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ActivationDebounce,
    ::testing::Values(
        ActivationCase{"focus moving between our windows", {"inactive", "active", "turn"}, {}},
        ActivationCase{"another program takes the focus", {"inactive", "turn"}, {"resigned"}},
        ActivationCase{
            "coming back from another program", {"inactive", "turn", "active"}, {"resigned", "active"}},
        ActivationCase{"active without a resign before", {"active", "turn"}, {}},
        ActivationCase{"a move between our windows after coming back",
                       {"inactive", "turn", "active", "inactive", "active", "turn"},
                       {"resigned", "active"}},
        ActivationCase{"a window manager drag holds the focus and lets it go",
                       {"grab", "inactive", "turn", "later", "later", "active", "later"},
                       {}},
        ActivationCase{"another program chosen during a window manager grab",
                       {"grab", "inactive", "turn", "later", "focus-elsewhere", "later"},
                       {"resigned"}},
        ActivationCase{"a resign after a drag is a resign",
                       {"grab", "inactive", "turn", "active", "focus-elsewhere", "inactive", "turn", "later"},
                       {"resigned"}}),
    test::CaseNameOf());

}  // namespace
}  // namespace quenbrook
