/*
 * Checks how a list row learns whether its item has links in a scriptable linking application. A
 * row checker built from services() hands a generated script to the shared coordinator, which runs
 * it through FakeLinker on its worker and brings the answer back over the main queue to the item
 * and the view's signal. FakeLinker reads the script text instead of trusting it, so a badly
 * quoted value shows up as a failed run or a wrong bookmark. Tests that act during a check call
 * hold() before the row appears, wait with waitForRuns(), and release() before settle().
 */
#include "CaseNames.h"
#include "FakeClock.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "items/HookCheckCoordinator.h"
#include "items/HookmarkRowChecker.h"
#include "items/HookmarkScriptRunner.h"
#include "items/HookmarkScripts.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/store/ManagedObjectContext.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace quenbrook;

namespace {

// Shared by the services' default and by FakeLinker, which answers a script addressed to another
// identifier as a compile error.
constexpr const char* kBundleID = "com.example.linker";

// Reads a script string literal starting at `from` (the opening quote) the way a script compiler
// does; none when it is not closed. `end` receives the index after the closing quote.
std::optional<QString> readLiteral(const QString& text, qsizetype from, qsizetype* end) {
    // The size test comes first because at() needs a valid index. An index past the end, or one on
    // something other than a quote, means there is no literal here.
    if (from >= text.size() || text.at(from) != QLatin1Char('"')) {
        return std::nullopt;
    }
    QString value;
    for (qsizetype i = from + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the literal and a doubled backslash gives one. A backslash as the last character has
        // nothing to escape, so the literal counts as unclosed.
        if (c == QLatin1Char('\\')) {
            if (++i >= text.size()) {
                return std::nullopt;
            }
            value += text.at(i);
        } else if (c == QLatin1Char('"')) {
            *end = i + 1;
            // `end` is written only on this path. After a failed read the caller's variable still
            // holds its earlier value.
            return value;
        } else {
            value += c;
        }
    }
    return std::nullopt;
}

// Stands in for the scripted linking application: knows some bookmarks (by address or path) and how
// many hooked bookmarks each has, reads the scripts it is sent and answers as the application would.
// A script that does not parse is a compile error (no result). Runs can be held back to let the test
// act while a check is running. Called on the coordinator's worker.
class FakeLinker {
  public:
    // A default Outcome has no result at all, which stands for a script that failed. A result
    // holding an empty QVariant is different: the script ran and returned nothing.
    struct Outcome {
        std::optional<QVariant> result;
        QString invoked;  // the bookmark a links script showed
    };

    // The returned function keeps a pointer to this object, so the fake must outlive the
    // coordinator that calls it.
    HookmarkScriptRunner::Runner runner() {
        return [this](const QString& source) { return run(source); };
    }

