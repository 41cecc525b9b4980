// The application's focus changes as the main window and the tracking windows hear of them.
#include "window/ApplicationActivationDebounce.h"

#include "CaseNames.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

namespace quenbrook {
namespace {

struct ActivationCase {
    std::string name;
    QStringList steps;  // "active", "inactive", or "turn" (a pass of the main loop)
    QStringList heard;
};

class ActivationDebounce : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ActivationDebounce, ReportsOnlyFocusGoingToAndComingFromAnotherProgram) {
    QStringList heard;
    std::deque<std::function<void()>> queued;
    bool active = true;
    ApplicationActivationDebounce debounce(
        {[&] { heard.append(QStringLiteral("resigned")); }, [&] { heard.append(QStringLiteral("active")); }},
        [&](std::function<void()> block) { queued.push_back(std::move(block)); }, [&] { return active; });
    for (const QString& step : GetParam().steps) {
        if (step == QStringLiteral("turn")) {
            std::deque<std::function<void()>> now;
            now.swap(queued);
            for (auto& block : now)
                block();
        } else {
            active = step == QStringLiteral("active");
            debounce.stateChanged(active);
        }
    }
    EXPECT_EQ(heard, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ActivationDebounce,
    ::testing::Values(ActivationCase{"focus moving between our windows", {"inactive", "active", "turn"}, {}},
                      ActivationCase{"another program takes the focus", {"inactive", "turn"}, {"resigned"}},
                      ActivationCase{"coming back from another program",
                                     {"inactive", "turn", "active"},
                                     {"resigned", "active"}},
                      ActivationCase{"active without a resign before", {"active", "turn"}, {}},
                      ActivationCase{"a move between our windows after coming back",
                                     {"inactive", "turn", "active", "inactive", "active", "turn"},
                                     {"resigned", "active"}}),
    test::CaseNameOf());

}  // namespace
}  // namespace quenbrook
