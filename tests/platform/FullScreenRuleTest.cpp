/*
 * Runs the rule that decides whether a full-screen space is showing, given the active process id,
 * our own process id, the screen sizes and the listed windows. Each table row supplies the active
 * process and the windows, the parameterised test adds two fixed screens, and the answer must
 * equal the row's flag. An empty optional for the process or the window list must give no.
 */
#include "CaseNames.h"
#include "platform/desktop/FullScreenRule.h"

#include <gtest/gtest.h>

namespace quenbrook::platform {
namespace {

constexpr qint64 kOwnPid = 100;
constexpr qint64 kOtherPid = 200;

// Layer 0 is what the rule accepts as an ordinary window; the row that passes 1 expects a window
// of fitting size to be ignored.
ListedWindow window(qint64 pid, double width, double height, int layer = 0) {
    return {pid, layer, width, height};
}

struct FullScreenCase {
    const char* name;
    std::optional<qint64> activePid;
    std::optional<QList<ListedWindow>> windows;
    bool fullScreen;
};

class FullScreenSpace : public ::testing::TestWithParam<FullScreenCase> {};

TEST_P(FullScreenSpace, FollowsTheActiveApplicationsWindows) {
    // The second screen is narrower but taller than the first, so a 1280 x 1024 window passes only
    // if each screen is tried, not just the first.
    const QList<QSize> screens{QSize(1600, 1000), QSize(1280, 1024)};
    EXPECT_EQ(isFullScreenSpaceActive(GetParam().activePid, kOwnPid, screens, GetParam().windows),
              GetParam().fullScreen);
}

// The tolerance is two pixels: 1598 x 998 still fills 1600 x 1000, while 1597 x 997 does not.
// Width and height must each fit, so 1600 x 997 fails on its height alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullScreenSpace,
    ::testing::Values(
        FullScreenCase{"ExactFit", kOtherPid, QList<ListedWindow>{window(kOtherPid, 1600, 1000)}, true},
        FullScreenCase{"SecondScreen", kOtherPid, QList<ListedWindow>{window(kOtherPid, 1280, 1024)}, true},
        FullScreenCase{"TwoPixelsSmallerStillFills", kOtherPid,
                       QList<ListedWindow>{window(kOtherPid, 1598, 998)}, true},
        FullScreenCase{"ThreePixelsSmallerDoesNot", kOtherPid,
                       QList<ListedWindow>{window(kOtherPid, 1597, 997)}, false},
        FullScreenCase{"ThreePixelsInOneDirectionDoesNot", kOtherPid,
                       QList<ListedWindow>{window(kOtherPid, 1600, 997)}, false},
        FullScreenCase{"OurOwnFullScreenWindowDoesNotCount", kOwnPid,
                       QList<ListedWindow>{window(kOwnPid, 1600, 1000)}, false},
        FullScreenCase{"AnotherApplicationsWindow", kOtherPid, QList<ListedWindow>{window(300, 1600, 1000)},
                       false},
        FullScreenCase{"NotAnOrdinaryWindow", kOtherPid,
                       QList<ListedWindow>{window(kOtherPid, 1600, 1000, 1)}, false},
        FullScreenCase{"MissingSize", kOtherPid,
                       QList<ListedWindow>{ListedWindow{kOtherPid, 0, std::nullopt, 1000}}, false},
        FullScreenCase{"NoActiveApplication", std::nullopt,
                       QList<ListedWindow>{window(kOtherPid, 1600, 1000)}, false},
        FullScreenCase{"WindowListUnreadable", kOtherPid, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The window is the one that fits exactly in the table, so only the empty screen list can turn the
// answer to no.
TEST(FullScreenSpace, NoScreensMeansNo) {
    EXPECT_FALSE(
        isFullScreenSpaceActive(kOtherPid, kOwnPid, {}, QList<ListedWindow>{window(kOtherPid, 1600, 1000)}));
}

}  // namespace
}  // namespace quenbrook::platform
