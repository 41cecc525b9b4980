#include "platform/foundation/ThreadHeap.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

using quenbrook::platform::ThreadHeapPreparation;

namespace {

// The kernel's flags of the mapping that holds `address` (two letters each, e.g. "hg" for huge pages
// on request, "nh" for never), from /proc/self/smaps.
QStringList mappingFlags(const void* address) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return {};
    }
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        if (first.endsWith(':')) {
            if (inside && first == "VmFlags:") {
                return QString::fromLatin1(line.mid(first.size()))
                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
            }
            continue;
        }
        // A mapping: "start-end perms offset device inode path".
        const QList<QByteArray> range = first.split('-');
        inside = range.size() == 2 && range[0].toULongLong(nullptr, 16) <= target &&
                 target < range[1].toULongLong(nullptr, 16);
    }
    return {};
}

bool hugePagesOnRequest() {
    return QFileInfo::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
}

struct Observed {
    QStringList whilePrepared;
    QStringList afterwards;
    bool blocksKept = false;
};

// Prepares the calling thread's heap for `bytes` and looks at a block made meanwhile.
Observed observe(std::size_t bytes) {
    Observed observed;
    char* block = nullptr;
    {
        const ThreadHeapPreparation heap(bytes);
        block = static_cast<char*>(std::malloc(4096));
        std::memset(block, 0x5a, 4096);
        observed.whilePrepared = mappingFlags(block);
    }
    observed.afterwards = mappingFlags(block);
    observed.blocksKept = block[0] == 0x5a && block[4095] == 0x5a;
    std::free(block);
    return observed;
}

}  // namespace

// A worker's heap asks for huge pages while the rows are read into it, and stops asking afterwards;
// what was made meanwhile stays.
TEST(ThreadHeapPreparation, MarksAWorkersHeapOnlyWhileItLasts) {
    if (!hugePagesOnRequest()) {
        GTEST_SKIP() << "no transparent huge pages on this system";
    }
    Observed observed;
    std::thread([&observed] { observed = observe(8 * 1024 * 1024); }).join();
    EXPECT_TRUE(observed.whilePrepared.contains(QStringLiteral("hg")))
        << observed.whilePrepared.join(' ').toStdString();
    EXPECT_FALSE(observed.afterwards.contains(QStringLiteral("hg")))
        << observed.afterwards.join(' ').toStdString();
    EXPECT_TRUE(observed.afterwards.contains(QStringLiteral("nh")))
        << observed.afterwards.join(' ').toStdString();
    EXPECT_TRUE(observed.blocksKept);
}

// The process's main heap sits beside the program's own data: it is left as it is.
TEST(ThreadHeapPreparation, LeavesTheMainHeapAlone) {
    const Observed observed = observe(8 * 1024 * 1024);
    EXPECT_FALSE(observed.whilePrepared.contains(QStringLiteral("hg")));
    EXPECT_FALSE(observed.afterwards.contains(QStringLiteral("nh")));
    EXPECT_TRUE(observed.blocksKept);
}
