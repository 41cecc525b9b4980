#include "tracking/PathReader.h"

#include "CaseNames.h"
#include "WaitFor.h"
#include "kit/FileManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace quenbrook;
using platform::FileInfo;

namespace {

// Paths per case: several helpers' shares, and a last share that is not full.
constexpr int kPaths = 3 * int(PathReader::kChunk) + 17;
constexpr size_t kHelpers = 3;

void writeFile(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void link(const QString& target, const QString& path) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

struct Kind {
    const char* name;
    // Makes (or leaves out) the i-th path of this kind inside `dir` and returns it.
    std::function<QString(const QString& dir, int i)> make;
};

QString numbered(const QString& dir, const char* pattern, int i) {
    return dir + QLatin1Char('/') + QString::fromLatin1(pattern).arg(i);
}

// kPaths plain files in `dir`.
std::vector<QString> plainFiles(const QString& dir) {
    std::vector<QString> paths;
    for (int i = 0; i < kPaths; ++i) {
        paths.push_back(numbered(dir, "file-%1.txt", i));
        writeFile(paths.back());
    }
    return paths;
}

const Kind kKinds[] = {
    {"plain file",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "file-%1.txt", i);
         writeFile(path);
         return path;
     }},
    {"missing file", [](const QString& dir, int i) { return numbered(dir, "missing-%1.txt", i); }},
    {"file in a missing folder", [](const QString& dir, int i) { return numbered(dir, "gone-%1/a.txt", i); }},
    {"folder",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "folder-%1", i);
         QDir().mkpath(path);
         return path;
     }},
    {"package folder",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "Tool-%1.app", i);
         QDir().mkpath(path);
         return path;
     }},
    {"hidden file",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, ".hidden-%1.txt", i);
         writeFile(path);
         return path;
     }},
    {"symbolic link to a file",
     [](const QString& dir, int i) {
         const QString target = numbered(dir, "target-%1.pdf", i);
         writeFile(target);
         const QString path = numbered(dir, "link-%1", i);
         link(target, path);
         return path;
     }},
    {"dangling symbolic link",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "dangling-%1.txt", i);
         link(numbered(dir, "nowhere-%1.txt", i), path);
         return path;
     }},
    {"tagged file",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "tagged-%1.md", i);
         writeFile(path);
         FileInfo::writeTags(path, {QStringLiteral("Red"), QStringLiteral("Work %1").arg(i)});
         return path;
     }},
    {"tags longer than the first read",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "many-tags-%1.md", i);
         writeFile(path);
         QStringList tags;
         for (int t = 0; t < 40; ++t) {
             tags << QStringLiteral("tag-number-%1").arg(t);
         }
         FileInfo::writeTags(path, tags);
         return path;
     }},
    {"named pipe",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "pipe-%1", i);
         EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         return path;
     }},
    {"desktop entry",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "tool-%1.desktop", i);
         writeFile(
             path,
             QStringLiteral("[Desktop Entry]\nType=Application\nName=Tool %1\nExec=tool\n").arg(i).toUtf8());
         return path;
     }},
    {"file typed by its content",
     [](const QString& dir, int i) {
         const QString path = numbered(dir, "README-%1", i);
         writeFile(path, "#!/bin/sh\necho hello\n");
         return path;
     }},
};

// What reading the path alone gives: the file manager's answer and FileInfo::read.
struct Expected {
    bool exists = false;
    std::optional<FileInfo> info;
    platform::Error error;
};

// kPaths paths of every kind in turn, made in `dir`, with an empty place (a path the batch leaves out)
// wherever the index is `at` modulo `every`.
std::vector<QString> mixedPaths(const QString& dir, int every, int at) {
    std::vector<QString> paths;
    for (int i = 0; i < kPaths; ++i) {
        const Kind& kind = kKinds[size_t(i) % std::size(kKinds)];
        paths.push_back(i % every == at ? QString() : kind.make(dir, i));
    }
    return paths;
}

Expected readAlone(const QString& path) {
    Expected expected;
    expected.exists = FileManager().fileExistsAtPath(path);
    expected.info = FileInfo::read(path, &expected.error);
    return expected;
}

