/*
 * Checks the kit's small helpers: text truncation, paths with a tilde, the queue shared between
 * threads, launch counters, the replaceable file manager and the trash sound. The truncation and
 * path tests run from tables whose rows name their own cases. Tests that use files or settings
 * construct a TempHome first. The launch counter test also starts a helper program, because a
 * feature's count grows only with a new process, and the file manager test must take its
 * replacement out again, as it is held for the whole process.
 */
#include "TestPaths.h"
#include "kit/FileManager.h"
#include "kit/StringUtils.h"
#include "kit/TrashSound.h"
#include "kit/ZMKitUtils.h"
#include "kit/ZMQueue.h"
#include "platform/foundation/UserDefaults.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using namespace quenbrook;
using quenbrook::test::TempHome;

// The limit counts UTF-16 units and includes the ellipsis: "abcdefgh" with limit 5 keeps four
// letters and spends the fifth unit on "…".
struct TruncateCase {
    const char* name;
    const char16_t* text;
    int limit;
    const char16_t* expected;
};

class TruncateTest : public ::testing::TestWithParam<TruncateCase> {};

TEST_P(TruncateTest, CutsToTheLimitWithAnEllipsis) {
    const auto& c = GetParam();
    EXPECT_EQ(zm_truncateToLength(QString::fromUtf16(c.text), c.limit), QString::fromUtf16(c.expected));
}

// With limit 4, "ab😀cdef" has three units before the ellipsis: a, b and the first half of the
// emoji's pair. That half is dropped, so the result is three units long rather than four. With
// limit 5 the whole pair fits: 2 + 2 + 1.
INSTANTIATE_TEST_SUITE_P(
    Kit, TruncateTest,
    ::testing::Values(TruncateCase{"LongerThanTheLimit", u"abcdefgh", 5, u"abcd…"},  // eight letters, limit 5
                      TruncateCase{"FitsExactly", u"abcde", 5, u"abcde"},            // fits exactly
                      TruncateCase{"Empty", u"", 3, u""},                            // empty text
                      TruncateCase{"SmallestLimit", u"abc", 1, u"…"},                // smallest limit
                      TruncateCase{"WouldSplitAnEmoji", u"ab\U0001F600cdef", 4,
                                   u"ab…"},  // would split the emoji's pair
                      TruncateCase{"KeepsAWholeEmoji", u"ab\U0001F600cdef", 5, u"ab\U0001F600…"},
                      TruncateCase{"TwoEmojiKeepOne", u"\U0001F600\U0001F600", 3, u"\U0001F600…"},
                      TruncateCase{"TwoEmojiKeepNone", u"\U0001F600\U0001F600", 2, u"…"}),
    quenbrook::test::CaseNameOf{});

// The text is nine units long, one letter and four pairs. Limits 1 to 10 therefore place the cut
// both inside and between pairs, and also cover a text that fits exactly and one with room to
// spare.
TEST(Kit, TruncationNeverSplitsASurrogatePair) {
    const QString text = QString::fromUtf16(u"x\U0001F600\U0001F601\U0001F602\U0001F603");
    for (int limit = 1; limit <= text.size() + 1; ++limit) {
        const QString cut = zm_truncateToLength(text, limit);
        EXPECT_LE(cut.size(), limit);
        EXPECT_FALSE(cut.toUtf8().contains("\xef\xbf\xbd")) << "limit " << limit;  // no lone surrogate
        for (qsizetype i = 0; i < cut.size(); ++i) {
            // A cut through a pair would leave its high half as the last unit. The bounds check is
            // an ASSERT because the next line reads the unit after it.
            if (cut.at(i).isHighSurrogate()) {
                ASSERT_LT(i + 1, cut.size());
                EXPECT_TRUE(cut.at(i + 1).isLowSurrogate());
            }
        }
    }
}

// Each input goes through both functions on its own, so a row holds two results; neither result is
// fed into the other function.
struct HomeCase {
    const char* name;
    const char* input;
    const char* abbreviated;
    const char* expanded;
};

class HomePathTest : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomePathTest, AbbreviatesAndExpandsWholeComponentsOnly) {
    TempHome home;
    // The rows are written for a home of /home/a, so this must be set before either function is
    // called.
    qputenv("QUENBROOK_REAL_HOME", "/home/a");
    const auto& c = GetParam();
    EXPECT_EQ(stringByAbbreviatingWithTildeInPathWithRealHome(QString::fromUtf8(c.input)),
              QString::fromUtf8(c.abbreviated));
    EXPECT_EQ(stringByExpandingTildeInPathWithRealHome(QString::fromUtf8(c.input)),
              QString::fromUtf8(c.expanded));
}