    // A count of 0 makes a bookmark that is known but has no links, which answers false just like
    // an unknown one. Adding the same key and value again replaces the count.
    void addBookmark(const QString& key, const QString& value, int hooked) {
        std::lock_guard lock(mutex_);
        bookmarks_[{key, value}] = hooked;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Counts started runs, including ones still held back and ones whose script fails, and links
    // scripts as well as checks.
    int runs() const {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    QString lastInvoked() const {
        std::lock_guard lock(mutex_);
        return invoked_;
    }
    // Answers in place of the application's own answer (compile errors still win).
    void setForcedResult(std::optional<std::optional<QVariant>> result) {
        std::lock_guard lock(mutex_);
        forced_ = std::move(result);
    }

    std::optional<QVariant> run(const QString& source) {
        std::unique_lock lock(mutex_);
        // Counted before the wait, so a test can see that a held run has arrived. Counting
        // afterwards would make waitForRuns() hang while the linker is held.
        ++runs_;
        // The wait gives up the mutex, so a test can still add bookmarks, read the counters and
        // release while a run is parked here. The script is evaluated after the wait, against the
        // bookmarks known at that moment.
        changed_.wait(lock, [this] { return !held_; });
        const Outcome outcome = evaluate(source);
        // A check script leaves `invoked` empty, so it does not wipe out the bookmark that an
        // earlier links script showed.
        if (!outcome.invoked.isEmpty()) {
            invoked_ = outcome.invoked;
        }
        if (forced_ && outcome.result) {
            return *forced_;
        }
        return outcome.result;
    }

  private:
    // Reads the script in order: application identifier, the condition that picks the bookmark,
    // then what is done with it. A part that does not have the expected form gives the empty
    // Outcome.
    Outcome evaluate(const QString& source) const {
        const QString tell = QStringLiteral("tell application id ");
        if (!source.startsWith(tell)) {
            return {};
        }
        qsizetype end = 0;
        const std::optional<QString> bundle = readLiteral(source, tell.size(), &end);
        if (!bundle || *bundle != QLatin1String(kBundleID) || source.at(end) != QLatin1Char('\n')) {
            return {};
        }
        static const QRegularExpression condition(QStringLiteral("bookmarks? whose (address|path) is "));
        // Searching starts behind the identifier's literal. The first capture, address or path, is
        // the key half of the bookmark's map entry, and the value literal starts where the match
        // ends.
        const QRegularExpressionMatch match = condition.match(source, end);
        if (!match.hasMatch()) {
            return {};
        }
        const std::optional<QString> value = readLiteral(source, match.capturedEnd(), &end);
        // A value literal must be followed by a line break. Without escaping, /home/u/The
        // "Plan".txt would end as a literal before Plan, the next character would be P, and the
        // script would count as not compiling.
        if (!value || end >= source.size() || source.at(end) != QLatin1Char('\n') ||
            !source.trimmed().endsWith(QLatin1String("end tell"))) {
            return {};
        }
        const auto it = bookmarks_.find({match.captured(1), *value});
        // A links script returns nothing, so what it did is reported through `invoked`. That stays
        // empty when the bookmark is not known.
        if (source.contains(QLatin1String("invoke on"))) {
            return {QVariant(), it == bookmarks_.end() ? QString() : *value};
        }
        // Unknown bookmark: the error inside the try block answers false.
        return {QVariant(it != bookmarks_.end() && it->second > 0), {}};
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<QString, QString>, int> bookmarks_;
    bool held_ = false;
    int runs_ = 0;
    QString invoked_;
    // The outer optional says whether an answer is forced at all, the inner one whether the forced
    // run succeeded. An inner nullopt is thus a forced failure, not the absence of forcing.
    std::optional<std::optional<QVariant>> forced_;
};

class HookmarkCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        coordinator = std::make_unique<HookCheckCoordinator>(linker.runner());
    }
    // The release comes first because a test that left early after hold() still has a run parked
    // in the fake, and the coordinator could then never get down to zero checks in flight.
    void TearDown() override {
        linker.release();
        EXPECT_TRUE(settle());
    }

    HookmarkRowChecker::Services services(bool enabled = true,
                                          const QString& bundleID = QString::fromLatin1(kBundleID)) {
        HookmarkRowChecker::Services s;
        s.isHookEnabled = [enabled] { return enabled; };
        s.hookmarkBundleID = [bundleID] { return bundleID; };
        s.coordinator = coordinator.get();
        // Runs the script on the calling thread, so lastInvoked() is up to date once this returns.
        // Calling it while the linker is held would block that thread.
        s.startLinksScript = [this](const QString& source) {
            ++linksStarted;
            linker.run(source);
        };
        return s;
    }
    FileItem* fileItem(const QString& path) {
        auto* item = ui->insert<FileItem>();
        item->setFullpath(path);
        return item;
    }
    // Every running check has answered and its answer reached the rows.
    bool settle() {
        // Both waits are needed: a check may no longer be in flight while its answer is still
        // queued for the main thread. With the linker held and a check running, this cannot
        // succeed.
        return test::waitUntil([this] { return coordinator->inFlightCount() == 0; }) &&
               test::drainMainQueue();
    }
    // Holds the application until the check of the first call has reached it.
    bool waitForRuns(int count) {
        return test::waitUntil([this, count] { return linker.runs() >= count; });
    }

    // Members are destroyed in reverse order, so the coordinator goes before the linker its runner
    // points at, and the context and the model go before the clock and the home folder.
    test::TempHome home;
    test::FakeClock clock;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    FakeLinker linker;
    std::unique_ptr<HookCheckCoordinator> coordinator;
    int linksStarted = 0;
};

TEST_F(HookmarkCheckTest, TwoRowsOfOneItemShareOneRunAndBothGetTheAnswer) {
    FileItem* item = fileItem(QStringLiteral("/home/u/Report.txt"));
    linker.addBookmark(QStringLiteral("path"), item->fullpath(), 2);
    HookmarkRowChecker table(services());
    HookmarkRowChecker favorites(services());
    QSignalSpy tableSpy(&table, &HookmarkRowChecker::hookItemsChanged);
    QSignalSpy favoritesSpy(&favorites, &HookmarkRowChecker::hookItemsChanged);

    linker.hold();
    table.rowAppeared(item);
    // Waiting here makes sure the first check is already running, so the next two appearances have
    // to join it instead of merely being queued together with it.
    ASSERT_TRUE(waitForRuns(1));
    favorites.rowAppeared(item);
    table.rowAppeared(item);
    EXPECT_EQ(coordinator->inFlightCount(), 1);
    linker.release();
    ASSERT_TRUE(settle());

    EXPECT_EQ(linker.runs(), 1);
    EXPECT_TRUE(item->hasHookItems());
    EXPECT_EQ(item->lastHookTestDate(), clock.now());
    // Each view that asked is told, so each repaints its row.
    EXPECT_GE(tableSpy.count(), 1);
    // This view asked once and is told once. The other one asked twice, so only a lower bound is
    // checked for it.
    EXPECT_EQ(favoritesSpy.count(), 1);
    EXPECT_EQ(table.pendingCount() + favorites.pendingCount(), 0);
}

struct ThrottleCase {
    std::string name;
    qint64 secondsLater;
    // Includes the first check, so 1 means the second appearance was answered from the stored date
    // and 2 means the script ran again.
    int expectedRuns;
};

class HookmarkThrottleTest : public HookmarkCheckTest, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(HookmarkThrottleTest, ARowThatAppearsAgainRechecksOnlyAfterFifteenSeconds) {
    FileItem* item = fileItem(QStringLiteral("/home/u/Notes.md"));
    HookmarkRowChecker checker(services());
    checker.rowAppeared(item);
    ASSERT_TRUE(settle());
    ASSERT_EQ(linker.runs(), 1);
    const QDateTime firstCheck = item->lastHookTestDate();
    ASSERT_TRUE(firstCheck.isValid());

