// The onboarding sheet's shared state on a temporary home and an in-memory store: presenting, the
// folders chosen in the sheet and what `complete` stores.
#include "integrations/IntegrationsAnalytics.h"
#include "integrations/OnboardingSheetState.h"
#include "integrations/TipCenter.h"
#include "model/IndexSettings.h"
#include "model/QBInstallOrigin.h"
#include "model/QBStoreMigration.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "kit/SettingKeys.h"

#include <QDir>
#include <QSignalSpy>

#include <optional>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::LogCapture;
using quenbrook::test::TempHome;
using Flow = OnboardingSheetState::Flow;

namespace {

// Each test gets its own home, in-memory model and tip center, and the onboarding state works on
// raw pointers to the last two. A test presents the sheet first, because the flow decides whether
// there is a context to work with, then hands over folders, and last calls complete, which stores
// what is left of the selection. Analytics events land in a shared string list through a sink that
// refers to the fixture. The parameterized suites reuse this set-up for tables of folder
// selections and of install origins.
class OnboardingStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Docs and Docs2 differ by one trailing character, so a nesting check that compares bare
        // string prefixes would take one for a child of the other. mkpath also creates Documents
        // as the parent of Work.
        for (const char* folder : {"Documents/Work", "Docs", "Docs2", "Pictures"}) {
            QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
        }
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        tips =
            std::make_unique<TipCenter>(TipCenter::featureTips(), home.filePath(QStringLiteral("Tips.json")));
        state = std::make_unique<OnboardingSheetState>(tips.get(), model.get());
        // Every event becomes "name reason", for example "Onboarding Folder Rejected" with Reason
        // "Home" gives "Onboarding Folder Rejected Home". A missing name or reason becomes an
        // empty string, so an unexpected event still adds an entry and breaks a comparison with an
        // empty list.
        IntegrationsAnalytics::setSink([this](const std::optional<QString>& name, const QString&,
                                              const std::optional<QVariantMap>& properties) {
            events.append(name.value_or(QString()) + QLatin1Char(' ') +
                          properties.value_or(QVariantMap()).value(QStringLiteral("Reason")).toString());
        });
    }
    void TearDown() override {
        // The sink captures the fixture's `this`, so it has to go before the fixture does.
        IntegrationsAnalytics::setSink({});
        // The state works on the model through a raw pointer and may hold one of its contexts, so
        // it is destroyed before the model is drained.
        state.reset();
        ASSERT_TRUE(test::drainDataModel(*model));
    }
    QUrl folder(const QString& relative) const {
        return QUrl::fromLocalFile(relative.isEmpty() ? home.path() : home.filePath(relative));
    }
    // Stores one row of setting type 0 with the value exactly as given, so callers pass the
    // home-abbreviated form such as "~/Docs". The callback sets a local flag by reference, which
    // is why the function waits here for the save to end.
    void storeWatchedFolder(const QString& value) {
        model->insertSettingType(0, value, model->uiContext().get());
        bool saved = false;
        model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
        ASSERT_TRUE(test::waitUntil([&] { return saved; }));
    }

    // Members are destroyed in reverse order, so the home folder outlives the model and the tip
    // center that were given paths inside it.
    TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<TipCenter> tips;
    std::unique_ptr<OnboardingSheetState> state;
    QStringList events;
};

TEST_F(OnboardingStateTest, PresentTwiceChangesNothingTheSecondTime) {
    LogCapture log;
    // Turned on beforehand so that the false checked below shows that presenting resets it.
    state->setAllowsTips(true);
    state->present(Flow::newUser, false);
    EXPECT_TRUE(state->isPresented());
    EXPECT_FALSE(state->allowsTips());
    EXPECT_NE(state->moc(), nullptr);
    const auto context = state->moc();
    state->setStep(2);
    // Attached after the first presentation, so it would count a signal from the second one only.
    QSignalSpy presented(state.get(), &OnboardingSheetState::isPresentedChanged);
    // Both arguments differ from the first call, so a second presentation that took effect would
    // show in the flow, the step or the log.
    state->present(Flow::whatsNew, true);
    EXPECT_EQ(state->flow(), Flow::newUser);
    EXPECT_EQ(state->step(), 2);
    EXPECT_EQ(state->moc(), context);
    EXPECT_EQ(presented.count(), 0);
    // The capture spans both calls: a count of one means the ignored call writes no line of its
    // own.
    EXPECT_EQ(log.countContaining(QStringLiteral("presented flow=")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("presented flow=newUser reTriggered=false")));
}

