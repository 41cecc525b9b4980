/*
 * Decides from a window list alone whether another program fills a screen: isFullScreenSpaceActive
 * rules out missing data and this program itself, then tries windowFillsScreen on each window.
 */
#include "platform/desktop/FullScreenRule.h"

#include <cmath>

namespace quenbrook::platform {

bool windowFillsScreen(const ListedWindow& window, qint64 pid, const QList<QSize>& screenSizes) {
    if (!window.ownerPid || *window.ownerPid != pid || !window.layer || *window.layer != 0 || !window.width ||
        !window.height) {
        return false;
    }
    for (const QSize& size : screenSizes) {
        // For a 1920 by 1080 screen, 1918 by 1082 matches and 1917 by 1080 does not. Position
        // plays no part.
        if (std::abs(size.width() - *window.width) <= 2.0 &&
            std::abs(size.height() - *window.height) <= 2.0) {
            return true;
        }
    }
    return false;
}

bool isFullScreenSpaceActive(std::optional<qint64> activePid, qint64 ownPid, const QList<QSize>& screenSizes,
                             const std::optional<QList<ListedWindow>>& windows) {
    if (!activePid || *activePid == ownPid || screenSizes.isEmpty() || !windows) {
        return false;
    }
    for (const ListedWindow& window : *windows) {
        if (windowFillsScreen(window, *activePid, screenSizes)) {
            return true;
        }
    }
    return false;
}

}  // namespace quenbrook::platform
