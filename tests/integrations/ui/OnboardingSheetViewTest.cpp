// The first-run and what's-new sheet offscreen, on a temporary home and an in-memory store, with a
// scripted folder chooser, recorded alerts and links, and the analytics recorded.
#include "TestPaths.h"
#include "integrations/IntegrationsAnalytics.h"
#include "integrations/ManualLinks.h"
#include "integrations/OnboardingLinks.h"
#include "integrations/OnboardingSheetState.h"
#include "integrations/TipCenter.h"
#include "integrations/ui/OnboardingParts.h"
#include "integrations/ui/OnboardingSheetView.h"
#include "kit/StringUtils.h"
#include "kit/ui/FolderChooser.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/ui/Appearance.h"

#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "LogCapture.h"
#include "ReadableChecks.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::LogCapture;
using quenbrook::test::TempHome;
using Flow = OnboardingSheetState::Flow;
using Page = OnboardingSheetView::Page;

namespace {

// Compared both with the alert that is shown and with the message the sheet keeps while that alert
// is up, so the two have to use the same text.
const QString kHomeMessage = QStringLiteral(
    "You can't add the Home folder: it creates too much noise and load on the system. You can add specific "
    "folders inside it instead.");

// Answers when the test says so; remembers what it was asked.
class ScriptedChooser : public FolderChooser {
  public:
    // Keeps the completion without calling it, so the chooser counts as open until answer() is
    // called. In between, a test can inspect the options or change the store.
    void chooseFolders(QWidget*, const Options& given, Completion done) override {
        ++calls;
        // The copy includes the shouldEnable callback, which a test can therefore call for as long
        // as it likes while the chooser is open.
        options = given;
        completion = std::move(done);
    }
    // Needs an earlier chooseFolders() whose completion is still waiting, because calling an empty
    // std::function throws. An empty list plays the user cancelling.
    void answer(const QStringList& paths) {
        Completion done = std::move(completion);
        // Cleared before the callback runs, so a callback that opened the chooser again would
        // store a new completion without losing it. A moved-from std::function isn't guaranteed to
        // be empty, hence the explicit null.
        completion = nullptr;
        done(paths);
    }
    int calls = 0;
    Options options;
    Completion completion;
};

class OnboardingSheetTest : public ::testing::Test {
  protected:
    // Prepares everything but the sheet, which open() builds, so a test can store folders or set
    // flags first.
    void SetUp() override {
        // The folders have to exist on disk, because the sheet refuses a missing folder in the
        // chooser.
        for (const char* folder : {"Projects", "Docs", "Other", "Pictures"}) {
            QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
        }
        QFile file(home.filePath(QStringLiteral("notes.txt")));
        // Opening for writing creates the empty file that stands for an entry which is not a
        // folder.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        tips =
            std::make_unique<TipCenter>(TipCenter::featureTips(), home.filePath(QStringLiteral("Tips.json")));
        // The state is given plain pointers to the tips and the model, so it must not outlive
        // them.
        state = std::make_unique<OnboardingSheetState>(tips.get(), model.get());
        // Turns each record into one line of text. A record without a name becomes "view
        // Onboarding/Step/2"; a named one becomes "event Onboarding Folders Added count=1", with
        // its properties after the name.
        IntegrationsAnalytics::setSink([this](const std::optional<QString>& name, const QString& path,
                                              const std::optional<QVariantMap>& properties) {
            if (!name) {
                records.append(QStringLiteral("view ") + path);
                return;
            }
            QString line = QStringLiteral("event ") + *name;
            const QVariantMap map = properties.value_or(QVariantMap());
            // QVariantMap iterates in key order, so the line doesn't depend on the order in which
            // the properties were added: "Default folders" comes before "Folders".
            for (auto it = map.begin(); it != map.end(); ++it) {
                // For Launch its presence is noted and its value left out, so the value can't
                // affect a comparison.
                if (it.key() != QLatin1String("Launch")) {
                    line += QStringLiteral(" %1=%2").arg(it.key(), it.value().toString());
                } else {
                    line += QStringLiteral(" Launch");
                }
            }
            records.append(line);
        });
    }
    void TearDown() override {
        // The sheet goes first because its callbacks capture the fixture and it uses the state,
        // the model and the chooser.
        sheet.reset();
        IntegrationsAnalytics::setSink({});
        // Cleared here as well, so that a test that stopped early doesn't leave its failing saves
        // in force while the model is drained.
        model->setSaveInterceptorForTesting({});
        state.reset();
        ASSERT_TRUE(test::drainDataModel(*model));
    }

