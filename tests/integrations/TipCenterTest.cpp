// The feature tips: the ordered group's current tip, the stored state across restarts, the load that
// ends after early writes, and what a missing or damaged file does.
#include "integrations/OnboardingSheetState.h"
#include "integrations/TipCenter.h"

#include "CaseNames.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>

using namespace quenbrook;
using quenbrook::test::LogCapture;
using quenbrook::test::TempHome;
using Reason = TipCenter::InvalidationReason;

namespace {

// Drives a tip center through loading, early and late writes, and restarts on a JSON file in a
// temporary home. Loading ends asynchronously, so the tests wait for its callback before they rely
// on a current tip. The sequence table replays small steps and compares the tip that is current at
// the end, while the other tests hold the load back, plant a file or read the written bytes.
// Pending writes are flushed before a test inspects the file or opens a second center on it.
const QString kWatched = QString(TipCenter::kWatchedFoldersTip);
const QString kFavorites = QString(TipCenter::kFavoritesTip);
const QString kFilters = QString(TipCenter::kFiltersTip);

// One step of a sequence: set the onboarding parameter, invalidate a tip, or restart on the same file.
struct Step {
    enum Kind { onboardingCompleted, invalidate, restart } kind;
    // Read for invalidate steps only; the default lets the other kinds be written with the kind
    // alone.
    QString tip = {};
};

struct SequenceCase {
    std::string name;
    std::vector<Step> steps;
    QString current;  // empty: no tip
};

// Returns a center whose load has ended, whether or not it reported an error. The wait is an
// EXPECT because a fatal gtest assertion can't be used in a function that returns a value.
std::unique_ptr<TipCenter> loadedCenter(const QString& path) {
    auto center = std::make_unique<TipCenter>(TipCenter::featureTips(), path);
    bool done = false;
    center->load([&](std::optional<platform::Error>) { done = true; });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    return center;
}

class TipSequenceTest : public ::testing::TestWithParam<SequenceCase> {
  protected:
    TempHome home;
};

TEST_P(TipSequenceTest, CurrentTip) {
    // The tips folder isn't created here, so the restart cases also depend on the center making it
    // when it writes.
    const QString path = home.filePath(QStringLiteral("tips/Tips.json"));
    auto center = loadedCenter(path);
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
            case Step::onboardingCompleted:
                center->setOnboardingCompleted(true);
                break;
            case Step::invalidate:
                center->invalidate(step.tip, Reason::actionPerformed);
                break;
            case Step::restart:
                // The new center is built and loaded before the assignment destroys the old one,
                // so the flush can't be left to the old center's destruction: the new one would
                // read the file too early.
                center->flushForTesting();
                center = loadedCenter(path);
                break;
        }
    }
    // With no tip current the identifier is an empty string, which is what the cases expect as
    // QString().
    EXPECT_EQ(center->currentTipIdentifier(), GetParam().current);
}

// The parameter gates the whole group, then watched folders, favorites and filters follow in that
// order, each once the ones before it are invalidated. In the last case favorites is invalidated
// first, which offers nothing; completing onboarding makes watched folders current, and once that
// is invalidated favorites is already done, so filters is next.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TipSequenceTest,
    ::testing::Values(
        SequenceCase{"fresh state waits for onboarding", {}, QString()},
        SequenceCase{"onboarding completed offers watched folders", {{Step::onboardingCompleted}}, kWatched},
        SequenceCase{"whats new only user gets no tip even after favorites is invalidated",
                     {{Step::invalidate, kFavorites}, {Step::restart}},
                     QString()},
        SequenceCase{"watched folders done offers favorites",
                     {{Step::onboardingCompleted}, {Step::invalidate, kWatched}},
                     kFavorites},
        SequenceCase{
            "favorites done offers filters",
            {{Step::onboardingCompleted}, {Step::invalidate, kWatched}, {Step::invalidate, kFavorites}},
            kFilters},
        SequenceCase{"all done offers nothing",
                     {{Step::onboardingCompleted},
                      {Step::invalidate, kWatched},
                      {Step::invalidate, kFavorites},
                      {Step::invalidate, kFilters}},
                     QString()},
        SequenceCase{
            "parameter survives a restart", {{Step::onboardingCompleted}, {Step::restart}}, kWatched},
        SequenceCase{"filters invalidated is not offered after a restart",
                     {{Step::onboardingCompleted},
                      {Step::invalidate, kWatched},
                      {Step::invalidate, kFavorites},
                      {Step::invalidate, kFilters},
                      {Step::restart}},
                     QString()},
        SequenceCase{
            "later tip invalidated early is skipped once its turn comes",
            {{Step::invalidate, kFavorites}, {Step::onboardingCompleted}, {Step::invalidate, kWatched}},
            kFilters}),
    [](const auto& info) { return test::caseName(info.param.name); });