struct SelectionCase {
    std::string name;
    QStringList watched;  // stored before, home-abbreviated
    QStringList chosen;   // relative to home; "/" is the root, "" the home folder
    // Added, rejected and skipped together make up the requested count in the log line: for the
    // same folder twice, 2 = 1 + 0 + 1. Skipped folders produce neither a message nor an event.
    int added;
    QStringList messages;
    QStringList events;
    QString logLine;
};

class FolderSelectionTest : public OnboardingStateTest,
                            public ::testing::WithParamInterface<SelectionCase> {};

// Compared in full with what the state returns, so a change of wording there has to be made here
// too.
const QString kHomeMessage = QStringLiteral(
    "You can't add the Home folder: it creates too much noise and load on the system. You can add specific "
    "folders "
    "inside it instead.");
const QString kRootMessage =
    QStringLiteral("You can't add the root folder: it creates too much noise and load on the system.");

TEST_P(FolderSelectionTest, AddsMessagesEventsAndLogLine) {
    const SelectionCase& c = GetParam();
    // Saved before the sheet is presented, so that the selection already has these folders to
    // compare with.
    for (const QString& watched : c.watched) {
        storeWatchedFolder(watched);
    }
    state->present(Flow::newUser, false);
    QList<QUrl> urls;
    for (const QString& chosen : c.chosen) {
        // The root lies outside the home folder and can't be written relative to it, so "/" serves
        // as a marker.
        urls.append(chosen == QLatin1String("/") ? QUrl::fromLocalFile(QStringLiteral("/")) : folder(chosen));
    }
    LogCapture log;
    const auto result = state->handleFolderSelection(urls);
    EXPECT_EQ(result.added, c.added);
    EXPECT_EQ(result.rejected, c.messages);
    EXPECT_EQ(events, c.events);
    EXPECT_TRUE(log.contains(c.logLine)) << log.messages().join(QLatin1Char('\n')).toStdString();
    // Holds because the list starts empty for each case and neither refused nor skipped folders
    // enter it.
    EXPECT_EQ(state->userAddedFolders().size(), c.added);
}