    // Presents the flow in the state before building the sheet on it, then waits for the sheet to
    // be active. Stored folders, the waiting flag and realConnectTools have to be set before this
    // call.
    void open(Flow flow) {
        state->present(flow, false);
        OnboardingSheetView::Environment env;
        env.dataModel = model.get();
        env.chooser = &chooser;
        // The alert stays open until the test calls closeAlert, so the sheet can be examined while
        // the message is up.
        env.showAlert = [this](const QString& title, const QString& message, std::function<void()> closed) {
            alerts.append(title + QStringLiteral(": ") + message);
            closeAlert = std::move(closed);
        };
        env.showError = [this](const platform::Error& error) { errors.append(error.message); };
        env.openURL = [this](const QUrl& url) { opened.append(url); };
        // Uses the same reader that the tests use to check the store and counts the calls, which
        // is how the chooser tests measure reads per opening.
        env.readWatchedFolderPaths = [this] {
            ++storeReads;
            return OnboardingSheetState::watchedFolderPaths(model.get());
        };
        if (!realConnectTools) {
            // A plain label takes the place of the connect-tools page, so most tests need neither
            // its permission questions nor its browser lookups.
            env.makeConnectTools = [](const QString& context, QWidget* parent) {
                return new QLabel(QStringLiteral("tools for ") + context, parent);
            };
        }
        sheet = std::make_unique<OnboardingSheetView>(nullptr, state.get(), std::move(env));
        sheet->show();
        QApplication::setActiveWindow(sheet.get());
        // Key presses go to the focus widget, and a window has to be active for its widgets to
        // have the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        // Drops what showing the sheet recorded, so a test's list starts with its own first
        // action. The test of the shown event builds its own sheet for this reason.
        records.clear();
    }
    // Return as the keyboard sends it: to whatever has the focus in the sheet.
    void pressKey(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        // Falls back to the sheet when nothing has the focus or when the focus is in another
        // window, so the key can't end up outside the sheet.
        if (!target || target->window() != sheet.get()) {
            target = sheet.get();
        }
        QTest::keyClick(target, key);
    }
    QUrl folder(const QString& relative) const {
        return QUrl::fromLocalFile(relative.isEmpty() ? home.path() : home.filePath(relative));
    }
    // Returns after the save has completed, so a sheet opened next finds the folder in the store.
    // Values are given in the stored spelling, such as "~/Pictures".
    void storeWatchedFolder(const QString& value) {
        model->insertSettingType(0, value, model->uiContext().get());
        bool saved = false;
        model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
        ASSERT_TRUE(test::waitUntil([&] { return saved; }));
    }
    // Looks labels up by object name without regard to visibility, so an empty result means that
    // no such label exists, not that it is hidden.
    QStringList labelsNamed(const QString& name) const {
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>(name)) {
            texts.append(label->text());
        }
        return texts;
    }
    void screenshot(const QString& name) const {
        // Rows added to a shown sheet show on the next turn of the event loop.
        QTest::qWait(0);
        QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
        ASSERT_TRUE(sheet->grab().save(QStringLiteral(QB_SCREENSHOT_DIR "/") + name));
    }

    // Declared first and so destroyed last, after the model and the tips, whose paths lie inside
    // it.
    TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<TipCenter> tips;
    std::unique_ptr<OnboardingSheetState> state;
    std::unique_ptr<OnboardingSheetView> sheet;
    // The chooser and the lists below are declared after the sheet and would be destroyed before
    // it, which is why TearDown resets the sheet explicitly.
    ScriptedChooser chooser;
    QStringList records;
    QStringList alerts;
    // The closing callback of the latest alert; a new alert replaces it.
    std::function<void()> closeAlert;
    QStringList errors;
    QList<QUrl> opened;
    // Read by open(), so setting it afterwards has no effect on a sheet already built.
    bool realConnectTools = false;
    int storeReads = 0;  // reads of the stored watched folders by the sheet
};

struct FlowCase {
    const char* name;
    Flow flow;
    QList<Page> pages;
    // One title for each page, at the same index, so the two lists have to be equally long.
    QStringList primaryTitles;
    // One entry fewer than there are pages, because the first page's step isn't among the records
    // kept after open().
    QStringList views;
};

class OnboardingFlowTest : public OnboardingSheetTest, public ::testing::WithParamInterface<FlowCase> {};

// Checks each page before leaving it. For a new user that is three pages and two presses of
// Return, which give the records for steps 2 and 3.
TEST_P(OnboardingFlowTest, ReturnWalksThePagesAndRecordsEachStep) {
    const FlowCase& c = GetParam();
    open(c.flow);
    for (int index = 0; index < c.pages.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(sheet->currentPage(), c.pages.at(index));
        EXPECT_EQ(sheet->primaryButton()->text(), c.primaryTitles.at(index));
        EXPECT_EQ(sheet->pageDots()->count(), c.pages.size());
        EXPECT_EQ(sheet->pageDots()->current(), index);
        EXPECT_EQ(sheet->backButton()->isVisible(), index >= 1);
        // No key is sent on the last page, where Return would finish the flow instead of turning a
        // page.
        if (index + 1 < c.pages.size()) {
            pressKey(Qt::Key_Return);
        }
    }
    EXPECT_EQ(records, c.views);
}

// Forward, back and forward again must leave the first step's record twice, with nothing between
// the two for the way back.
TEST_P(OnboardingFlowTest, GoingBackRecordsNothingAndForwardAgainRecordsTheStepAgain) {
    const FlowCase& c = GetParam();
    open(c.flow);
    sheet->primaryAction();
    sheet->backButton()->click();
    EXPECT_EQ(state->step(), 0);
    EXPECT_FALSE(sheet->backButton()->isVisible());
    sheet->primaryAction();
    EXPECT_EQ(records, QStringList({c.views.first(), c.views.first()}));
}

