// Where a window opens on a screen: centred, shrunk to the screen (never below its minimum), its title
// bar's room kept inside the available area.
#include "kit/ui/ScreenFit.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// Sizes are in the same units as the screen rectangle. An empty `available` stands for no screen
// at all, in which case the size goes through unshrunk at the origin.
struct FitCase {
    std::string name;
    QSize size;
    QSize minimum;
    QRect available;
    QRect frame;
};

class ScreenFitCases : public ::testing::TestWithParam<FitCase> {};

TEST_P(ScreenFitCases, CentresAndShrinksIntoTheAvailableArea) {
    const FitCase& c = GetParam();
    EXPECT_EQ(ScreenFit::centredFrame(c.size, c.minimum, c.available), c.frame);
}

// The expected frames are computed from the allowance, yet the shrunk height 500 - kBar assumes a
// bar of at least 20, since otherwise 480 would fit.
constexpr int kBar = ScreenFit::kTitleBarAllowance;

// Across, the first frame starts at (1600 - 800) / 2 = 400; the second adds its screen's left
// edge, 1600 + 400 = 2000. Centring the 828 wide minimum on 800 would give -14, so there the left
// edge is held at 0.
INSTANTIATE_TEST_SUITE_P(
    Kit, ScreenFitCases,
    ::testing::Values(
        FitCase{"fits: centred below the title bar's room", QSize(800, 480), QSize(400, 300),
                QRect(0, 0, 1600, 1000), QRect(400, kBar / 2 + (1000 - kBar - 480) / 2, 800, 480)},
        FitCase{"a second screen to the right", QSize(800, 480), QSize(400, 300), QRect(1600, 24, 1600, 976),
                QRect(2000, 24 + kBar / 2 + (976 - kBar - 480) / 2, 800, 480)},
        FitCase{"a screen at twice the scale is half as large: shrunk to it", QSize(828, 480),
                QSize(600, 300), QRect(0, 0, 800, 500), QRect(0, kBar / 2, 800, 500 - kBar)},
        FitCase{"a minimum larger than the screen keeps the top left inside", QSize(828, 480),
                QSize(828, 470), QRect(0, 0, 800, 500), QRect(0, kBar / 2, 828, 470)},
        FitCase{"no screen: left as it is", QSize(300, 200), QSize(), QRect(), QRect(0, 0, 300, 200)}),
    test::CaseNameOf());

}  // namespace