    // Added after the first check has answered no, so the flag can only turn true through a second
    // run. That ties the stored flag to the run count.
    linker.addBookmark(QStringLiteral("path"), item->fullpath(), 1);
    checker.rowWentAway(item);
    clock.advance(GetParam().secondsLater);
    checker.rowAppeared(item);
    ASSERT_TRUE(settle());

    EXPECT_EQ(linker.runs(), GetParam().expectedRuns);
    const bool rechecked = GetParam().expectedRuns == 2;
    EXPECT_EQ(item->hasHookItems(), rechecked);
    EXPECT_EQ(item->lastHookTestDate(), rechecked ? clock.now() : firstCheck);
}

// The values 14 and 15 pin the limit: a check exactly 15 seconds old is already due again.
INSTANTIATE_TEST_SUITE_P(Ages, HookmarkThrottleTest,
                         ::testing::Values(ThrottleCase{"after 10 s the last answer stands", 10, 1},
                                           ThrottleCase{"after 14 s the last answer stands", 14, 1},
                                           ThrottleCase{"after 15 s it checks again", 15, 2},
                                           ThrottleCase{"after 20 s it checks again", 20, 2}),
                         test::CaseNameOf());

struct QuotingCase {
    std::string name;
    QString path;
    QString callback;  // when set, the item is found by this address
};

class HookmarkQuotingTest : public HookmarkCheckTest, public ::testing::WithParamInterface<QuotingCase> {};

TEST_P(HookmarkQuotingTest, ValuesAreEscapedSoTheScriptFindsTheRightBookmark) {
    const QuotingCase& c = GetParam();
    FileItem* item = fileItem(c.path);
    if (!c.callback.isEmpty()) {
        item->setSourceApplicationCallbackURL(c.callback);
    }
    // An item with a callback address is looked up by that address even when it also has a path,
    // as in the mail case.
    const QString key = c.callback.isEmpty() ? QStringLiteral("path") : QStringLiteral("address");
    const QString value = c.callback.isEmpty() ? c.path : c.callback;
    linker.addBookmark(key, value, 3);
    // What an unescaped value would have cut the literal down to.
    if (value.contains(QLatin1Char('"'))) {
        linker.addBookmark(key, value.section(QLatin1Char('"'), 0, 0), 0);
    }

    HookmarkRowChecker checker(services());
    checker.rowAppeared(item);
    ASSERT_TRUE(settle());
    EXPECT_EQ(linker.runs(), 1);
    EXPECT_TRUE(item->hasHookItems());

    checker.showLinks(item);
    EXPECT_EQ(linksStarted, 1);
    EXPECT_EQ(linker.lastInvoked(), value);
}

// The backslash before a quote catches escaping of quotes alone: the value's own backslash would
// pair up with the added one and leave the quote to close the literal. The trailing backslash
// would, unescaped, swallow the closing quote.
INSTANTIATE_TEST_SUITE_P(
    Values, HookmarkQuotingTest,
    ::testing::Values(
        QuotingCase{"path with a double quote", QStringLiteral("/home/u/The \"Plan\".txt"), {}},
        QuotingCase{
            "path with a backslash before a quote", QStringLiteral("/home/u/a\\\" & return \"b.txt"), {}},
        QuotingCase{"path ending in a backslash", QStringLiteral("/home/u/odd\\"), {}},
        QuotingCase{"callback address with a quote", QStringLiteral("/home/u/x.txt"),
                    QStringLiteral("mail://message/\"id\"")},
        QuotingCase{"web page without a path", {}, QStringLiteral("https://example.org/?q=\"a\"")}),
    test::CaseNameOf());

TEST_F(HookmarkCheckTest, ARowThatGoesAwayBeforeTheAnswerStoresNothing) {
    FileItem* item = fileItem(QStringLiteral("/home/u/Gone.txt"));
    linker.addBookmark(QStringLiteral("path"), item->fullpath(), 1);
    HookmarkRowChecker checker(services());
    QSignalSpy spy(&checker, &HookmarkRowChecker::hookItemsChanged);

    linker.hold();
    checker.rowAppeared(item);
    ASSERT_TRUE(waitForRuns(1));
    // The only waiting row withdraws while the script is running. The run itself is not stopped,
    // but its answer no longer has a taker.
    checker.rowWentAway(item);
    linker.release();
    ASSERT_TRUE(settle());

    EXPECT_FALSE(item->hasHookItems());
    EXPECT_FALSE(item->lastHookTestDate().isValid());
    EXPECT_EQ(spy.count(), 0);
    // So the next appearance checks at once.
    checker.rowAppeared(item);
    ASSERT_TRUE(settle());
    EXPECT_EQ(linker.runs(), 2);
    EXPECT_TRUE(item->hasHookItems());
}

TEST_F(HookmarkCheckTest, OfTwoRowsOneGoingAwayLeavesTheOtherItsAnswer) {
    FileItem* item = fileItem(QStringLiteral("/home/u/Both.txt"));
    linker.addBookmark(QStringLiteral("path"), item->fullpath(), 1);
    HookmarkRowChecker checker(services());
    linker.hold();
    checker.rowAppeared(item);
    // Appearances are counted per row, so two appearances and one departure leave one row still
    // waiting for the answer.
    checker.rowAppeared(item);
    ASSERT_TRUE(waitForRuns(1));
    checker.rowWentAway(item);
    linker.release();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(item->hasHookItems());
    EXPECT_TRUE(item->lastHookTestDate().isValid());
}

struct DeletionCase {
    std::string name;
    bool saved;
};

class HookmarkDeletionTest : public HookmarkCheckTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(HookmarkDeletionTest, AnItemDeletedWhileItsCheckRunsStoresNothing) {
    FileItem* item = fileItem(QStringLiteral("/home/u/Deleted.txt"));
    // Saved before the check starts, so the deletion below concerns an object the store already
    // knows, and the second save carries that deletion out.
    ASSERT_TRUE(ui->save());
    linker.addBookmark(QStringLiteral("path"), item->fullpath(), 1);
    HookmarkRowChecker checker(services());
    QSignalSpy spy(&checker, &HookmarkRowChecker::hookItemsChanged);