void expectSame(const PathReader::Reading& reading, const Expected& expected, const QString& path) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(reading.exists, expected.exists);
    ASSERT_EQ(reading.attributes.has_value(), expected.info.has_value());
    if (!expected.info) {
        EXPECT_EQ(reading.error.domain, expected.error.domain);
        EXPECT_EQ(reading.error.code, expected.error.code);
        EXPECT_EQ(reading.error.message, expected.error.message);
        return;
    }
    const FileInfo& got = *reading.attributes;
    const FileInfo& want = *expected.info;
    EXPECT_EQ(got.path(), want.path());
    EXPECT_EQ(got.typeIdentifier(), want.typeIdentifier());
    EXPECT_EQ(got.localizedName(), want.localizedName());
    EXPECT_EQ(got.tagNames(), want.tagNames());
    EXPECT_EQ(got.isDirectory(), want.isDirectory());
    EXPECT_EQ(got.isPackage(), want.isPackage());
    EXPECT_EQ(got.isHidden(), want.isHidden());
    EXPECT_EQ(got.contentModificationDate(), want.contentModificationDate());
    EXPECT_EQ(got.creationDate(), want.creationDate());
}

// The order the walk asks for the readings in.
enum class Order { Forward, Backward };

class PathReaderKinds : public ::testing::TestWithParam<Kind> {};

// Read on several threads, every path of a kind gets what reading it alone gives, whichever order
// the walk takes them in (backwards, the walk reads the shares no helper has reached itself).
TEST_P(PathReaderKinds, EachReadingIsWhatReadingThePathAloneGives) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QString> paths;
    for (int i = 0; i < kPaths; ++i) {
        paths.push_back(GetParam().make(dir.path(), i));
    }
    std::vector<Expected> expected;
    for (const QString& path : paths) {
        expected.push_back(readAlone(path));
    }
    for (const Order order : {Order::Forward, Order::Backward}) {
        SCOPED_TRACE(order == Order::Forward ? "forward" : "backward");
        PathReader reader(paths, nullptr, std::make_shared<FileManager>(), kHelpers);
        ASSERT_EQ(reader.size(), paths.size());
        for (size_t n = 0; n < paths.size(); ++n) {
            const size_t i = order == Order::Forward ? n : paths.size() - 1 - n;
            expectSame(reader.reading(i), expected[i], paths[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileKinds, PathReaderKinds, ::testing::ValuesIn(kKinds), test::CaseNameOf());

// Every kind mixed in one batch, with paths the batch leaves out: those stay unread. The precheck
// sees each path read, once, with its reading, and what it works out comes with that reading.
TEST(PathReader, MixedKindsAndLeftOutPathsKeepTheirPlaces) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<QString> paths = mixedPaths(dir.path(), 7, 3);
    std::atomic<int> prechecked{0};
    auto precheck = [&](const QString& path, PathReader::Reading& reading) {
        ++prechecked;
        reading.verdicts.accepted = reading.exists;
        reading.verdicts.reason = path;
    };
    PathReader reader(paths, nullptr, std::make_shared<FileManager>(), kHelpers, precheck);
    int read = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathReader::Reading& reading = reader.reading(i);
        if (paths[i].isEmpty()) {
            EXPECT_FALSE(reading.exists) << i;
            EXPECT_FALSE(reading.attributes) << i;
            EXPECT_TRUE(reading.error.isNull()) << i;
            EXPECT_FALSE(reading.verdicts.accepted) << i;
            continue;
        }
        ++read;
        expectSame(reading, readAlone(paths[i]), paths[i]);
        EXPECT_EQ(reading.verdicts.accepted, std::optional<bool>(reading.exists)) << i;
        EXPECT_EQ(reading.verdicts.reason, paths[i]) << i;
    }
    EXPECT_EQ(prechecked.load(), read);
}

// Paths supplied a few at a time (slices that end inside a chunk, and a batch that comes out shorter
// than its capacity) are read as a batch given whole reads them: the helpers wait for each chunk's
// paths, read the last, partial one once the supply ends, and never a place past the end.
TEST(PathReader, PathsSuppliedInSlicesAreReadAsAWholeBatchIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<QString> paths = mixedPaths(dir.path(), 5, 2);
    for (const size_t slice : {size_t(1), size_t(50), PathReader::kChunk, paths.size()}) {
        SCOPED_TRACE(slice);
        std::atomic<int> prechecked{0};
        auto precheck = [&](const QString&, PathReader::Reading&) { ++prechecked; };
        PathReader reader(paths.size() + 3 * PathReader::kChunk, nullptr, std::make_shared<FileManager>(),
                          kHelpers, precheck);
        for (size_t from = 0; from < paths.size(); from += slice) {
            const auto end =
                paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), from + slice));
            reader.supply(std::vector<QString>(paths.begin() + static_cast<std::ptrdiff_t>(from), end));
        }
        reader.endSupply();
        ASSERT_EQ(reader.size(), paths.size());
        int read = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            const PathReader::Reading& reading = reader.reading(i);
            if (paths[i].isEmpty()) {
                EXPECT_FALSE(reading.exists) << i;
                EXPECT_FALSE(reading.attributes) << i;
                continue;
            }
            ++read;
            expectSame(reading, readAlone(paths[i]), paths[i]);
        }
        EXPECT_EQ(prechecked.load(), read);
    }
}