// A QDialog normally closes on Escape, so the sheet has to intercept the key for this to hold.
TEST_P(OnboardingFlowTest, EscapeLeavesTheSheetUp) {
    open(GetParam().flow);
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    // Rejected is also the value a dialog starts with, so this shows that the sheet wasn't
    // accepted; the visibility above is what shows it didn't close.
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

TEST_P(OnboardingFlowTest, TheWindowManagersCloseEndsTheSheet) {
    open(GetParam().flow);
    sheet->close();
    // Waits instead of checking at once, since closing in the new user's flow includes saving to
    // the store.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    // Closing a plain QDialog would give Rejected. The sheet has to treat the window manager's
    // close as an ending of its own.
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_P(OnboardingFlowTest, AMinimisedSheetComesBack) {
    open(GetParam().flow);
    sheet->showMinimized();
    // The sheet restores itself after the change of window state has been delivered, so the test
    // lets events run until it has.
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->isMinimized(); }));
    EXPECT_TRUE(sheet->isVisible());
}

// Closing the window counts as completing, but a folder that was picked and not confirmed by the
// last button is dropped: Projects is chosen here, and Pictures alone is left in the store.
TEST_F(OnboardingSheetTest, TheWindowManagersCloseFinishesWithTheDefaultFoldersOnly) {
    // Set beforehand so that the check for false at the end proves that completing cleared it.
    model->setWaitingForOnboarding(true);
    storeWatchedFolder(QStringLiteral("~/Pictures"));
    open(Flow::newUser);
    sheet->primaryAction();
    sheet->chooseFolders();
    chooser.answer({home.filePath(QStringLiteral("Projects"))});
    records.clear();
    // Created just before the close, so the count of one covers the lines logged by closing and
    // not those of the preparation.
    LogCapture log;
    sheet->close();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(log.countContaining(QStringLiteral("[Onboarding] completed")), 1);
    EXPECT_FALSE(model->waitingForOnboarding());
    EXPECT_TRUE(tips->onboardingCompleted());
    EXPECT_EQ(OnboardingSheetState::watchedFolderPaths(model.get()), QStringList({"~/Pictures"}));
}