// Order matters. Documents followed by Documents/Work adds one, as the second lies inside a folder
// already chosen; Work followed by Documents adds both, since a chosen child doesn't block its
// parent. With ~/Docs watched, Docs is skipped but Docs2 is added, so nesting must be judged by
// whole path components. Messages and events keep the order of the selection.
INSTANTIATE_TEST_SUITE_P(
    Lists, FolderSelectionTest,
    ::testing::Values(SelectionCase{"the same folder twice",
                                    {},
                                    {"Documents", "Documents"},
                                    1,
                                    {},
                                    {},
                                    "folderSelection requested=2 added=1 rejected=0 skipped=1"},
                      SelectionCase{"documents then work inside it",
                                    {},
                                    {"Documents", "Documents/Work"},
                                    1,
                                    {},
                                    {},
                                    "folderSelection requested=2 added=1 rejected=0 skipped=1"},
                      SelectionCase{"work then documents adds both",
                                    {},
                                    {"Documents/Work", "Documents"},
                                    2,
                                    {},
                                    {},
                                    "folderSelection requested=2 added=2 rejected=0 skipped=0"},
                      SelectionCase{"home and root are refused in order",
                                    {},
                                    {"", "/"},
                                    0,
                                    {kHomeMessage, kRootMessage},
                                    {"Onboarding Folder Rejected Home", "Onboarding Folder Rejected Root"},
                                    "folderSelection requested=2 added=0 rejected=2 skipped=0"},
                      SelectionCase{"docs2 beside a watched docs is not nested",
                                    {"~/Docs"},
                                    {"Docs2", "Docs"},
                                    1,
                                    {},
                                    {},
                                    "folderSelection requested=2 added=1 rejected=0 skipped=1"}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The what's-new flow has no context, so even an existing folder that could otherwise be added is
// turned down, and the reason comes back as a message in the rejected list.
TEST_F(OnboardingStateTest, WithoutAContextTheSelectionIsAnInternalError) {
    state->present(Flow::whatsNew, false);
    const auto result = state->handleFolderSelection({folder(QStringLiteral("Docs"))});
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(result.rejected, QStringList{"Internal error: no context"});
}

TEST_F(OnboardingStateTest, CompleteStoresTheChosenFoldersButNotARemovedOne) {
    // Set first so that the false after completion is a real change.
    model->setWaitingForOnboarding(true);
    state->present(Flow::newUser, false);
    state->handleFolderSelection({folder(QStringLiteral("Docs")), folder(QStringLiteral("Pictures"))});
    // Index 0 is Docs, the first folder chosen, which leaves Pictures alone to be stored.
    state->removeUserAddedFolder(0);
    EXPECT_EQ(state->userAddedFolders(), QList<QUrl>{folder(QStringLiteral("Pictures"))});
    bool saved = false;
    state->complete([&] { saved = true; });
    // The store may be read only after the callback, since saving ends asynchronously.
    ASSERT_TRUE(test::waitUntil([&] { return saved; }));
    EXPECT_FALSE(model->waitingForOnboarding());
    // Read back through the model and not from the sheet's own list, so this shows what was
    // stored, with the home folder abbreviated to "~".
    EXPECT_EQ(OnboardingSheetState::watchedFolderPaths(model.get()), QStringList{"~/Pictures"});
    // Kept until the next presentation.
    EXPECT_EQ(state->userAddedFolders().size(), 1);
}

TEST_F(OnboardingStateTest, CompleteInTheWhatsNewFlowEndsTheWaitAtOnce) {
    model->setWaitingForOnboarding(true);
    state->present(Flow::whatsNew, false);
    EXPECT_EQ(state->moc(), nullptr);
    LogCapture log;
    // No callback and no wait: without a context the waiting flag must be cleared by the time the
    // call returns.
    state->complete();
    EXPECT_FALSE(model->waitingForOnboarding());
    EXPECT_TRUE(
        log.contains(QStringLiteral("completeRequested reTriggered=false addedFolders=0 hasContext=false")));
}

// --- whether the what's-new sheet is due -----------------------------------------------------------------

struct WhatsNewCase {
    std::string name;
    QBInstallOrigin origin;
    std::optional<qint64> shownVersion;  // none: the key is not stored
    bool shows;
};

class WhatsNewDueTest : public OnboardingStateTest, public ::testing::WithParamInterface<WhatsNewCase> {};

TEST_P(WhatsNewDueTest, ByInstallOriginAndShownVersion) {
    const WhatsNewCase& c = GetParam();
    platform::PersistentStore* store = model->persistentStoreCoordinator()->store();
    ASSERT_NE(store, nullptr);
    // The new metadata is built from the store's current metadata plus the origin. The check that
    // follows makes sure the model reports that origin, so a wrong set-up isn't mistaken for a
    // wrong decision.
    ASSERT_TRUE(store->setMetadata(QBStoreMigration::metadata(store->metadata(), c.origin)));
    ASSERT_EQ(model->installOrigin(), c.origin);
    const QString key = kWhatsNewShownVersionKey.key();
    auto& defaults = platform::UserDefaults::standard();
    // The standard defaults are shared by the whole process, so a case without a version removes
    // the key instead of relying on its absence.
    if (c.shownVersion)
        defaults.setValue(key, *c.shownVersion);
    else
        defaults.removeValue(key);
    // An EXPECT lets the test go on after a failure, so the key is still removed below.
    EXPECT_EQ(OnboardingSheetState::shouldShowWhatsNew(model.get()), c.shows);
    defaults.removeValue(key);
}

// Only the upgraded origin can show the sheet, and only below version 4: 3 shows it, 4 and 5
// don't. A missing, zero or negative version counts as not yet shown. Unknown and fresh origins
// never show it, whatever is stored.
INSTANTIATE_TEST_SUITE_P(
    Table, WhatsNewDueTest,
    ::testing::Values(WhatsNewCase{"no origin recorded never shown", QBInstallOriginUnknown, std::nullopt,
                                   false},
                      WhatsNewCase{"no origin recorded shown 3", QBInstallOriginUnknown, 3, false},
                      WhatsNewCase{"fresh store never shown", QBInstallOriginFresh, std::nullopt, false},
                      WhatsNewCase{"fresh store shown 0", QBInstallOriginFresh, 0, false},
                      WhatsNewCase{"imported never shown", QBInstallOriginUpgradedFromV3, std::nullopt, true},
                      WhatsNewCase{"imported shown 0", QBInstallOriginUpgradedFromV3, 0, true},
                      WhatsNewCase{"imported shown negative", QBInstallOriginUpgradedFromV3, -1, true},
                      WhatsNewCase{"imported shown 3", QBInstallOriginUpgradedFromV3, 3, true},
                      WhatsNewCase{"imported shown 4", QBInstallOriginUpgradedFromV3, 4, false},
                      WhatsNewCase{"imported shown 5", QBInstallOriginUpgradedFromV3, 5, false}),
    [](const auto& info) { return test::caseName(info.param.name); });

}  // namespace