// A batch with a capacity that is given up before any path came, or that never fills a chunk, ends
// without waiting for paths that do not come; the few paths are read by the walk.
TEST(PathReader, ABatchShorterThanAChunkIsReadByTheWalk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    { PathReader unused(10 * PathReader::kChunk, nullptr, std::make_shared<FileManager>(), kHelpers); }
    PathReader empty(10 * PathReader::kChunk, nullptr, std::make_shared<FileManager>(), kHelpers);
    empty.endSupply();
    EXPECT_EQ(empty.size(), 0U);
    std::vector<QString> paths;
    for (int i = 0; i < 10; ++i) {
        paths.push_back(kKinds[size_t(i) % std::size(kKinds)].make(dir.path(), i));
    }
    PathReader few(10 * PathReader::kChunk, nullptr, std::make_shared<FileManager>(), kHelpers);
    few.supply(paths);
    few.endSupply();
    ASSERT_EQ(few.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        expectSame(few.reading(i), readAlone(paths[i]), paths[i]);
    }
}

// A file manager put in place of the plain one answers whether each path exists, even where the
// values could be read.
class ExistenceByName : public FileManager {
  public:
    bool fileExistsAtPath(const QString& path, bool* isDirectory = nullptr) const override {
        ++asked;
        if (isDirectory) {
            *isDirectory = false;
        }
        return !path.contains(QLatin1String("absent"));
    }
    mutable std::atomic<int> asked{0};
};

TEST(PathReader, AReplacedFileManagerIsAskedForEveryPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QString> paths;
    for (int i = 0; i < kPaths; ++i) {
        // Files that are there but "absent" to the manager, and missing ones it claims exist.
        const QString present = numbered(dir.path(), "absent-%1.txt", i);
        writeFile(present);
        paths.push_back(i % 2 ? present : numbered(dir.path(), "claimed-%1.txt", i));
    }
    auto manager = std::make_shared<ExistenceByName>();
    PathReader reader(paths, nullptr, manager, kHelpers);
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathReader::Reading& reading = reader.reading(i);
        EXPECT_EQ(reading.exists, !(i % 2)) << i;
        EXPECT_EQ(reading.attributes.has_value(), bool(i % 2)) << i;
    }
    EXPECT_EQ(manager->asked.load(), kPaths);
}

