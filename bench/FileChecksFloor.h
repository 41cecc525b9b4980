// The file checks of a clean-up at their floor, for the benchmarks that set the program's checks
// beside them: statx and the tags' getxattr of every path, nothing else.
#pragma once

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace quenbrook::bench {

// Checks every one of `paths` (in the file system's encoding), spread over `threads` threads, the
// caller's among them; gives how many could be reached.
inline size_t checkFilesAtTheFloor(const std::vector<QByteArray>& paths, size_t threads) {
    threads = std::max<size_t>(threads, 1);
    std::atomic<size_t> present{0};
    auto check = [&](size_t from, size_t to) {
        char value[256];
        size_t found = 0;
        for (size_t i = from; i < to; ++i) {
            struct statx buffer {};
            if (statx(AT_FDCWD, paths[i].constData(), AT_STATX_SYNC_AS_STAT,
                      STATX_TYPE | STATX_MTIME | STATX_BTIME, &buffer) == 0) {
                ++found;
            }
            benchmark::DoNotOptimize(getxattr(paths[i].constData(), "user.xdg.tags", value, sizeof value));
        }
        present += found;
    };
    const size_t share = (paths.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(check, std::min(paths.size(), t * share),
                             std::min(paths.size(), (t + 1) * share));
    }
    check(0, std::min(paths.size(), share));
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return present.load();
}

}  // namespace quenbrook::bench