// Read the lists of a case side by side: in the what's-new flow, index 1 is the connect-tools
// page, its button says "Done", and reaching it records "view WhatsNew/Step/2".
INSTANTIATE_TEST_SUITE_P(Flows, OnboardingFlowTest,
                         ::testing::Values(FlowCase{"new user",
                                                    Flow::newUser,
                                                    {Page::welcome, Page::chooseFolders, Page::connectTools},
                                                    {"Continue", "Continue", "Start Watching"},
                                                    {"view Onboarding/Step/2", "view Onboarding/Step/3"}},
                                           FlowCase{"whats new",
                                                    Flow::whatsNew,
                                                    {Page::whatsNew, Page::connectTools},
                                                    {"Continue", "Done"},
                                                    {"view WhatsNew/Step/2"}}),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(OnboardingSheetTest, AppearingRecordsTheShownEvent) {
    state->present(Flow::newUser, false);
    QStringList seen;
    // Replaces the fixture's sink until TearDown. The list it fills is declared before the view,
    // so it is still there when the view is destroyed.
    IntegrationsAnalytics::setSink([&](const std::optional<QString>& name, const QString&,
                                       const std::optional<QVariantMap>& properties) {
        // The flag is turned into a number, so the expected "Onboarding Shown 1" means that the
        // Launch property was present, whatever its value.
        seen.append(name.value_or(QString()) + QLatin1Char(' ') +
                    QString::number(properties.value_or(QVariantMap()).contains(QStringLiteral("Launch"))));
    });
    OnboardingSheetView::Environment env;
    // The environment is filled in just far enough to show the sheet; the chooser, the alert and
    // the link callbacks are left at their defaults because nothing here uses them.
    env.dataModel = model.get();
    env.makeConnectTools = [](const QString&, QWidget* parent) { return new QWidget(parent); };
    OnboardingSheetView view(nullptr, state.get(), env);
    view.show();
    EXPECT_EQ(seen, QStringList{"Onboarding Shown 1"});
}

TEST_F(OnboardingSheetTest, ReturnWithTheFocusOnChooseFoldersActsAsThePrimaryButton) {
    open(Flow::newUser);
    pressKey(Qt::Key_Return);
    ASSERT_EQ(sheet->currentPage(), Page::chooseFolders);
    // The focus arrives some time after the page turns, so it is waited for. Without it the key
    // below would not test the case in the title.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->chooseFoldersButton()->hasFocus(); }));
    EXPECT_TRUE(sheet->primaryButton()->isDefault());
    // A focused push button with autoDefault takes Return as a click. With it off, the key goes on
    // to the dialog's default button, which is the primary one.
    EXPECT_FALSE(sheet->chooseFoldersButton()->autoDefault());
    pressKey(Qt::Key_Return);
    EXPECT_EQ(sheet->currentPage(), Page::connectTools);
    EXPECT_EQ(chooser.calls, 0);
}

// The counterpart of the Return test: Space belongs to the focused button, so the chooser opens
// and the step stays at 1, the second page counted from zero.
TEST_F(OnboardingSheetTest, SpaceStillPressesTheFocusedChooseFoldersButton) {
    open(Flow::newUser);
    sheet->primaryAction();
    ASSERT_TRUE(test::waitUntil([&] { return sheet->chooseFoldersButton()->hasFocus(); }));
    pressKey(Qt::Key_Space);
    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(state->step(), 1);
}

TEST_F(OnboardingSheetTest, TheChooserAsksForSeveralFoldersFromTheRealHome) {
    open(Flow::newUser);
    sheet->primaryAction();
    sheet->chooseFoldersButton()->click();
    ASSERT_EQ(chooser.calls, 1);
    EXPECT_EQ(chooser.options.title, QStringLiteral("Select folders for Quenbrook to watch"));
    EXPECT_EQ(chooser.options.prompt, QStringLiteral("Add"));
    EXPECT_EQ(chooser.options.directory, realHomeDirectory());
    // Compared with the temporary home as well, which shows that the real home is looked up in the
    // test's surroundings and not in the account running the tests.
    EXPECT_EQ(chooser.options.directory, home.path());
    EXPECT_TRUE(chooser.options.allowsMultipleSelection);
    // Fatal because later tests call this function, and an empty one would throw.
    ASSERT_TRUE(chooser.options.shouldEnable);
}

TEST_F(OnboardingSheetTest, HomeAndProjectsAddsProjectsAndShowsTheHomeRefusal) {
    open(Flow::newUser);
    sheet->primaryAction();
    records.clear();
    sheet->chooseFolders();
    // One refused and one accepted folder in the same answer: the refusal must not cost the user
    // the other choice.
    chooser.answer({home.path(), home.filePath(QStringLiteral("Projects"))});
    EXPECT_EQ(state->userAddedFolders(), QList<QUrl>{folder(QStringLiteral("Projects"))});
    // The refusal is recorded before the addition, and the count covers the accepted folder alone,
    // so it is 1 although two were picked.
    EXPECT_EQ(records, QStringList({"event Onboarding Folder Rejected Reason=Home",
                                    "event Onboarding Folders Added count=1"}));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Folder Not Allowed: ") + kHomeMessage});
    // The sheet keeps the message until the alert's closing callback runs, which the closeAlert()
    // call below stands for.
    EXPECT_EQ(sheet->alertMessage(), kHomeMessage);
    EXPECT_EQ(labelsNamed(QStringLiteral("ChosenFolderPath")), QStringList{"~/Projects"});
    closeAlert();
    EXPECT_FALSE(sheet->alertMessage().has_value());
}

TEST_F(OnboardingSheetTest, CancellingTheChooserChangesAndRecordsNothing) {
    open(Flow::newUser);
    sheet->primaryAction();
    records.clear();
    sheet->chooseFolders();
    // Cancelling arrives as an empty list and must not be taken for an addition of zero folders,
    // which would leave a record.
    chooser.answer({});
    EXPECT_TRUE(state->userAddedFolders().isEmpty());
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(labelsNamed(QStringLiteral("NoChosenFolders")), QStringList{"No additional folders selected"});
}

TEST_F(OnboardingSheetTest, RemovingTheOnlyChosenFolderBringsBackTheEmptyLine) {
    open(Flow::newUser);
    sheet->primaryAction();
    sheet->chooseFolders();
    chooser.answer({home.filePath(QStringLiteral("Projects"))});
    // Makes sure the placeholder was gone while a folder was listed, so finding it at the end
    // shows that the removal brought it back.
    ASSERT_TRUE(labelsNamed(QStringLiteral("NoChosenFolders")).isEmpty());
    auto* remove = sheet->findChild<QPushButton*>(QStringLiteral("RemoveChosenFolder"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove folder"));
    remove->click();
    // The removal is waited for, since it need not be finished when click() returns.
    ASSERT_TRUE(test::waitUntil([&] { return state->userAddedFolders().isEmpty(); }));
    EXPECT_EQ(labelsNamed(QStringLiteral("NoChosenFolders")), QStringList{"No additional folders selected"});
}

struct EnableCase {
    const char* name;
    // Joined to the temporary home unless it starts with a slash, in which case it is used as it
    // stands.
    const char* relative;
    bool enabled;
};

class OpenPanelDelegateTest : public OnboardingSheetTest, public ::testing::WithParamInterface<EnableCase> {};

// Covers both reasons for refusing an existing folder: Docs is in the store, while Projects was
// picked in this sheet and isn't stored yet.
TEST_P(OpenPanelDelegateTest, OnlyFreeFoldersCanBePicked) {
    storeWatchedFolder(QStringLiteral("~/Docs"));
    open(Flow::newUser);
    sheet->primaryAction();
    sheet->chooseFolders();
    chooser.answer({home.filePath(QStringLiteral("Projects"))});
    // The chooser is opened a second time because the options of the first opening were made
    // before Projects was chosen.
    sheet->chooseFolders();
    ASSERT_TRUE(chooser.options.shouldEnable);
    const QString relative = QString::fromUtf8(GetParam().relative);
    const QString path = relative.startsWith(QLatin1Char('/')) ? relative : home.filePath(relative);
    EXPECT_EQ(chooser.options.shouldEnable(path), GetParam().enabled);
}

// "Other/../Projects" leads to the same folder as "Projects" but differs as text, so the paths
// have to be normalised before they are compared. The root is an existing folder that is neither
// stored nor chosen, and stays enabled.
INSTANTIATE_TEST_SUITE_P(Items, OpenPanelDelegateTest,
                         ::testing::Values(EnableCase{"a free folder", "Other", true},
                                           EnableCase{"a watched folder", "Docs", false},
                                           EnableCase{"a chosen folder", "Projects", false},
                                           EnableCase{"a chosen folder spelled with dots",
                                                      "Other/../Projects", false},
                                           EnableCase{"a file", "notes.txt", false},
                                           EnableCase{"a missing folder", "Missing", false},
                                           EnableCase{"the root stays enabled", "/", true}),
                         [](const auto& info) { return test::caseName(info.param.name); });

// The chooser asks about every folder it lists, on the main thread: the stored watched folders are read
// once when it opens, not once per listed folder.
struct ReadCase {
    const char* name;
    int listed;  // folders the chooser asks about after opening
};

class ChooserStoreReadsTest : public OnboardingSheetTest, public ::testing::WithParamInterface<ReadCase> {};

// Asks about many folders per opening and counts the reads of the store: with forty listed folders
// there are 41 questions, Docs included, and still one read.
TEST_P(ChooserStoreReadsTest, TheStoredFoldersAreReadOncePerOpening) {
    storeWatchedFolder(QStringLiteral("~/Docs"));
    open(Flow::newUser);
    sheet->primaryAction();
    QStringList listed;
    for (int i = 0; i < GetParam().listed; ++i) {
        const QString path = home.filePath(QStringLiteral("Listed/%1").arg(i));
        // Created on disk because a missing folder would be refused, and the expectation below
        // would fail for the wrong reason.
        QDir().mkpath(path);
        listed.append(path);
    }
    // The second round shows that each opening reads the store again instead of keeping the list
    // from the first.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        // The difference is measured from here because building the folder page may have read the
        // store already.
        const int before = storeReads;
        sheet->chooseFolders();
        ASSERT_TRUE(chooser.options.shouldEnable);
        for (const QString& path : listed) {
            EXPECT_TRUE(chooser.options.shouldEnable(path));
        }
        // Shows that the one read is really used: the stored folder is refused while the listed
        // ones are allowed.
        EXPECT_FALSE(chooser.options.shouldEnable(home.filePath(QStringLiteral("Docs"))));
        EXPECT_EQ(storeReads - before, 1);
        chooser.answer({});
    }
}

// The other side of reading once per opening: a folder stored in the meantime stays enabled in the
// open chooser and is refused from the next one on.
TEST_F(OnboardingSheetTest, AFolderStoredWhileTheChooserIsOpenCountsFromTheNextOpening) {
    open(Flow::newUser);
    sheet->primaryAction();
    sheet->chooseFolders();
    storeWatchedFolder(QStringLiteral("~/Other"));
    EXPECT_TRUE(chooser.options.shouldEnable(home.filePath(QStringLiteral("Other"))));
    chooser.answer({});
    sheet->chooseFolders();
    EXPECT_FALSE(chooser.options.shouldEnable(home.filePath(QStringLiteral("Other"))));
}

// With nothing listed the single read is still expected, so it has to happen on opening and not at
// the first question.
INSTANTIATE_TEST_SUITE_P(Listing, ChooserStoreReadsTest,
                         ::testing::Values(ReadCase{"nothing listed", 0}, ReadCase{"one folder", 1},
                                           ReadCase{"forty folders", 40}),
                         [](const auto& info) { return test::caseName(info.param.name); });

struct ListCase {
    const char* name;
    int watched;
    int chosen;
    bool watchedScrolls;
    bool chosenScrolls;
};

class FolderListsTest : public OnboardingSheetTest, public ::testing::WithParamInterface<ListCase> {};

// Fills one of the two lists to the limit or one past it. The labels have to number as many as the
// folders in both situations; what changes is whether a scroll area exists around them.
TEST_P(FolderListsTest, SixAreShownWholeSevenScroll) {
    const ListCase& c = GetParam();
    QStringList paths;
    // Creates both sets up to the larger count, so that W0 and C0 onwards exist whichever list the
    // case fills.
    for (int index = 0; index < std::max(c.watched, c.chosen); ++index) {
        QDir().mkpath(home.filePath(QStringLiteral("W%1").arg(index)));
        QDir().mkpath(home.filePath(QStringLiteral("C%1").arg(index)));
    }
    for (int index = 0; index < c.watched; ++index) {
        storeWatchedFolder(QStringLiteral("~/W%1").arg(index));
    }
    open(Flow::newUser);
    sheet->primaryAction();
    for (int index = 0; index < c.chosen; ++index) {
        paths.append(home.filePath(QStringLiteral("C%1").arg(index)));
    }
    // With nothing to choose, the chooser isn't opened at all, which leaves the chosen list in its
    // untouched state.
    if (!paths.isEmpty()) {
        sheet->chooseFolders();
        chooser.answer(paths);
    }
    EXPECT_EQ(labelsNamed(QStringLiteral("WatchedFolderPath")).size(), c.watched);
    EXPECT_EQ(labelsNamed(QStringLiteral("ChosenFolderPath")).size(), c.chosen);
    // findChild returns null when the list is shown whole, so the pointer itself tells whether the
    // list scrolls.
    auto* watchedScroll = sheet->findChild<QScrollArea*>(QStringLiteral("WatchedFoldersScroll"));
    auto* chosenScroll = sheet->findChild<QScrollArea*>(QStringLiteral("ChosenFoldersScroll"));
    EXPECT_EQ(watchedScroll != nullptr, c.watchedScrolls);
    EXPECT_EQ(chosenScroll != nullptr, c.chosenScrolls);
    for (QScrollArea* scroll : {watchedScroll, chosenScroll}) {
        if (scroll) {
            // Checks the limit that was set and the height the layout gave, as either could be
            // wrong without the other.
            EXPECT_LE(scroll->maximumHeight(), 120);
            EXPECT_LE(scroll->height(), 120);
        }
    }
    screenshot(QStringLiteral("onboarding-folders-%1-%2.png").arg(c.watched).arg(c.chosen));
}

// Six and seven lie on either side of the limit, and each list is tried alone so that one can't
// make the other scroll.
INSTANTIATE_TEST_SUITE_P(Counts, FolderListsTest,
                         ::testing::Values(ListCase{"six watched", 6, 0, false, false},
                                           ListCase{"seven watched", 7, 0, true, false},
                                           ListCase{"six chosen", 0, 6, false, false},
                                           ListCase{"seven chosen", 0, 7, false, true}),
                         [](const auto& info) { return test::caseName(info.param.name); });

// On a small screen (800 x 500) the sheet keeps to the screen's available area with room for its title
// bar; its pages scroll and Back and the primary button stay inside it.
TEST_F(OnboardingSheetTest, OnASmallScreenTheButtonsStayInView) {
    // sizeWithin limits each side by itself. On 800 x 500 the width stays kWidth and the height
    // becomes 500 less the title bar allowance; 1600 x 1000 leaves the full size; a width of 400
    // is below kWidth and is used whole.
    const QSize fitted = OnboardingSheetView::sizeWithin(QRect(0, 0, 800, 500));
    EXPECT_EQ(fitted, QSize(OnboardingSheetView::kWidth, 500 - OnboardingSheetView::kTitleBarAllowance));
    EXPECT_EQ(OnboardingSheetView::sizeWithin(QRect(0, 0, 1600, 1000)),
              QSize(OnboardingSheetView::kWidth, OnboardingSheetView::kHeight));
    EXPECT_EQ(OnboardingSheetView::sizeWithin(QRect(0, 0, 400, 300)).width(), 400);

    open(Flow::newUser);
    // Forces the small size, because the screen the tests run on may be large enough for the full
    // sheet.
    sheet->setFixedSize(fitted);
    QTest::qWait(0);
    for (QPushButton* button : {sheet->primaryButton(), sheet->backButton()}) {
        // The button's corner is translated into the sheet's coordinates first, since its own
        // position is relative to its parent. The whole rectangle has to lie inside, so a button
        // cut off at the edge fails.
        const QRect inSheet(button->mapTo(sheet.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(sheet->rect().contains(inSheet)) << button->objectName().toStdString();
    }
    auto* pages = sheet->findChild<QScrollArea*>(QStringLiteral("OnboardingPageScroll"));
    ASSERT_NE(pages, nullptr);
    EXPECT_LE(pages->height(), fitted.height());
    screenshot(QStringLiteral("onboarding-small-screen.png"));
}

// The folders are stored in a different order from the expected one. The slash sorts before the
// tilde, and within "~/" the dot sorts before the letter P, so Pictures, stored first, comes last.
TEST_F(OnboardingSheetTest, AlreadyWatchingListsTheStoredFoldersSortedNotTheChosenOnes) {
    storeWatchedFolder(QStringLiteral("~/Pictures"));
    storeWatchedFolder(QStringLiteral("/usr/share/applications"));
    storeWatchedFolder(QStringLiteral("~/.local/share/applications"));
    open(Flow::newUser);
    sheet->primaryAction();
    sheet->chooseFolders();
    chooser.answer({home.filePath(QStringLiteral("Projects"))});
    // Going back and forward enters the page again after Projects was chosen, which is when a
    // chosen folder could slip into the watched list.
    sheet->backAction();
    sheet->primaryAction();
    EXPECT_EQ(labelsNamed(QStringLiteral("WatchedFolderPath")),
              QStringList({"/usr/share/applications", "~/.local/share/applications", "~/Pictures"}));
}

TEST_F(OnboardingSheetTest, StartWatchingStoresTheFoldersStartsMonitoringAndCloses) {
    model->setWaitingForOnboarding(true);
    storeWatchedFolder(QStringLiteral("~/Pictures"));
    open(Flow::newUser);
    sheet->primaryAction();
    sheet->chooseFolders();
    chooser.answer({home.filePath(QStringLiteral("Projects"))});
    // Moves from the folder page to the last one; the call further down is the one that completes.
    sheet->primaryAction();
    records.clear();
    LogCapture log;
    sheet->primaryAction();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    // The folder already stored is counted under "Default folders" and the one chosen in the sheet
    // under "Folders", so each is 1.
    EXPECT_EQ(records, QStringList{"event Onboarding Completed Default folders=1 Folders=1"});
    EXPECT_EQ(log.countContaining(QStringLiteral("[Onboarding] completed")), 1);
    EXPECT_FALSE(model->waitingForOnboarding());
    EXPECT_TRUE(tips->onboardingCompleted());
    // Completing adds to the store and keeps what was there, in contrast to closing the window,
    // which leaves out the chosen folder.
    EXPECT_EQ(OnboardingSheetState::watchedFolderPaths(model.get()),
              QStringList({"~/Pictures", "~/Projects"}));
}

// The what's-new flow has nothing to store, so the sheet is expected to be gone as soon as the key
// press returns, without a wait.
TEST_F(OnboardingSheetTest, DoneEndsTheWhatsNewFlowWithoutCompleting) {
    open(Flow::whatsNew);
    sheet->primaryAction();
    records.clear();
    LogCapture log;
    pressKey(Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(records, QStringList{"event Whats New Completed"});
    // Shows that the last button took another way out than in the new user's flow, where the
    // completion of onboarding is requested.
    EXPECT_FALSE(log.contains(QStringLiteral("completeRequested")));
}

// A failed save must leave everything as it was before the press: the page, the chosen folder, the
// waiting flag and the tips. The second press can then complete from the same state.
TEST_F(OnboardingSheetTest, AFailedSaveKeepsTheSheetWithItsFoldersAndASecondPressCompletes) {
    model->setWaitingForOnboarding(true);
    open(Flow::newUser);
    sheet->primaryAction();
    sheet->chooseFolders();
    chooser.answer({home.filePath(QStringLiteral("Projects"))});
    sheet->primaryAction();
    records.clear();
    LogCapture log;
    // From here until it is cleared, a save that reaches the interceptor ends in this error.
    model->setSaveInterceptorForTesting(
        [](const platform::ManagedObjectContext*) -> std::optional<platform::Error> {
            return platform::Error(QStringLiteral("Test"), 28, QStringLiteral("The disk is full."));
        });
    pressKey(Qt::Key_Return);
    // Checked before events run again. The disabled button keeps a second press from starting
    // another save while the first is under way.
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());  // while the save runs
    ASSERT_TRUE(test::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{"The disk is full."});
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->currentPage(), Page::connectTools);
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());
    EXPECT_EQ(state->userAddedFolders(), QList<QUrl>{folder(QStringLiteral("Projects"))});
    EXPECT_TRUE(model->waitingForOnboarding());
    EXPECT_FALSE(tips->onboardingCompleted());

    // Lifts the failure without touching the sheet, so the next press is an ordinary retry by the
    // user.
    model->setSaveInterceptorForTesting({});
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    // Counts over both attempts, so the failed one must not have recorded a completion.
    EXPECT_EQ(records.filter(QStringLiteral("Onboarding Completed")).size(), 1);
    EXPECT_EQ(log.countContaining(QStringLiteral("[Onboarding] completed")), 1);
    EXPECT_FALSE(model->waitingForOnboarding());
    EXPECT_TRUE(tips->onboardingCompleted());
    // A single entry shows that the failed attempt left no second copy of the folder behind.
    EXPECT_EQ(OnboardingSheetState::watchedFolderPaths(model.get()), QStringList{"~/Projects"});
}

struct LinkCase {
    const char* name;
    Flow flow;
    // The button's object name, not its text.
    const char* linkName;
    const char* view;
    QUrl url;
};

class OnboardingLinkTest : public OnboardingSheetTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(OnboardingLinkTest, RecordsThePageViewAndOpensTheAddress) {
    open(GetParam().flow);
    QPushButton* link = nullptr;
    // Buttons with this name may exist on pages that aren't showing, so the visible one is picked;
    // clicking a hidden one would test a page the user doesn't see.
    for (QPushButton* button : sheet->findChildren<QPushButton*>(QString::fromUtf8(GetParam().linkName))) {
        if (button->isVisible()) {
            link = button;
        }
    }
    ASSERT_NE(link, nullptr);
    // A link that can't take the focus doesn't draw Return or Space away from the sheet's own
    // buttons.
    EXPECT_EQ(link->focusPolicy(), Qt::NoFocus);
    link->click();
    EXPECT_EQ(records, QStringList{QString::fromUtf8(GetParam().view)});
    EXPECT_EQ(opened, QList<QUrl>{GetParam().url});
}

// The newsletter address depends on the flow, through the argument "onboarding" or "whats-new", so
// the same button is tried in both.
INSTANTIATE_TEST_SUITE_P(
    Links, OnboardingLinkTest,
    ::testing::Values(LinkCase{"newsletter for a new user", Flow::newUser, "NewsletterLink",
                               "view Onboarding/Newsletter",
                               OnboardingLinks::newsletterURL(QStringLiteral("onboarding"))},
                      LinkCase{"newsletter in whats new", Flow::whatsNew, "NewsletterLink",
                               "view WhatsNew/Newsletter",
                               OnboardingLinks::newsletterURL(QStringLiteral("whats-new"))},
                      LinkCase{"manual in whats new", Flow::whatsNew, "ManualLink", "view WhatsNew/Manual",
                               ManualLinks::manualRootURL()}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The sheet's texts come from the program's string table under their English keys; a few read
// differently on this desktop (the panel instead of the menu bar, no macOS look).
struct TextCase {
    const char* name;
    Flow flow;
    const char* shown;
};

class OnboardingTextTest : public OnboardingSheetTest, public ::testing::WithParamInterface<TextCase> {
  protected:
    // Gathers the texts of hidden widgets too, so pages other than the current one are searched in
    // the same pass.
    QStringList shownTexts() const {
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) {
            texts.append(button->text());
        }
        return texts;
    }
};

TEST_P(OnboardingTextTest, ShowsTheTextOfThisDesktop) {
    open(GetParam().flow);
    // In the what's-new flow this reaches the last page, which is where the primary button reads
    // "Done".
    sheet->primaryAction();  // builds the folder page's rows in the new user's flow
    const QStringList texts = shownTexts();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(GetParam().shown)))
        << texts.join(QLatin1Char('|')).toStdString();
    for (const QString& text : texts) {
        // Checked against all gathered texts in each case, so one leftover expression fails the
        // test even when the expected text is present.
        for (const char* macOnly : {"menu bar", "SF Symbol", "Liquid Glass", "Finder"}) {
            EXPECT_FALSE(text.contains(QLatin1String(macOnly))) << text.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OnboardingTextTest,
    ::testing::Values(TextCase{"welcome subtitle", Flow::newUser,
                               "Your recent files and links, one click away in the panel."},
                      TextCase{"legend caption", Flow::newUser, "Quenbrook in your panel"},
                      TextCase{"legend hint without a hot key", Flow::newUser, "Click to open Quenbrook"},
                      TextCase{"legend frame six", Flow::newUser,
                               "The rabbit peeks out when new items arrive"},
                      TextCase{"newsletter link", Flow::newUser, "Get tips and news by email"},
                      TextCase{"folder page title", Flow::newUser, "Choose folders to watch"},
                      TextCase{"already watching caption", Flow::newUser, "ALREADY WATCHING:"},
                      TextCase{"choose folders button", Flow::newUser, "Choose Folders..."},
                      TextCase{"no chosen folders", Flow::newUser, "No additional folders selected"},
                      TextCase{"back button", Flow::newUser, "Back"},
                      TextCase{"whats new title", Flow::whatsNew, "Welcome to Quenbrook 4"},
                      TextCase{"new window row", Flow::whatsNew, "Rebuilt from the ground up."},
                      TextCase{"filter icons row", Flow::whatsNew,
                               "Pick a Symbol or an emoji for each filter, or use your own image."},
                      TextCase{"manual link", Flow::whatsNew, "What’s New in the Manual"},
                      TextCase{"done button", Flow::whatsNew, "Done"}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST(OnboardingHint, TheHotKeyHintIsFilledFromTheStringTable) {
    EXPECT_EQ(OnboardingLinks::menuBarOpenHint(QStringLiteral("Super+Z")),
              QStringLiteral("Click to open Quenbrook, or press Super+Z from anywhere"));
    // The shortcut itself contains the characters of a placeholder. It has to come out unchanged,
    // so the filled-in text must not be scanned for placeholders again.
    EXPECT_EQ(OnboardingLinks::menuBarOpenHint(QStringLiteral("100%@")),
              QStringLiteral("Click to open Quenbrook, or press 100%@ from anywhere"));
}

TEST(PageDots, ReadsAsTheStepOfTheCount) {
    PageDots dots;
    // The count comes first, then the current page counted from zero, so 1 is read out as step 2.
    dots.setPages(3, 1);
    EXPECT_EQ(dots.accessibleName(), QStringLiteral("Step 2 of 3"));
    // Three dots of 7 pixels with two gaps of 6 between them: 21 + 12 = 33 wide and 7 high.
    EXPECT_EQ(dots.sizeHint(), QSize(3 * 7 + 2 * 6, 7));
}

TEST(MenuBarIconFrameImage, AMissingFrameIsTheQuestionSymbol) {
    EXPECT_FALSE(menuBarIconFrameImage(1).isNull());
    // A mask image supplies its shape and takes its colour from where it is drawn, which lets the
    // same frame work on light and dark backgrounds.
    EXPECT_TRUE(menuBarIconFrameImage(1).isMask());
    EXPECT_FALSE(menuBarIconFrameImage(9).isNull());
}

// Every page of both flows, light and dark, at the screen scales 1 and 2: symbols and text stand out
// from their backgrounds, nothing is cut off, every control has a name a screen reader can say.
class OnboardingLooks : public OnboardingSheetTest, public ::testing::WithParamInterface<test::Look> {
  protected:
    // Sets the look first, while the sheet still exists, and then lets the base class take the
    // sheet and the model down.
    void TearDown() override {
        test::chooseLook(appearance, 1);
        OnboardingSheetTest::TearDown();
    }
    // A member of the derived class, so it is destroyed before the base class's members; the sheet
    // is already gone by then, thanks to TearDown.
    Appearance appearance;
};

TEST_P(OnboardingLooks, EveryPageOfBothFlowsIsReadable) {
    test::chooseLook(appearance, GetParam().uiMode);
    // Has to be set before open(), which would otherwise put a label in place of the page whose
    // looks are to be checked.
    realConnectTools = true;
    storeWatchedFolder(QStringLiteral("~/Pictures"));
    storeWatchedFolder(QStringLiteral("/usr/share/applications"));
    for (Flow flow : {Flow::newUser, Flow::whatsNew}) {
        open(flow);
        const auto count = OnboardingSheetView::pages(flow).size();
        for (int index = 0; index < count; ++index) {
            // A folder is chosen here so that the page is checked with a filled row and its remove
            // button, not just with the placeholder line.
            if (sheet->currentPage() == Page::chooseFolders) {
                sheet->chooseFolders();
                chooser.answer({home.filePath(QStringLiteral("Projects"))});
            }
            // Rows added to a shown sheet show on the next turn of the event loop.
            QTest::qWait(0);
            // Names the flow, the page counted from one and the look, because one test run checks
            // many pages and a failure has to say which.
            const std::string where = QStringLiteral("%1 page %2, ")
                                          .arg(OnboardingSheetState::flowName(flow))
                                          .arg(index + 1)
                                          .toStdString() +
                                      GetParam().name;
            test::expectReadable(sheet.get(), GetParam(), where, "onboarding");
            test::expectNamedControls(sheet.get(), where);
            // Stops on the last page, since one more press would finish the flow and close the
            // sheet.
            if (index + 1 < count) {
                sheet->primaryAction();
            }
        }
        // The sheet is dropped without finishing its flow, so the state is told that nothing is
        // presented any more before the next flow is opened on it.
        sheet.reset();
        state->setIsPresented(false);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, OnboardingLooks, test::looks(), test::CaseNameOf());

}  // namespace
