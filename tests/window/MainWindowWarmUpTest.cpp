/*
 * Checks that warm-up work runs one piece per event loop turn, and that doing it first spares the
 * main window from rendering icons itself. The table test hands runInTurns small counting pieces,
 * pumps the queue by hand and may destroy the context object on the way. The fixture runs the real
 * pieces to their end, notes the icon count and only then sets up the window, so its test is a
 * single comparison of counts.
 */
#include "CaseNames.h"
#include "MainWindowViewFixture.h"
#include "model/QBFilterIconRenderer.h"
#include "window/ui/MainWindowWarmUp.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quenbrook::test {
namespace {

struct TurnsCase {
    std::string name;
    int pieces;
    // The context goes right after this many pieces ran (-1: it stays).
    int contextGoesAfter;
    int expectedRuns;
    bool expectedFinished;
};

class MainWindowWarmUpTurns : public testing::TestWithParam<TurnsCase> {};

TEST_P(MainWindowWarmUpTurns, RunsOnePiecePerTurnUntilTheEndOrUntilTheContextGoes) {
    const TurnsCase& c = GetParam();
    auto context = std::make_unique<QObject>();
    std::vector<int> ran;
    bool finished = false;
    std::vector<MainWindowWarmUp::Piece> pieces;
    for (int i = 0; i < c.pieces; ++i) {
        pieces.emplace_back([&, i] {
            ran.push_back(i);
            // The running piece is already counted in ran, so a value of 2 destroys the context
            // from inside piece 1, and pieces 2 and 3 must not follow. A size can't equal -1.
            if (static_cast<int>(ran.size()) == c.contextGoesAfter) {
                context.reset();
            }
        });
    }
    MainWindowWarmUp::runInTurns(context.get(), std::move(pieces), [&] { finished = true; });
    EXPECT_TRUE(ran.empty()) << "nothing runs before the loop turns";
    // Each pass over the queued events sees only what was queued before it began: one piece each.
    for (int turn = 1; turn <= c.pieces + 1; ++turn) {
        QCoreApplication::sendPostedEvents();
        // With four pieces and the context gone after two, the counts expected over the five turns
        // are 1, 2, 2, 2, 2. The turn beyond the last piece also gives the row without pieces one
        // pass.
        const int expectedSoFar = std::min(turn, c.expectedRuns);
        ASSERT_EQ(static_cast<int>(ran.size()), expectedSoFar) << "after turn " << turn;
    }
    for (int i = 0; i < static_cast<int>(ran.size()); ++i) {
        EXPECT_EQ(ran[i], i);
    }
    // Running every piece is not enough: when the context goes during the last of three, all three
    // have run but the completion callback must stay silent.
    EXPECT_EQ(finished, c.expectedFinished);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowWarmUpTurns,
                         testing::Values(TurnsCase{"NoPieces", 0, -1, 0, true},
                                         TurnsCase{"OnePiece", 1, -1, 1, true},
                                         TurnsCase{"FourPieces", 4, -1, 4, true},
                                         TurnsCase{"ContextGoesMidway", 4, 2, 2, false},
                                         TurnsCase{"ContextGoesWithTheLastPiece", 3, 3, 3, false}),
                         [](const testing::TestParamInfo<TurnsCase>& info) { return info.param.name; });

// The read-ahead is only worth its turns if the window's assembly finds every symbol it draws already
// rendered.
class MainWindowAfterWarmUp : public MainWindowViewTest {
  protected:
    void SetUp() override {
        QBFilterIconRenderer::removeAllCachedIcons();
        QObject context;
        bool finished = false;
        MainWindowWarmUp::runInTurns(&context, MainWindowWarmUp::pieces(), [&] { finished = true; });
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        renderedBeforeTheWindow = QBFilterIconRenderer::renderedIconCount();
        // With a count of zero the later comparison could hold merely because nothing was ever
        // rendered.
        ASSERT_GT(renderedBeforeTheWindow, 0u);
        MainWindowViewTest::SetUp();
    }
    std::uint64_t renderedBeforeTheWindow = 0;
};

TEST_F(MainWindowAfterWarmUp, TheWindowRendersNoSymbolTheReadAheadLeftOut) {
    EXPECT_EQ(QBFilterIconRenderer::renderedIconCount(), renderedBeforeTheWindow);
}

}  // namespace
}  // namespace quenbrook::test
