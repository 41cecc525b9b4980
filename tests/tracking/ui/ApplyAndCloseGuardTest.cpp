/*
 * Plays short scripts of user and save events against ApplyAndCloseGuard and checks how many saves
 * start, whether the window stays and what becomes of the edits. The guard gets an apply callback
 * and makes the window; the callback starts a pretend save and keeps the two handlers the guard
 * hands out, so the script decides when that save succeeds or fails. The counters live outside the
 * guard, because one script destroys it and ends the save afterwards.
 */
#include "tracking/ui/ApplyAndCloseGuard.h"

#include "CaseNames.h"
#include "TrackingWindowFakes.h"
#include "platform/foundation/Error.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quenbrook {
namespace {

// What a window does in a case: the user edits, applies or closes it, the save it started ends, or its owner
// (guard and window) goes away before that.
enum class Step { Edit, Apply, Close, Saved, Failed, OwnerGone };

struct GuardCase {
    const char* name;
    std::vector<Step> steps;
    int applies;    // saves started
    bool open;      // the window still shown at the end (while its owner lives)
    int notices;    // failed-save notices shown
    bool pending;   // edits still pending at the end (while its owner lives)
    int afterSave;  // how often the owner's after-save work ran
};

class ApplyAndCloseGuardTable : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ApplyAndCloseGuardTable, ClosesOnlyWhenNothingIsLeftToSave) {
    const GuardCase& c = GetParam();
    test::RecordingAlerts alerts;
    int applies = 0;
    int afterSave = 0;
    // Filled by apply. A script may use Saved or Failed only after a step that started a save,
    // since calling an empty std::function throws.
    std::function<void()> saved;
    std::function<void(const platform::Error&)> failed;

    // The guard's callback needs apply and apply needs the guard, so apply is declared empty,
    // captured by reference and assigned once the guard exists.
    std::function<void(bool)> apply;
    auto guard = std::make_unique<ApplyAndCloseGuard>([&](bool closing) { apply(closing); });
    // The owner's apply, as the windows write it: refused while a save runs, else started and
    // ended by the handlers kept here; a finished save closes the window.
    ApplyAndCloseGuard* g = guard.get();
    apply = [&, g](bool closing) {
        if (g->applying())
            return;
        // Counted after the refusal, so Edit followed by three closes gives 1, whether or not the
        // guard calls apply again for the later closes.
        ++applies;
        g->beginApply(closing);
        // g is copied as a plain pointer and dangles once OwnerGone has run. This body must not be
        // entered after that, which the last case checks by expecting afterSave to stay 0.
        saved = g->savedHandler([&, g] {
            ++afterSave;
            g->setPendingChanges(false);
            g->closeNow();
        });
        failed = g->failedHandler(alerts, QStringLiteral("Not saved"));
    };
    std::unique_ptr<QWidget> window = guard->makeWindow({});
    // Qt shows its modified mark where the title has "[*]", and warns when a window without that
    // placeholder is marked as modified.
    window->setWindowTitle(QStringLiteral("Settings[*]"));
    window->show();

    for (const Step step : c.steps) {
        switch (step) {
            case Step::Edit:
                guard->setPendingChanges(true);
                break;
            case Step::Apply:
                apply(false);
                break;
            case Step::Close:
                window->close();
                break;
            case Step::Saved:
                saved();
                break;
            case Step::Failed:
                failed(platform::Error(QStringLiteral("Store"), 4, QStringLiteral("disk full")));
                break;
            case Step::OwnerGone:
                // The window goes before the guard that made it. The handlers kept in saved and
                // failed outlive both, and the script goes on to call them.
                window.reset();
                guard.reset();
                break;
        }
    }

    EXPECT_EQ(applies, c.applies);
    EXPECT_EQ(alerts.log.size(), c.notices);
    EXPECT_EQ(afterSave, c.afterSave);
    // After OwnerGone neither object is left to ask, so that case is judged by the three counters
    // alone and its open and pending values are not read.
    if (guard) {
        EXPECT_EQ(window->isVisible(), c.open);
        EXPECT_EQ(guard->pendingChanges(), c.pending);
        EXPECT_EQ(window->isWindowModified(), c.pending);
    }
}

// A script that stops right after starting a save leaves it running, which is why the window is
// expected to be open there. In the retry case Edit and Close start save 1, Failed shows one
// notice and keeps the edit, and the next Close starts save 2: applies is 2, notices is 1 and the
// window is still open.
INSTANTIATE_TEST_SUITE_P(
    ApplyAndCloseGuard, ApplyAndCloseGuardTable,
    ::testing::Values(GuardCase{"nothing pending closes at once", {Step::Close}, 0, false, 0, false, 0},
                      GuardCase{"pending edits are saved before the window closes",
                                {Step::Edit, Step::Close},
                                1,
                                true,
                                0,
                                true,
                                0},
                      GuardCase{"a close while the save runs starts no second one",
                                {Step::Edit, Step::Close, Step::Close, Step::Close},
                                1,
                                true,
                                0,
                                true,
                                0},
                      GuardCase{"a close while an apply without edits runs waits for it",
                                {Step::Apply, Step::Close},
                                1,
                                true,
                                0,
                                false,
                                0},
                      GuardCase{"the finished save closes for real",
                                {Step::Edit, Step::Close, Step::Saved},
                                1,
                                false,
                                0,
                                false,
                                1},
                      GuardCase{"a failed save keeps the window and the edits",
                                {Step::Edit, Step::Close, Step::Failed},
                                1,
                                true,
                                1,
                                true,
                                0},
                      GuardCase{"a close after a failed save tries again",
                                {Step::Edit, Step::Close, Step::Failed, Step::Close},
                                2,
                                true,
                                1,
                                true,
                                0},
                      GuardCase{"a save ending after its owner is gone touches nothing",
                                {Step::Edit, Step::Close, Step::OwnerGone, Step::Saved, Step::Failed},
                                1,
                                false,
                                0,
                                false,
                                0}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return test::caseName(info.param.name); });

}  // namespace
}  // namespace quenbrook