// The home matches only when a slash or the end of the path follows it: /home/ab/x starts with the
// same letters as /home/a and stays whole. A trailing slash is kept, so /home/a/ becomes ~/. In
// the other direction "~" expands alone or before a slash, but not in "~x".
INSTANTIATE_TEST_SUITE_P(
    Kit, HomePathTest,
    ::testing::Values(
        HomeCase{"FileInHome", "/home/a/Documents/x.txt", "~/Documents/x.txt", "/home/a/Documents/x.txt"},
        HomeCase{"HomeItself", "/home/a", "~", "/home/a"},
        HomeCase{"HomeWithSlash", "/home/a/", "~/", "/home/a/"},
        HomeCase{"OtherUsersFolder", "/home/ab/x", "/home/ab/x", "/home/ab/x"},  // another user's folder
        HomeCase{"ParentOfHomes", "/home", "/home", "/home"}, HomeCase{"Tilde", "~", "~", "/home/a"},
        HomeCase{"TildeFolder", "~/Documents", "~/Documents", "/home/a/Documents"},
        HomeCase{"OtherUsersTilde", "~x", "~x", "~x"},  // another user's home is not expanded
        HomeCase{"Empty", "", "", ""},
        HomeCase{"RelativePath", "relative/home/a", "relative/home/a", "relative/home/a"}),
    quenbrook::test::CaseNameOf{});

TEST(Kit, ExtensionDot) {
    // Just one leading dot goes, and not when it is the whole text: "..tar" becomes ".tar", while
    // "." stays.
    const std::vector<std::pair<QString, QString>> cases = {
        {".pdf", "pdf"}, {"pdf", "pdf"}, {".", "."}, {"", ""}, {"..tar", ".tar"}};
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(stringByRemovingExtensionDot(input), expected) << input.toStdString();
    }
}

TEST(ZMQueue, KeepsFifoOrderAndCounts) {
    ZMQueue<QString> queue(4);
    EXPECT_TRUE(queue.isEmpty());
    queue.addObject("a");
    queue.addObjectsFromArray(QStringList{"b", "c"});
    EXPECT_EQ(queue.count(), 3u);
    EXPECT_EQ(queue.description(), "ZMQueue with 3 objects\n0: a\n1: b\n2: c\n");
    EXPECT_EQ(queue.dequeue(), "a");
    // Asking for more than the queue holds is no error: ten are asked for, the two that are left
    // come back.
    EXPECT_EQ(queue.dequeueCount(10), (std::vector<QString>{"b", "c"}));
    EXPECT_TRUE(queue.isEmpty());
    // The result is an optional, which keeps an empty queue apart from a queued empty string.
    EXPECT_FALSE(queue.dequeue().has_value());
    queue.addObjectsFromArray(QStringList{"x", "y", "z"});
    EXPECT_EQ(queue.dequeueCount(2), (std::vector<QString>{"x", "y"}));
    // "z" is still queued here, so the empty result below shows that clear removed it.
    queue.clear();
    EXPECT_TRUE(queue.dequeueAll().empty());
}

