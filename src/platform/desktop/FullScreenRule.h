#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace quenbrook::platform {

// One window on screen as the window list tells it; absent values stay empty.
struct ListedWindow {
    std::optional<qint64> ownerPid;
    std::optional<int> layer;  // 0 for ordinary windows
    std::optional<double> width;
    std::optional<double> height;
};

// Whether the window belongs to `pid`, is an ordinary window and matches some screen size within two
// pixels in both directions. Any missing value gives false.
bool windowFillsScreen(const ListedWindow& window, qint64 pid, const QList<QSize>& screenSizes);

// Whether the active application (its pid; none when unknown) fills a screen with one of `windows`.
// This program's own windows never count.
bool isFullScreenSpaceActive(std::optional<qint64> activePid, qint64 ownPid, const QList<QSize>& screenSizes,
                             const std::optional<QList<ListedWindow>>& windows);

}  // namespace quenbrook::platform