    linker.hold();
    checker.rowAppeared(item);
    ASSERT_TRUE(waitForRuns(1));
    ui->deleteObject(item);
    if (GetParam().saved) {
        ASSERT_TRUE(ui->save());
        item = nullptr;  // the context may have let the object go
    }
    linker.release();
    ASSERT_TRUE(settle());

    EXPECT_EQ(spy.count(), 0);
    // Only the unsaved deletion leaves an object that may still be read; in the other case the
    // signal count alone shows that nothing was delivered.
    if (item) {
        EXPECT_FALSE(item->hasHookItems());
        EXPECT_FALSE(item->lastHookTestDate().isValid());
    }
}

INSTANTIATE_TEST_SUITE_P(States, HookmarkDeletionTest,
                         ::testing::Values(DeletionCase{"deleted", false},
                                           DeletionCase{"deleted and saved", true}),
                         test::CaseNameOf());

struct AnswerCase {
    std::string name;
    std::optional<QVariant> result;
    bool expected;
};

class HookmarkAnswerTest : public HookmarkCheckTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HookmarkAnswerTest, OnlyATrueResultMeansLinksAndEveryAnswerIsStored) {
    FileItem* item = fileItem(QStringLiteral("/home/u/Answer.txt"));
    // Starts from the opposite of the expected flag, so the test cannot pass when the answer is
    // dropped.
    item->setHasHookItems(!GetParam().expected);
    linker.setForcedResult(GetParam().result);
    HookmarkRowChecker checker(services());
    checker.rowAppeared(item);
    ASSERT_TRUE(settle());
    EXPECT_EQ(item->hasHookItems(), GetParam().expected);
    // A failed run is an answer too: the next check waits its 15 s.
    EXPECT_EQ(item->lastHookTestDate(), clock.now());
}

INSTANTIATE_TEST_SUITE_P(Results, HookmarkAnswerTest,
                         ::testing::Values(AnswerCase{"true", QVariant(true), true},
                                           AnswerCase{"false", QVariant(false), false},
                                           AnswerCase{"run error", std::nullopt, false},
                                           AnswerCase{"no result", QVariant(), false}),
                         test::CaseNameOf());

struct DisabledCase {
    std::string name;
    bool enabled;
    QString bundleID;
};

class HookmarkDisabledTest : public HookmarkCheckTest, public ::testing::WithParamInterface<DisabledCase> {};

TEST_P(HookmarkDisabledTest, WithoutARunningScriptableEditionNothingIsBuiltOrRun) {
    FileItem* item = fileItem(QStringLiteral("/home/u/Quiet.txt"));
    item->setHasHookItems(true);
    HookmarkRowChecker checker(services(GetParam().enabled, GetParam().bundleID));
    checker.rowAppeared(item);
    checker.showLinks(item);
    ASSERT_TRUE(settle());
    // Links scripts go through the same fake and raise the same counter. With a bundle identifier
    // set, showLinks() may run one, so equal counts, not zero, show that no check ran.
    EXPECT_EQ(linker.runs(), linksStarted);  // no check ran
    EXPECT_EQ(checker.pendingCount(), 0);
    EXPECT_TRUE(item->hasHookItems());  // the last answer stays
    EXPECT_FALSE(item->lastHookTestDate().isValid());
    if (GetParam().bundleID.isEmpty()) {
        EXPECT_EQ(linksStarted, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(States, HookmarkDisabledTest,
                         ::testing::Values(DisabledCase{"no bundle identifier", true, {}},
                                           DisabledCase{"not enabled and no bundle identifier", false, {}},
                                           DisabledCase{"not scriptable", false,
                                                        QString::fromLatin1(kBundleID)}),
                         test::CaseNameOf());

TEST_F(HookmarkCheckTest, AnItemWithNeitherPathNorAddressIsNotChecked) {
    FileItem* item = fileItem(QString());
    HookmarkRowChecker checker(services());
    checker.rowAppeared(item);
    ASSERT_TRUE(settle());
    EXPECT_EQ(linker.runs(), 0);
    EXPECT_FALSE(item->lastHookTestDate().isValid());
}

TEST(HookmarkScriptRunnerTest, WithoutAScriptingHostEveryScriptFailsAndAnswersNo) {
    EXPECT_FALSE(HookmarkScriptRunner::run(QStringLiteral("return true")).has_value());
    HookCheckCoordinator coordinator;
    // The optional tells "not answered yet" from "answered no", which a plain bool starting as
    // false could not.
    std::optional<bool> answer;
    platform::ManagedObjectID id(QStringLiteral("6f1c2a4e-8b1d-4c55-9e0a-1b2c3d4e5f60"),
                                 QStringLiteral("FileItem"), 1);
    // The identifier is made up by hand, as the check needs no stored object. A script without a
    // result must still reach the callback, as false.
    coordinator.check(id, QStringLiteral("return true"), [&answer](bool value) { answer = value; });
    ASSERT_TRUE(test::waitUntil([&answer] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

}  // namespace