// Each producer adds its own range, producer 2 the numbers 10000 to 14999, so that together they
// add 0 to 29999 once each. After sorting, a lost number shows as a gap and a duplicate as a
// repeat.
TEST(ZMQueue, ManyThreadsLoseAndDuplicateNothing) {
    ZMQueue<int> queue;
    constexpr int kProducers = 6;
    constexpr int kPerProducer = 5000;
    std::atomic<bool> producing{true};
    std::vector<int> consumed;
    std::mutex consumedMutex;
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; i += 2) {
                // As i takes even values, one step in five uses the batch call; either branch adds
                // the same two numbers.
                if (i % 10 == 0) {
                    queue.addObjectsFromArray(
                        std::vector<int>{p * kPerProducer + i, p * kPerProducer + i + 1});
                } else {
                    queue.addObject(p * kPerProducer + i);
                    queue.addObject(p * kPerProducer + i + 1);
                }
            }
        });
    }
    std::vector<std::thread> consumers;
    for (int c = 0; c < 3; ++c) {
        consumers.emplace_back([&, c] {
            // Both conditions are needed: the queue can be empty while producers still run, and
            // can hold numbers after they end.
            while (producing || !queue.isEmpty()) {
                std::vector<int> got;
                if (c == 0) {
                    // Another consumer may have emptied the queue since the loop's check, so
                    // getting nothing here is normal.
                    if (auto one = queue.dequeue()) {
                        got.push_back(*one);
                    }
                } else if (c == 1) {
                    got = queue.dequeueCount(7);
                } else {
                    got = queue.dequeueAll();
                }
                std::lock_guard lock(consumedMutex);
                consumed.insert(consumed.end(), got.begin(), got.end());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // The flag falls only after the producers are joined. Earlier, a consumer could find the queue
    // empty and leave while numbers were still to come.
    producing = false;
    for (auto& t : consumers) {
        t.join();
    }
    std::sort(consumed.begin(), consumed.end());
    ASSERT_EQ(consumed.size(), static_cast<size_t>(kProducers * kPerProducer));
    for (int i = 0; i < kProducers * kPerProducer; ++i) {
        ASSERT_EQ(consumed[i], i);
    }
}

TEST(Kit, LaunchCountersGrowOncePerProcess) {
    TempHome home;
    ZMKitUtils::resetFeatureCountsForTesting();
    ZMKitUtils::countLaunch();
    ZMKitUtils::countLaunch();
    EXPECT_EQ(ZMKitUtils::launches(), 2);

    // The first request in a process raises the stored count; the second returns the same number.
    // countLaunch above, by contrast, counts at each call.
    EXPECT_EQ(ZMKitUtils::launchesForFeature("Tips"), 1);
    EXPECT_EQ(ZMKitUtils::launchesForFeature("Tips"), 1);
    EXPECT_EQ(platform::UserDefaults::standard().integerValue("Launches-Tips"), 1);

    // Next processes read the file and count once more each.
    for (int expected : {2, 3}) {
        // The helper prints two numbers, and arg fills both places with the same one: "2 2", then
        // "3 3".
        QProcess process;
        process.start(QStringLiteral(QB_TEST_HELPER),
                      {QStringLiteral("feature-launch"), QStringLiteral("Tips")});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                  QStringLiteral("%1 %1").arg(expected));
    }
    ZMKitUtils::setLaunches(10, "Tips");
    EXPECT_EQ(platform::UserDefaults::standard().integerValue("Launches-Tips"), 10);
}

TEST(Kit, VersionStringsComeFromTheBuild) {
    EXPECT_FALSE(ZMKitUtils::shortVersionString().isEmpty());
    EXPECT_TRUE(ZMKitUtils::shortVersionString().contains(QLatin1Char('.')));
    EXPECT_EQ(ZMKitUtils::applicationName(), "Quenbrook");
}

namespace {
// Denies that a path exists, even for the file the test has created, so an answer of false shows
// that the replacement was asked.
class MissingEverything : public FileManager {
  public:
    bool fileExistsAtPath(const QString&, bool*) const override { return false; }
};
}  // namespace

TEST(Kit, FileManagerAccessPointHonoursTheReplacement) {
    TempHome home;
    const QString file = home.filePath("f.txt");
    QFile(file).open(QIODevice::WriteOnly);
    // Starts as true, so the false checked below must have been written by the call.
    bool isDir = true;
    EXPECT_TRUE(FileManager::qb_defaultManager()->fileExistsAtPath(file, &isDir));
    EXPECT_FALSE(isDir);
    // Without a replacement two calls give two objects; with one installed, both access points
    // return it.
    EXPECT_NE(FileManager::qb_newManager(), FileManager::qb_newManager());

    auto mock = std::make_shared<MissingEverything>();
    FileManager::setMockManager(mock);
    EXPECT_EQ(FileManager::qb_defaultManager(), mock);
    EXPECT_EQ(FileManager::qb_newManager(), mock);
    EXPECT_FALSE(FileManager::qb_defaultManager()->fileExistsAtPath(file));
    // Without this the replacement would also answer the calls below and those of later tests.
    FileManager::setMockManager(nullptr);

    // Moving never replaces what is at the destination.
    const QString other = home.filePath("g.txt");
    QFile(other).open(QIODevice::WriteOnly);
    platform::Error error;
    EXPECT_FALSE(FileManager::qb_defaultManager()->moveItem(file, other, &error));
    EXPECT_EQ(error.code, EEXIST);
    // The same source is moved again, which works only if the refused move left it in place.
    EXPECT_TRUE(FileManager::qb_defaultManager()->moveItem(file, home.filePath("h.txt")));
    EXPECT_TRUE(QFile::exists(home.filePath("h.txt")));
}

// On a machine without sound (as CI is) the sound library's backend would write its failed device
// search to standard error at every sound.
TEST(Kit, TheTrashSoundWritesNothingToStandardError) {
    // The capture redirects the file descriptor itself, so text written by a C library is caught
    // too.
    testing::internal::CaptureStderr();
    PlayTrashSound();
    PlayTrashSound();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find("ALSA lib"), std::string::npos) << written;
}