// With a reader of its own, whether a path exists still comes from the file system: values that
// cannot be read do not make an existing file missing.
TEST(PathReader, AReplacedReaderLeavesExistenceToTheFileManager) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QString> paths;
    for (int i = 0; i < kPaths; ++i) {
        const QString path = numbered(dir.path(), "locked-%1.txt", i);
        if (i % 3) {
            writeFile(path);
        }
        paths.push_back(path);
    }
    std::atomic<int> reads{0};
    PathReader::AttributesReader refusing = [&](const QString& path, platform::Error* error) {
        ++reads;
        *error = platform::Error(QStringLiteral("FileInfo"), 13, QStringLiteral("no access to %1").arg(path));
        return std::optional<FileInfo>();
    };
    PathReader reader(paths, refusing, std::make_shared<FileManager>(), kHelpers);
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathReader::Reading& reading = reader.reading(i);
        EXPECT_EQ(reading.exists, bool(i % 3)) << i;
        EXPECT_FALSE(reading.attributes) << i;
        EXPECT_EQ(reading.error.message, QStringLiteral("no access to %1").arg(paths[i])) << i;
    }
    EXPECT_EQ(reads.load(), kPaths);
}

}  // namespace

namespace {

// Whether a path is read is answered without waiting: a chunk nobody took, and one a helper is
// still reading, are both unread; a chunk read is read for each of its paths.
TEST(PathReader, IsReadAnswersWithoutWaiting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<QString> paths = plainFiles(dir.path());

    PathReader unattended(paths, nullptr, std::make_shared<FileManager>(), 0);
    EXPECT_FALSE(unattended.isRead(0));
    unattended.reading(1);
    EXPECT_TRUE(unattended.isRead(0));
    EXPECT_TRUE(unattended.isRead(PathReader::kChunk - 1));
    EXPECT_FALSE(unattended.isRead(PathReader::kChunk));

    // The one helper stops at the first path until let go.
    test::Handoff<bool> started;
    std::promise<void> letGo;
    std::shared_future<void> released = letGo.get_future().share();
    PathReader::AttributesReader held = [&, announce = started.setter()](const QString& path,
                                                                         platform::Error* error) {
        if (path == paths.front()) {
            announce(true);
            released.wait_for(std::chrono::seconds(15));
        }
        return FileInfo::read(path, error);
    };
    PathReader reader(paths, held, std::make_shared<FileManager>(), 1);
    ASSERT_TRUE(started.wait());
    EXPECT_FALSE(reader.isRead(0));
    letGo.set_value();
    EXPECT_TRUE(reader.reading(0).attributes.has_value());
    EXPECT_TRUE(reader.isRead(0));
}

}  // namespace

namespace {

// Every helper asked for takes part in the reading, each on a thread of its own and none on the
// thread that made the reader, whether the paths come whole or in slices; the reader ends once they
// have.
TEST(PathReader, EveryHelperReadsOnAThreadOfItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<QString> paths = plainFiles(dir.path());
    const std::thread::id walk = std::this_thread::get_id();
    for (const bool inSlices : {false, true}) {
        SCOPED_TRACE(inSlices);
        std::mutex mutex;
        std::condition_variable allIn;
        std::set<std::thread::id> readers;
        // A helper's first read waits (a while at most) until every helper has come, so no helper can
        // take all the chunks before the others have started.
        PathReader::AttributesReader gathering = [&](const QString& path, platform::Error* error) {
            std::unique_lock lock(mutex);
            if (readers.insert(std::this_thread::get_id()).second) {
                allIn.notify_all();
                allIn.wait_for(lock, std::chrono::seconds(5), [&] { return readers.size() >= kHelpers; });
            }
            lock.unlock();
            return FileInfo::read(path, error);
        };
        {
            std::unique_ptr<PathReader> reader;
            if (inSlices) {
                reader = std::make_unique<PathReader>(paths.size(), gathering,
                                                      std::make_shared<FileManager>(), kHelpers);
                reader->supply(paths);
                reader->endSupply();
            } else {
                reader =
                    std::make_unique<PathReader>(paths, gathering, std::make_shared<FileManager>(), kHelpers);
            }
            std::unique_lock lock(mutex);
            EXPECT_TRUE(
                allIn.wait_for(lock, std::chrono::seconds(10), [&] { return readers.size() >= kHelpers; }));
        }
        EXPECT_EQ(readers.size(), kHelpers);
        EXPECT_EQ(readers.count(walk), 0U);
    }
}

}  // namespace