class TipCenterTest : public ::testing::Test {
  protected:
    QString path() const { return home.filePath(QStringLiteral("tips/Tips.json")); }
    // QFile doesn't create missing folders, so the folder is made first. The data is on disk when
    // the function returns, because the file closes as it goes out of scope.
    void writeFile(const QByteArray& data) const {
        QDir().mkpath(home.filePath(QStringLiteral("tips")));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // A file that can't be opened reads as empty.
    QByteArray readFile() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    TempHome home;
};

TEST_F(TipCenterTest, NoTipIsCurrentUntilTheLoadEnds) {
    TipCenter center(TipCenter::featureTips(), path());
    // Written before the load starts: it must not produce a tip yet, and the load must not lose
    // it.
    center.setOnboardingCompleted(true);
    EXPECT_EQ(center.currentTip(), nullptr);
    // Attached after the early write, so the single change counted is the step from no tip to
    // watched folders when the load ends.
    QSignalSpy changes(&center, &TipCenter::currentTipChanged);
    bool done = false;
    center.load([&](std::optional<platform::Error> error) {
        EXPECT_FALSE(error.has_value());
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(center.currentTipIdentifier(), kWatched);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(TipCenterTest, WritesMadeWhileTheLoadIsHeldSurviveIt) {
    // Stored: onboarding completed and the watched-folders tip done; favorites still open.
    writeFile(R"({"parameters":{"+onboardingCompleted":true},
                  "tips":{"WatchedFoldersTip":{"status":"invalidated","reason":"actionPerformed"}}})");
    TipCenter center(TipCenter::featureTips(), path());
    std::promise<void> release;
    // A shared future can be copied into the gate's closure, which keeps that closure copyable; a
    // plain future could only be moved.
    std::shared_future<void> released = release.get_future().share();
    // Has to be set before load, or the worker could read the file before the early writes are
    // made.
    center.setLoadGateForTesting([released] { released.wait(); });
    bool done = false;
    center.load([&](std::optional<platform::Error>) { done = true; });
    // While the worker waits: the favorites tip is closed and the parameter written again.
    center.invalidate(kFavorites, Reason::tipClosed);
    // This key isn't in the stored file, so the loaded parameters and the early one have to be
    // merged: the stored onboarding value must still be true below.
    center.setParameter(QStringLiteral("+other"), true);
    // Without the release the worker would stay in the gate and the wait below could not succeed.
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(center.isInvalidated(kWatched));
    EXPECT_EQ(center.invalidationReason(kFavorites), Reason::tipClosed);
    EXPECT_TRUE(center.onboardingCompleted());
    // Watched folders is done by the file and favorites by the early write; only the two together
    // lead to filters.
    EXPECT_EQ(center.currentTipIdentifier(), kFilters);
    center.flushForTesting();
    // A second center proves that the merged state reached the file and not just memory.
    auto restarted = loadedCenter(path());
    EXPECT_EQ(restarted->invalidationReason(kFavorites), Reason::tipClosed);
    EXPECT_TRUE(restarted->parameter(QStringLiteral("+other")));
    EXPECT_EQ(restarted->currentTipIdentifier(), kFilters);
}

TEST_F(TipCenterTest, NoFileIsTheFreshStateAndStaysWithoutAFile) {
    auto center = loadedCenter(path());
    EXPECT_FALSE(center->isUnavailable());
    EXPECT_FALSE(center->onboardingCompleted());
    for (const TipCenter::Tip& tip : center->tips()) {
        EXPECT_FALSE(center->isInvalidated(tip.identifier)) << tip.identifier.toStdString();
    }
    // Gives a pending write the chance to land, so the missing file shows that loading alone
    // writes nothing.
    center->flushForTesting();
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(TipCenterTest, ADamagedFileIsLoggedLeftAloneAndShowsNoTip) {
    // The text breaks off inside the word true, so it isn't valid JSON.
    const QByteArray damaged = "{\"parameters\": {\"+onboardingCompleted\": tr";
    writeFile(damaged);
    LogCapture log;
    TipCenter center(TipCenter::featureTips(), path());
    std::optional<platform::Error> reported;
    bool done = false;
    center.load([&](std::optional<platform::Error> error) {
        reported = error;
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_TRUE(reported.has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("tipKitConfigurationFailed error=TipCenterErrorDomain/2")))
        << log.messages().join(QLatin1Char('\n')).toStdString();
    // After a good load these two calls would make favorites the current tip and change the file.
    // After a failed one no tip appears, and the flush must leave the bytes as they were.
    center.setOnboardingCompleted(true);
    center.invalidate(kWatched, Reason::actionPerformed);
    EXPECT_EQ(center.currentTip(), nullptr);
    center.flushForTesting();
    EXPECT_EQ(readFile(), damaged);
}

TEST_F(TipCenterTest, TheFileIsPrivateAndNamesReasons) {
    auto center = loadedCenter(path());
    center->invalidate(kWatched, Reason::tipClosed);
    center->flushForTesting();
    // The mask keeps just the read bits of group and others, and both have to be off.
    EXPECT_EQ(QFile::permissions(path()) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_TRUE(readFile().contains("\"tipClosed\""));
}

TEST_F(TipCenterTest, InvalidatingTheCurrentTipTellsTheAnchors) {
    auto center = loadedCenter(path());
    center->setOnboardingCompleted(true);
    // The spies start after onboarding is completed, so that change of tip isn't counted.
    QSignalSpy changes(center.get(), &TipCenter::currentTipChanged);
    QSignalSpy invalidations(center.get(), &TipCenter::tipInvalidated);
    center->invalidate(kWatched, Reason::actionPerformed);
    // Invalidating a tip again is ignored: no second signal, and the first reason stays.
    center->invalidate(kWatched, Reason::tipClosed);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(invalidations.count(), 1);
    EXPECT_EQ(center->invalidationReason(kWatched), Reason::actionPerformed);
}

TEST(FeatureTipTexts, FavoritesNamesThisSystemsKeys) {
    const auto tips = TipCenter::featureTips();
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(tips[1].message(),
              QStringLiteral("Show or hide favorites with Ctrl+3. Press Ctrl+S to add the selected "
                             "item, or Ctrl+Alt+S to remove it."));
    EXPECT_EQ(tips[0].title(), QStringLiteral("Manage Watched Folders"));
    EXPECT_EQ(tips[2].symbol, QStringLiteral("line.3.horizontal.decrease.circle"));
}

TEST(OnboardingSheetStateTips, AllowsTipsSignalsOnlyOnAChangeAndTheRawWriteNever) {
    // The center is never loaded or written in this test, so the path needn't exist.
    TipCenter center(TipCenter::featureTips(), QStringLiteral("/nonexistent/Tips.json"));
    OnboardingSheetState state(&center);
    QSignalSpy changes(&state, &OnboardingSheetState::allowsTipsChanged);
    state.setAllowsTips(false);
    EXPECT_EQ(changes.count(), 0);
    state.setAllowsTips(true);
    state.setAllowsTips(true);
    EXPECT_EQ(changes.count(), 1);
    // Changes the value from true to false, yet the signal count stays at one: listeners aren't
    // told of a write made this way.
    state._allowsTips(false);
    EXPECT_FALSE(state.allowsTips());
    EXPECT_EQ(changes.count(), 1);
    // Compares addresses: the state refers to the center it was given and keeps no copy.
    EXPECT_EQ(&state.tips(), &center);
}

}  // namespace
