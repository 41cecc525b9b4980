/*
 * Drives the index settings window through its controller, against an in-memory data model with
 * fake folder access, alerts and folder chooser. A test stores rows, opens the window at one of
 * five steps, edits by button, key, drop or open cell, then applies or closes. Edits live in the
 * controller's own context until they are saved, so shownValues() reads the window's table and
 * storedValues() reads what was applied. What the controller triggers outside itself is appended
 * to one list, effects, which makes its order testable. Saves and alerts may finish later, so
 * tests wait or drain the main queue before they check.
 */
#include "tracking/ui/QBIndexSettingsWindowController.h"

#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "LogCapture.h"
#include "ModelCheck.h"
#include "ReadableChecks.h"
#include "TempHome.h"
#include "TrackingWindowFakes.h"
#include "WaitFor.h"
#include "kit/StringUtils.h"
#include "kit/ui/QBDropFileView.h"
#include "kit/ui/QBPathTableCellView.h"
#include "kit/ui/QBTablePlaceholderView.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"
#include "model/ZMDataModel.h"
#include "model/generated/IndexSettingsAttributes.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/ui/Appearance.h"
#include "tracking/WatchedFolderRules.h"
#include "tracking/ui/IndexSettingsTableModel.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using platform::StringTable;
using test::waitUntil;

// Whether the table has an editor open (Qt keeps the view's state to itself).
bool isEditing(const QTableView* table) {
    // Qt makes an item editor a direct child of the viewport. A finished editor is hidden at once
    // but deleted later, so finding one is not enough: it must also be visible.
    for (const QLineEdit* edit : table->viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        if (edit->isVisible())
            return true;
    return false;
}

// Finds the editor as isEditing does and answers null when no cell is open. The pointer is good
// only while that edit lasts, so tests wait for isEditing first and fetch it again when they need
// it.
QLineEdit* openEditor(const QTableView* table) {
    for (QLineEdit* edit : table->viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        if (edit->isVisible())
            return edit;
    return nullptr;
}

class IndexSettingsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        // Everything after this uses the model, so a failed assertion here ends SetUp before a
        // controller is built on a missing context.
        ASSERT_NE(model->uiContext(), nullptr);
        access = std::make_shared<test::FakeFolderAccessWithFailures>();
        access->onSync = [this] { effects.append(QStringLiteral("sync")); };
        // As the real access does: no watched folder left means setting up again.
        access->syncAnswer = [this] { return !model->allWatchedFoldersWithBooksmarks().isEmpty(); };
        model->setBookmarks(access);
        // The shared chooser points at a member of this fixture, so TearDown has to unset it
        // before the member dies.
        FolderChooser::setShared(&chooser);
        makeController();
    }

    // Takes things down against their dependencies: the check watches the controller's table
    // model, so it goes first, then the controller, which uses the model. The interceptor is
    // removed before the drain, so that a failure staged by a test cannot hit the work still
    // queued. The drain must succeed while the model and the temporary home still exist.
    void TearDown() override {
        modelCheck.reset();
        controller.reset();
        FolderChooser::setShared(nullptr);
        model->setSaveInterceptorForTesting({});
        ASSERT_TRUE(test::drainDataModel(*model));
    }

    // Wires the controller to the fixture, turning each outside effect into a word in effects. The
    // controller keeps pointers to the model and the alerts, so both must outlive it.
    void makeController() {
        QBIndexSettingsWindowController::Environment environment;
        environment.dataModel = model.get();
        environment.alerts = &alerts;
        environment.finishInitialization = [this] { effects.append(QStringLiteral("finish")); };
        environment.postNotificationForMonitors = [this] { effects.append(QStringLiteral("monitors")); };
        environment.postIndexSettingsChanged = [this] { effects.append(QStringLiteral("changed")); };
        environment.orderFront = [this](QWidget*) { effects.append(QStringLiteral("front")); };
        // The assignment below destroys a former controller together with its table model, so a
        // check still attached to that model has to go first.
        modelCheck.reset();
        controller = std::make_unique<QBIndexSettingsWindowController>(environment);
        modelCheck = std::make_unique<test::ModelCheck>(controller->tableModel());
    }

    // Rows saved into the store before the window opens.
    void store(int type, const QStringList& values) {
        // Goes through the UI context and not the controller's own, so a call made while the
        // window is open acts as a save from elsewhere.
        ZMDataModel::ContextPtr ui = model->uiContext();
        for (const QString& value : values)
            model->insertSettingType(type, value, ui.get());
        // The save reports its end through a callback, so the helper waits for it; when it
        // returns, the rows are in the store and a window opened next can read them.
        bool saved = false;
        model->saveContextToPersistentStore(ui, [&] { saved = true; });
        ASSERT_TRUE(waitUntil([&] { return saved; }));
    }

    // The values of one type as the UI context sees them (what was applied).
    QStringList storedValues(int type) {
        QStringList values;
        for (IndexSettings* row : model->uiContext()->fetchAs<IndexSettings>(
                 IndexSettings::requestAllWhere(IndexSettingsAttributes::type(), type)))
            values.append(row->value());
        // The fetch asks for no order, so the values are sorted; expected lists must therefore be
        // written in sorted order.
        values.sort();
        return values;
    }

    // Reads the rows in table order, pending edits included and duplicates kept. Unlike
    // storedValues it covers just the current step.
    QStringList shownValues() const {
        QStringList values;
        for (IndexSettings* row : controller->tableModel()->rows())
            values.append(row->value());
        return values;
    }

    QString makeFolder(const QString& relative) {
        const QString path = home.filePath(relative);
        QDir().mkpath(path);
        return QDir::cleanPath(path);
    }
    // The parent folders are made first, because opening a file for writing does not create them.
    // The QFile closes itself on return, so the byte is on disk before a test uses the path.
    QString makeFile(const QString& relative) {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        return QDir::cleanPath(path);
    }

    void open(int step = 1) {
        // A hidden window opens at step 1, so just the other steps need a press.
        controller->showWindow();
        // Editors close when their window loses the focus.
        QApplication::setActiveWindow(controller->window());
        if (step != 1)
            controller->stepPressed(step);
        ASSERT_TRUE(test::drainMainQueue());
    }

    // A drop of these files on the table as a file manager sends it; answers whether it was taken.
    bool drop(const QStringList& paths) {
        // sendEvent returns after the handler has run, so the mime data can live on the stack; a
        // handler that works on later must have copied the paths by then.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        QWidget* viewport = controller->tableView()->viewport();
        const QPoint at = viewport->rect().center();
        // The drag enters before it drops, as in a real one, and both events go to the viewport,
        // which is where a Qt table receives them.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
        // Both copy and move are offered, and just an accepted copy counts as taken: a move would
        // tell the file manager that it may delete the original.
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    }

    // Members die in reverse order, so the folder outlives the model that stores its data in it,
    // and the alerts, chooser and effects outlive the controller that reaches them.
    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<test::FakeFolderAccessWithFailures> access;
    test::RecordingAlerts alerts;
    test::ScriptedChooser chooser;
    QStringList effects;
    std::unique_ptr<QBIndexSettingsWindowController> controller;
    std::unique_ptr<test::ModelCheck> modelCheck;
};

// ---- choosing folders --------------------------------------------------------------------------------

struct FilterCase {
    std::string name;
    int step;
    QStringList stored;   // rows of the step's type, "~" form
    QStringList chosen;   // "~" form, or "/" for the root
    QList<bool> answers;  // to the parent question, in order
    QStringList added;    // "~" form
    QStringList log;      // alerts and answers; "<home>" and "<root>" stand for the rules' messages
};

class FilterURLs : public IndexSettingsWindowTest, public ::testing::WithParamInterface<FilterCase> {};

// Feeds the chosen folders to filterURLs as if the panel had answered them, gives the scripted
// answers and compares two things: the folders handed to the callback, and the whole alert log in
// order. No row is added here; the callback just receives the survivors.
TEST_P(FilterURLs, ShowsTheAlertsInOrderAndKeepsTheSurvivors) {
    const FilterCase& c = GetParam();
    const int type = QBIndexSettingsWindowController::typeOfStep(c.step);
    store(type, c.stored);
    open(c.step);
    alerts.answers = c.answers;

    QList<QUrl> urls;
    // Cases are written with "~" because the temporary home differs from run to run. "/" has no
    // tilde and stays as it is.
    for (const QString& path : c.chosen)
        urls.append(QUrl::fromLocalFile(stringByExpandingTildeInPathWithRealHome(path)));
    // An optional tells "not answered yet" from "answered with nothing", which is a valid outcome
    // when all the folders are refused.
    std::optional<QList<QUrl>> result;
    controller->filterURLs(urls, [&](const QList<QUrl>& survivors) { result = survivors; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));

    QStringList added;
    for (const QUrl& url : *result)
        added.append(stringByAbbreviatingWithTildeInPathWithRealHome(url.toLocalFile()));
    EXPECT_EQ(added, c.added);
    QStringList expected;
    // Takes a copy of the line, because replace changes it in place and the case is const.
    for (QString line : c.log) {
        line.replace(QStringLiteral("<home>"), QString(WatchedFolderRules::kMessageHome));
        line.replace(QStringLiteral("<root>"), QString(WatchedFolderRules::kMessageRoot));
        expected.append(line);
    }
    EXPECT_EQ(alerts.log, expected);
}

// Builds the expected log line from the string table, with the parent first and the child second;
// swapping the two would turn the sentence round.
QString parentQuestion(const QString& parent, const QString& child) {
    return QStringLiteral("ask: ") +
           StringTable::formatted(
               "The already added folder \"%@\" is a parent of \"%@\".\n\nThere's no need add it since it's "
               "already "
               "monitored, unless you're planning to remove the parent folder. Do you want to add it anyway?",
               {parent, child});
}
// The log joins an alert's title and message with " | ", so this gives "alert: ", the title, " | "
// and then the message or its placeholder.
QString notAllowed(const QString& message) {
    return QStringLiteral("alert: ") + StringTable::text("Folder Not Allowed") + QStringLiteral(" | ") +
           message;
}

// In the first case "~/Doc" is a textual prefix of "~/Documents" but not its parent, so a plain
// startsWith would ask wrongly. The No case asks once about Work, gets false, drops that folder
// and still keeps "~/Music". In the reverse case the new folder is the parent: that is a notice
// without a question, so answers is empty and the folder survives.
INSTANTIATE_TEST_SUITE_P(
    IndexSettingsWindow, FilterURLs,
    ::testing::Values(
        FilterCase{"a longer name beside a watched folder asks nothing",
                   1,
                   {"~/Doc"},
                   {"~/Documents"},
                   {},
                   {"~/Documents"},
                   {}},
        FilterCase{"a folder inside a watched one asks and Yes adds it",
                   1,
                   {"~/Documents"},
                   {"~/Documents/Work"},
                   {true},
                   {"~/Documents/Work"},
                   {parentQuestion("~/Documents", "~/Documents/Work"), "answer: Yes"}},
        FilterCase{"No to the parent question skips only that folder",
                   1,
                   {"~/Documents"},
                   {"~/Documents/Work", "~/Music"},
                   {false},
                   {"~/Music"},
                   {parentQuestion("~/Documents", "~/Documents/Work"), "answer: No"}},
        FilterCase{
            "a parent of watched folders is added after the notice",
            1,
            {"~/Documents/Work", "~/Music"},
            {"~/Documents"},
            {},
            {"~/Documents"},
            {"alert: Notice | " +
             StringTable::formatted("The folder \"%@\" is a parent of the following watched folders:\n\n",
                                    {"~/Documents"}) +
             "- ~/Documents/Work\n" +
             StringTable::text("\nIt is suggested to remove them from the Watched list later.")}},
        FilterCase{
            "a folder already in the list is skipped",
            1,
            {"~/Music"},
            {"~/Music", "~/Videos"},
            {},
            {"~/Videos"},
            {notAllowed(StringTable::formatted("The folder \"%@\" is already in the list.\n\nSkipping it.",
                                               {"~/Music"}))}},
        FilterCase{"the home and root folders are refused",
                   1,
                   {},
                   {"~", "/", "~/Music"},
                   {},
                   {"~/Music"},
                   {notAllowed("<home>"), notAllowed("<root>")}},
        FilterCase{"the home folder is refused among the excluded paths too",
                   4,
                   {},
                   {"~"},
                   {},
                   {},
                   {notAllowed("<home>")}}),
    test::CaseNameOf());

TEST_F(IndexSettingsWindowTest, EachAlertOfAChoiceWaitsForTheOneBefore) {
    open();
    alerts.holdNotices = true;
    std::optional<QList<QUrl>> result;
    controller->filterURLs({QUrl::fromLocalFile(QStringLiteral("/")), QUrl::fromLocalFile(home.path())},
                           [&](const QList<QUrl>& survivors) { result = survivors; });
    ASSERT_TRUE(test::drainMainQueue());
    // Both folders are refused, but while the first notice is held just that one has been shown.
    EXPECT_EQ(alerts.log.size(), 1);
    alerts.dismissFirst();
    // Dismissing a notice brings up the next one within the same call, so no wait is needed here
    // or for the result below.
    EXPECT_EQ(alerts.log.size(), 2);
    EXPECT_FALSE(result.has_value());
    alerts.dismissFirst();
    ASSERT_TRUE(result.has_value());
    // The callback runs even when nothing survives, with an empty list, so a caller can count on
    // being answered.
    EXPECT_TRUE(result->isEmpty());
}

TEST_F(IndexSettingsWindowTest, ThePanelOffersOnlyFoldersNotListedOrOnlyTheTargetOfARefresh) {
    store(IndexSettingsTypeWatchedFolder, {"~/Music"});
    open();
    const QUrl music = QUrl::fromLocalFile(home.filePath(QStringLiteral("Music")));
    const QUrl videos = QUrl::fromLocalFile(home.filePath(QStringLiteral("Videos")));
    EXPECT_FALSE(controller->panelShouldEnableURL(music));
    EXPECT_TRUE(controller->panelShouldEnableURL(videos));

    // Holding the answer keeps the panel open, so the rule that applies during a refresh can be
    // asked for.
    chooser.hold = true;
    controller->openPanelWithTargetURL(videos);
    // With a target set, the rule is equality with that folder: not another folder, and not one
    // inside it such as Videos/a either.
    EXPECT_TRUE(controller->panelShouldEnableURL(videos));
    EXPECT_FALSE(controller->panelShouldEnableURL(music));
    EXPECT_FALSE(
        controller->panelShouldEnableURL(QUrl::fromLocalFile(home.filePath(QStringLiteral("Videos/a")))));
    ASSERT_TRUE(chooser.last.shouldEnable);
    // The chooser gets the rule as a function of a local path, so it is checked through that route
    // as well as on the controller.
    EXPECT_TRUE(chooser.last.shouldEnable(videos.toLocalFile()));
    EXPECT_TRUE(chooser.last.currentFolderWhenNothingSelected);
    EXPECT_EQ(chooser.last.prompt, StringTable::text("Refresh Permissions"));
    EXPECT_EQ(chooser.last.message, StringTable::text("Just press Refresh Permissions button"));
    // Ends the held panel with an empty choice, as a cancel does.
    chooser.pending({});
    // The panel ended: back to the step's own rule.
    EXPECT_FALSE(controller->panelShouldEnableURL(music));
    EXPECT_TRUE(controller->panelShouldEnableURL(videos));
}

TEST_F(IndexSettingsWindowTest, ThePlusButtonOfAPathStepOpensThePanelWithTheStepsChoices) {
    open(4);
    chooser.hold = true;
    // The button adds no row in a path step but opens the chooser, and chooser.last keeps that
    // request. Step 4 excludes paths, so files may be chosen; step 1 watches folders, so they may
    // not.
    controller->plusButtonPressed();
    EXPECT_TRUE(chooser.last.canChooseFiles);
    EXPECT_TRUE(chooser.last.allowsMultipleSelection);
    EXPECT_EQ(chooser.last.prompt, StringTable::text("EXCLUDE"));
    controller->stepPressed(1);
    controller->plusButtonPressed();
    EXPECT_FALSE(chooser.last.canChooseFiles);
    EXPECT_EQ(chooser.last.prompt, StringTable::text("ADD FOLDERS"));
}

// iCloud Drive does not exist on Linux: no button offers to add it.
TEST_F(IndexSettingsWindowTest, NoButtonAddsICloud) {
    open(1);
    QStringList titles;
    for (const QPushButton* button : controller->window()->findChildren<QPushButton*>())
        titles << button->text();
    // Makes sure the search found the window's buttons at all; with an empty list the loop below
    // would pass without checking anything.
    EXPECT_TRUE(titles.contains(StringTable::text("Apply"))) << titles.join(QLatin1Char('|')).toStdString();
    for (const QString& title : titles)
        EXPECT_FALSE(title.contains(QStringLiteral("iCloud"), Qt::CaseInsensitive)) << title.toStdString();
}

// ---- drops -------------------------------------------------------------------------------------------

TEST_F(IndexSettingsWindowTest, AFolderDroppedOnWatchedFoldersIsAddedWithoutQuestionsEvenTwice) {
    const QString projects = makeFolder(QStringLiteral("Projects"));
    store(IndexSettingsTypeWatchedFolder, {"~/Projects"});
    open();
    EXPECT_TRUE(drop({projects}));
    ASSERT_TRUE(test::drainMainQueue());
    // A drop does not apply the "already in the list" rule of filterURLs: the stored row and the
    // dropped one both stay, without an alert.
    EXPECT_EQ(shownValues(), QStringList({"~/Projects", "~/Projects"}));
    EXPECT_TRUE(alerts.log.isEmpty());
    EXPECT_TRUE(controller->pendingChanges());
}

TEST_F(IndexSettingsWindowTest, TheHomeFolderDroppedIsRefusedWithTheRulesMessageAfterTheDropWasAnswered) {
    open();
    const bool taken = drop({home.path()});
    // A marker put in the alert log by the test itself. Its place before the alert shows that
    // drop() had returned first, so the file manager is not kept waiting behind a message.
    alerts.log.append(QStringLiteral("drop answered"));
    // Taken means that the drop was accepted, not that a row was added: the home folder is refused
    // later, by the rules.
    EXPECT_TRUE(taken);
    ASSERT_TRUE(waitUntil([&] { return alerts.log.size() == 2; }));
    EXPECT_EQ(alerts.log,
              QStringList({"drop answered", notAllowed(QString(WatchedFolderRules::kMessageHome))}));
    EXPECT_TRUE(shownValues().isEmpty());
}

TEST_F(IndexSettingsWindowTest, AFileDroppedOnWatchedFoldersIsRefused) {
    const QString file = makeFile(QStringLiteral("notes.txt"));
    open();
    // Unlike the home folder, a plain file is turned away in the drop itself, so the sender learns
    // of it and no alert follows.
    EXPECT_FALSE(drop({file}));
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_TRUE(shownValues().isEmpty());
    EXPECT_FALSE(controller->pendingChanges());
}

struct DropCase {
    std::string name;
    int step;
    QString file;        // relative to home
    QStringList stored;  // "<home>" for the home folder
};

class TextStepDrops : public IndexSettingsWindowTest, public ::testing::WithParamInterface<DropCase> {};

// Drops one file on a text step and compares the row it leaves. The drop is accepted in each case,
// even when no row comes of it.
TEST_P(TextStepDrops, StoreWhatTheirRulesCompare) {
    const DropCase& c = GetParam();
    const QString file = makeFile(c.file);
    open(c.step);
    EXPECT_TRUE(drop({file}));
    ASSERT_TRUE(test::drainMainQueue());
    QStringList expected;
    for (QString value : c.stored)
        expected.append(value.replace(QStringLiteral("<home>"), home.path()));
    EXPECT_EQ(shownValues(), expected);
    EXPECT_TRUE(alerts.log.isEmpty());
}

// Step 3 takes the part after the dot as it is written, so report.PDF gives "PDF" and not "pdf",
// and Makefile has no such part and gives no row. Steps 2 and 5 store the full path with the home
// folder written out, unlike the path steps, which shorten it to "~".
INSTANTIATE_TEST_SUITE_P(
    IndexSettingsWindow, TextStepDrops,
    ::testing::Values(DropCase{"an extension keeps its letter case", 3, "report.PDF", {"PDF"}},
                      DropCase{"a file without extension is not added", 3, "Makefile", {}},
                      DropCase{"a whitelisted text is the full path", 2, "a/keep.txt", {"<home>/a/keep.txt"}},
                      DropCase{"an excluded text is the full path", 5, "b/skip.txt", {"<home>/b/skip.txt"}}),
    test::CaseNameOf());

TEST_F(IndexSettingsWindowTest, AFileDroppedOnExcludedPathsIsAddedInTheTildeForm) {
    const QString file = makeFile(QStringLiteral("Projects/big.iso"));
    open(4);
    EXPECT_TRUE(drop({file}));
    ASSERT_TRUE(test::drainMainQueue());
    // The same kind of drop as in the text steps, but a path row is stored with "~" in place of
    // the home folder.
    EXPECT_EQ(shownValues(), QStringList({"~/Projects/big.iso"}));
}

// ---- text rows ---------------------------------------------------------------------------------------

struct NewRowCase {
    std::string name;
    int step;
    // The string table key of the text a new row starts with; the test looks it up instead of
    // comparing with the key itself.
    QLatin1StringView key;
};

class NewTextRows : public IndexSettingsWindowTest, public ::testing::WithParamInterface<NewRowCase> {};

// Follows a new row from its placeholder text to a real value: the plus button adds the row and
// opens its cell, Return on the unchanged text leaves the cell open, and Return after a change
// stores the value and closes it.
TEST_P(NewTextRows, GetTheirTableTextAndOpenForEditingUntilChanged) {
    const NewRowCase& c = GetParam();
    // Starts before the window opens, so that a Qt warning given anywhere in the test is caught.
    test::LogCapture log;
    open(c.step);
    controller->window()->activateWindow();
    controller->plusButtonPressed();
    EXPECT_EQ(shownValues(), QStringList({StringTable::text(c.key)}));
    QTableView* table = controller->tableView();
    // The cell may open after the button call has returned, so the editor must not be fetched
    // before this wait.
    ASSERT_TRUE(waitUntil([&] { return isEditing(table); }));
    QLineEdit* editor = openEditor(table);
    ASSERT_NE(editor, nullptr);
    // The whole text is selected, so the first key typed replaces the placeholder.
    EXPECT_EQ(editor->selectedText(), StringTable::text(c.key));

    // Return without a change must not finish the edit, or the placeholder would stay behind as a
    // rule.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(isEditing(table));
    editor->setText(QStringLiteral("cache"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !isEditing(table); }));
    EXPECT_EQ(shownValues(), QStringList({"cache"}));
    EXPECT_TRUE(controller->pendingChanges());
    EXPECT_TRUE(controller->window()->isWindowModified());
    // The view ended the edit itself: nothing closed an editor behind its back.
    table->setFocus();
    ASSERT_TRUE(test::drainMainQueue());
    // Part of the warning Qt logs when a view is asked to commit or close an editor it no longer
    // knows, which happens when an editor is closed by other means than the view's own.
    EXPECT_FALSE(log.contains(QStringLiteral("does not belong to this view")))
        << log.messages().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    IndexSettingsWindow, NewTextRows,
    ::testing::Values(NewRowCase{"whitelisted text", 2, QLatin1StringView{"NEW WHITELIST"}},
                      NewRowCase{"excluded extension", 3, QLatin1StringView{"NEW EXTENSION"}},
                      NewRowCase{"excluded text", 5, QLatin1StringView{"NEW TEXT"}}),
    test::CaseNameOf());

struct KeyCase {
    std::string name;
    Qt::Key key;
};

class RemovalKeys : public IndexSettingsWindowTest, public ::testing::WithParamInterface<KeyCase> {};

// The table shows the rows sorted, not in the order of storing: bak, log, tmp. Row 1 is therefore
// "log", and its removal leaves bak and tmp.
TEST_P(RemovalKeys, RemoveTheSelectedRules) {
    store(IndexSettingsTypeExcludedExtension, {"log", "tmp", "bak"});
    open(3);
    controller->tableView()->selectRow(1);
    QTest::keyClick(controller->tableView(), GetParam().key);
    EXPECT_EQ(shownValues(), QStringList({"bak", "tmp"}));
    EXPECT_TRUE(controller->pendingChanges());
}

INSTANTIATE_TEST_SUITE_P(IndexSettingsWindow, RemovalKeys,
                         ::testing::Values(KeyCase{"Backspace", Qt::Key_Backspace},
                                           KeyCase{"Delete", Qt::Key_Delete}),
                         test::CaseNameOf());

// ---- apply ---------------------------------------------------------------------------------------------

TEST_F(IndexSettingsWindowTest, ApplySavesSyncsFinishesAFirstRunAnnouncesAndCloses) {
    const QString music = makeFolder(QStringLiteral("Music"));
    open();
    controller->addURLsToIndexSettings({QUrl::fromLocalFile(music)});
    controller->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    // The order matters: access is synced after the save, so it sees the new folder and answers
    // yes, and that answer lets the rest follow. "finish" is there because the model has not been
    // marked as initialized; the next test marks it and expects the word to be gone.
    EXPECT_EQ(effects, QStringList({"sync", "finish", "monitors", "changed"}));
    EXPECT_EQ(storedValues(IndexSettingsTypeWatchedFolder), QStringList({"~/Music"}));
    EXPECT_FALSE(controller->pendingChanges());
}

TEST_F(IndexSettingsWindowTest, ApplyAfterStartUpDoesNotFinishAgain) {
    model->setInitialized(true);
    // A watched folder has to exist, or the sync would answer no and neither "monitors" nor
    // "changed" would follow, whatever the edit in step 3.
    store(IndexSettingsTypeWatchedFolder, {"~/Music"});
    open(3);
    controller->plusButtonPressed();
    controller->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(effects, QStringList({"sync", "monitors", "changed"}));
    // The row was never edited, so its starting text is what gets saved.
    EXPECT_EQ(storedValues(IndexSettingsTypeExcludedExtension),
              QStringList({StringTable::text("NEW EXTENSION")}));
}

TEST_F(IndexSettingsWindowTest, RemovingEveryWatchedFolderSavesButAnnouncesNothingAndStaysOpen) {
    store(IndexSettingsTypeWatchedFolder, {"~/Music", "~/Videos"});
    open();
    controller->tableView()->selectAll();
    controller->minusButtonPressed();
    controller->applyChanges();
    // Waits for the sync, the last effect expected, and then drains the queue, so that an
    // announcement made late would still show up in effects.
    ASSERT_TRUE(waitUntil([&] { return effects.contains(QStringLiteral("sync")); }));
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_EQ(effects, QStringList({"sync"}));
    EXPECT_TRUE(storedValues(IndexSettingsTypeWatchedFolder).isEmpty());
    // The save itself went through, as the empty store shows. It is the sync's answer, no for an
    // empty list, that keeps the window open and marked as modified.
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->window()->isWindowModified());
}

TEST_F(IndexSettingsWindowTest, ClosingWithPendingEditsSavesThenClosesEvenWhenTheSyncAnswersNo) {
    store(IndexSettingsTypeWatchedFolder, {"~/Music"});
    open();
    controller->tableView()->selectAll();
    controller->minusButtonPressed();
    controller->window()->close();
    // The same removal as in the test before, but started by a close: the window goes although the
    // sync answers no, since otherwise a user without watched folders could not close it.
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(effects, QStringList({"sync"}));
    EXPECT_TRUE(storedValues(IndexSettingsTypeWatchedFolder).isEmpty());
}

// Keeping the window and the edits after a failed save is the editor's rule (ScratchContextEditorTest);
// here, what this window tells, and that saves made elsewhere still reach its edits.
TEST_F(IndexSettingsWindowTest, AFailedSaveIsToldAndSavesFromElsewhereStillReachTheEdits) {
    store(IndexSettingsTypeWatchedFolder, {"~/Music"});
    open(5);
    controller->plusButtonPressed();
    ASSERT_TRUE(waitUntil([&] { return isEditing(controller->tableView()); }));
    openEditor(controller->tableView())->setText(QStringLiteral("node_modules"));
    // Kept only to compare addresses: it names the window's own context, so the interceptor can
    // tell that save from others.
    const platform::ManagedObjectContext* scratch = controller->moc().get();
    // Fails saves of the window's context and lets the rest pass by answering nullopt. A blanket
    // failure would also stop the store() call below, which saves through the UI context.
    model->setSaveInterceptorForTesting([scratch](const platform::ManagedObjectContext* context) {
        return context == scratch
                   ? std::optional<platform::Error>(platform::Error(QStringLiteral("QuenbrookObjectStore"), 4,
                                                                    QStringLiteral("disk full")))
                   : std::nullopt;
    });
    const QString failure = QStringLiteral("alert: ") + StringTable::text("The changes could not be saved") +
                            QStringLiteral(" | disk full");

    controller->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return alerts.log.size() == 1; }));
    EXPECT_EQ(alerts.log, QStringList({failure}));
    // Nothing was saved, so not even the sync may run: it would work from folders that do not
    // match the edits on screen.
    EXPECT_TRUE(effects.isEmpty());

    // A save made elsewhere meanwhile still reaches the window, beside its edit.
    store(IndexSettingsTypeExcludedSubstring, {"Caches"});
    ASSERT_TRUE(waitUntil([&] { return shownValues().size() == 2; }));
    // "node_modules" had been typed but not confirmed with Return; it is now a row value, so
    // applying took the text over from the open cell before it tried to save.
    EXPECT_EQ(shownValues(), QStringList({"Caches", "node_modules"}));

    // With the failure lifted, the close below tries the save again and this time can finish it.
    // The result holds both rows, so the edit did not overwrite the one saved elsewhere.
    model->setSaveInterceptorForTesting({});
    controller->window()->close();
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(storedValues(IndexSettingsTypeExcludedSubstring), QStringList({"Caches", "node_modules"}));
}

// A text typed into a row and left in its cell is saved by closing the window, never lost with it.
TEST_F(IndexSettingsWindowTest, ATextLeftInAnOpenCellIsSavedByClosing) {
    store(IndexSettingsTypeExcludedSubstring, {"Caches"});
    open(5);
    ASSERT_EQ(shownValues(), QStringList({"Caches"}));
    QTableView* table = controller->tableView();
    table->edit(table->model()->index(0, 0));
    ASSERT_TRUE(waitUntil([&] { return isEditing(table); }));
    openEditor(table)->setText(QStringLiteral("Logs"));
    // Text in an open cell has not reached the model, so it does not count as pending. A close
    // that looked at this flag alone would lose "Logs"; it has to end the edit first and judge
    // afterwards.
    EXPECT_FALSE(controller->pendingChanges());
    controller->window()->close();
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(storedValues(IndexSettingsTypeExcludedSubstring), QStringList({"Logs"}));
}

// Escape and Ctrl+W close the window as its close box does, pending edits saved; Escape in an open cell
// only ends the edit there.
struct CloseKeyCase {
    std::string name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Chooses where the key goes: to the open cell's editor, or to the table after the edit has
    // ended.
    bool inOpenCell;
    bool closes;
};

class CloseKeys : public IndexSettingsWindowTest, public ::testing::WithParamInterface<CloseKeyCase> {};

// Both kinds of case start with a new row whose cell is open. Either the key goes into that cell,
// or the row is first given the text "Logs" and confirmed, so that a pending edit exists which the
// close has to save.
TEST_P(CloseKeys, CloseTheWindowAsItsCloseBoxDoes) {
    const CloseKeyCase& c = GetParam();
    store(IndexSettingsTypeExcludedSubstring, {"Caches"});
    open(5);
    controller->window()->activateWindow();
    QTableView* table = controller->tableView();
    table->setFocus();
    controller->plusButtonPressed();
    ASSERT_TRUE(waitUntil([&] { return isEditing(table); }));
    QWidget* target = table;
    if (c.inOpenCell) {
        target = openEditor(table);
        ASSERT_NE(target, nullptr);
    } else {
        // Without a changed text Return would leave the cell open, and the key under test would
        // then not find the table in its normal state.
        openEditor(table)->setText(QStringLiteral("Logs"));
        QTest::keyClick(openEditor(table), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !isEditing(table); }));
    }
    QTest::keyClick(target, c.key, c.modifiers);
    ASSERT_TRUE(test::drainMainQueue());
    if (!c.closes) {
        // In the cell the key is used up by the editor, so the window must not see it as well and
        // close.
        EXPECT_FALSE(isEditing(table));
        EXPECT_TRUE(controller->window()->isVisible());
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(storedValues(IndexSettingsTypeExcludedSubstring), QStringList({"Caches", "Logs"}));
}

INSTANTIATE_TEST_SUITE_P(
    IndexSettingsWindow, CloseKeys,
    ::testing::Values(CloseKeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, false, true},
                      CloseKeyCase{"Ctrl+W", Qt::Key_W, Qt::ControlModifier, false, true},
                      CloseKeyCase{"Escape in an open cell ends the edit alone", Qt::Key_Escape,
                                   Qt::NoModifier, true, false}),
    test::CaseNameOf());

// ---- opening and activation --------------------------------------------------------------------------

TEST_F(IndexSettingsWindowTest, OpeningTheHiddenWindowStartsFreshAtStepOne) {
    open(3);
    controller->plusButtonPressed();
    // hide() goes round the close handling, so nothing is saved and the new row is still pending
    // when the window is shown again.
    controller->window()->hide();
    controller->showWindow();
    EXPECT_EQ(controller->currentIndexSettingType(), int(IndexSettingsTypeWatchedFolder));
    EXPECT_TRUE(controller->stepButton(1)->isChecked());
    // Returns to the step that had the edit. Looking at step 1 alone would not show whether the
    // row is gone or just out of sight.
    controller->stepPressed(3);
    EXPECT_TRUE(shownValues().isEmpty());
    EXPECT_FALSE(controller->pendingChanges());
}

TEST_F(IndexSettingsWindowTest, ShowingTheOpenWindowKeepsStepAndEdits) {
    open(3);
    controller->plusButtonPressed();
    // The window is visible this time, so the same call must not reset it; compare the test above,
    // where it was hidden.
    controller->showWindow();
    EXPECT_EQ(controller->currentIndexSettingType(), int(IndexSettingsTypeExcludedExtension));
    EXPECT_EQ(shownValues(), QStringList({StringTable::text("NEW EXTENSION")}));
    EXPECT_TRUE(controller->pendingChanges());
}

TEST_F(IndexSettingsWindowTest, AMergedSaveFromElsewhereIsNoPendingEdit) {
    open();
    store(IndexSettingsTypeWatchedFolder, {"~/Music"});
    // The merge reaches the table later than the save ends. Only once the row is shown do the
    // checks for no pending edit mean anything.
    ASSERT_TRUE(waitUntil([&] { return shownValues() == QStringList({"~/Music"}); }));
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_FALSE(controller->pendingChanges());
    EXPECT_FALSE(controller->window()->isWindowModified());
}

// ---- folder access -------------------------------------------------------------------------------------

TEST_F(IndexSettingsWindowTest, AFailingFolderShowsTheCautionAndTheRightRepairControl) {
    const QString stale = makeFolder(QStringLiteral("Stale"));
    store(IndexSettingsTypeWatchedFolder, {"~/Fine", "~/Stale"});
    // The failing set uses the "~" form of the rows, not the expanded path.
    access->failing = {QStringLiteral("~/Stale")};
    open();
    ASSERT_EQ(shownValues(), QStringList({"~/Fine", "~/Stale"}));
    QTableView* table = controller->tableView();
    // Looks the cell widget up on each call, because the table may replace its widgets when rows
    // change. The answer is null when a row has no widget of this class.
    auto cell = [&](int row) {
        return qobject_cast<QBPathTableCellView*>(
            table->indexWidget(controller->tableModel()->index(row, 0)));
    };
    ASSERT_NE(cell(0), nullptr);
    EXPECT_FALSE(cell(0)->showsCaution());
    EXPECT_TRUE(cell(1)->showsCaution());
    // isVisibleTo asks whether the control itself is hidden inside the window, so the answer does
    // not depend on the window being shown on a screen. With nothing selected, the general message
    // stands and no button is offered.
    EXPECT_TRUE(controller->staleMessage()->isVisibleTo(controller->window()));
    EXPECT_FALSE(controller->refreshPermissionsButton()->isVisibleTo(controller->window()));

    // One failing row selected: now it is clear which folder to repair, so the button takes the
    // message's place. Selecting all rows makes it unclear again and swaps them back.
    table->selectRow(1);
    EXPECT_FALSE(controller->staleMessage()->isVisibleTo(controller->window()));
    EXPECT_TRUE(controller->refreshPermissionsButton()->isVisibleTo(controller->window()));
    table->selectAll();
    EXPECT_TRUE(controller->staleMessage()->isVisibleTo(controller->window()));
    EXPECT_FALSE(controller->refreshPermissionsButton()->isVisibleTo(controller->window()));

    // Refreshing: the panel starts inside the folder and answers it as the current folder.
    table->selectRow(1);
    // Makes the chooser answer with the folder the panel started in, as when the user just presses
    // the button without selecting anything.
    chooser.answersCurrentFolder = true;
    controller->refreshPermissionsPressed();
    EXPECT_EQ(chooser.last.directory, stale);
    ASSERT_TRUE(waitUntil([&] { return shownValues().size() == 2; }));
    EXPECT_EQ(shownValues(), QStringList({"~/Fine", "~/Stale"}));
    IndexSettings* renewed = controller->tableModel()->rowAt(1);
    // The names are the same as before the refresh, so the bookmark is what shows that the row was
    // renewed.
    EXPECT_FALSE(renewed->bookmark().isEmpty());
    // The folder was in the list before, yet the "already in the list" alert stays away, because a
    // refresh removes the old row before the chosen folder is added.
    EXPECT_TRUE(alerts.log.isEmpty());

    // Outside step 1 neither control shows.
    controller->stepPressed(4);
    EXPECT_FALSE(controller->staleMessage()->isVisibleTo(controller->window()));
    EXPECT_FALSE(controller->refreshPermissionsButton()->isVisibleTo(controller->window()));
}

TEST_F(IndexSettingsWindowTest, ACancelledRefreshLeavesTheFolderRemovedUntilReset) {
    store(IndexSettingsTypeWatchedFolder, {"~/Stale"});
    access->failing = {QStringLiteral("~/Stale")};
    open();
    controller->tableView()->selectRow(0);
    controller->refreshPermissionsPressed();
    // The row goes as soon as the refresh starts, and without an answer from the chooser nothing
    // puts it back. The removal is an ordinary pending edit, not yet saved, so a reset can undo
    // it.
    EXPECT_TRUE(shownValues().isEmpty());
    EXPECT_TRUE(controller->pendingChanges());
    controller->resetSettings();
    EXPECT_EQ(shownValues(), QStringList({"~/Stale"}));
    EXPECT_FALSE(controller->pendingChanges());
}

// ---- the drop-a-file test --------------------------------------------------------------------------------

struct CheckCase {
    std::string name;
    QString file;
    bool appears;
    QString reason;
};

class DropAFileToTest : public IndexSettingsWindowTest, public ::testing::WithParamInterface<CheckCase> {};

// Sets up rules by editing alone, a watched folder in step 1 and the excluded extension "log" in
// step 3, then drops a real file on the test view and reads the verdict.
TEST_P(DropAFileToTest, TellsTheOutcomeUnderTheEditedRules) {
    const CheckCase& c = GetParam();
    const QString projects = makeFolder(QStringLiteral("Projects"));
    const QString file = makeFile(c.file);
    open();
    // Edited, not applied.
    controller->addURLsToIndexSettings({QUrl::fromLocalFile(projects)});
    controller->stepPressed(3);
    controller->plusButtonPressed();
    // Writes through the model instead of typing into the cell, which is enough here because only
    // the value of the rule matters.
    controller->tableModel()->setData(controller->tableModel()->index(0, 0), QStringLiteral("log"),
                                      Qt::EditRole);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QBDropFileView* view = controller->dropFileView();
    // This view is a plain widget without a viewport, so unlike the table it gets the events
    // itself.
    QDragEnterEvent enter(view->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    QDropEvent event(QPointF(view->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
    ASSERT_NE(controller->dropResultLabel(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->dropResultPopover()->isVisible(); }));
    // The answer stays on the screen, however near its edge the drop view is.
    ASSERT_NE(view->screen(), nullptr);
    // The popover is a window of its own, so its frame is in screen coordinates and can be
    // compared with the free area of the screen.
    const QRect answer = controller->dropResultPopover()->frameGeometry();
    const QRect area = view->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(answer)) << answer.x() << "," << answer.y() << " " << answer.width() << "x"
                                       << answer.height() << " in " << area.width() << "x" << area.height();
    QLabel* label = controller->dropResultLabel();
    // The header, its colour and the reason are read from the label's properties, so each can be
    // compared without taking the shown text apart.
    EXPECT_EQ(label->property("qbHeader").toString(),
              StringTable::text(c.appears ? QLatin1StringView{"THE FILE WILL APPEAR IN QUENBROOK"}
                                          : QLatin1StringView{"THE FILE WON'T APPEAR IN QUENBROOK"}));
    EXPECT_EQ(label->property("qbHeaderColor").value<QColor>(),
              c.appears ? QColor::fromRgbF(0, 0.5f, 0, 1) : QColor(255, 59, 48));
    QString reason = c.reason;
    reason.replace(QStringLiteral("<projects>"), QStringLiteral("~/Projects"));
    EXPECT_EQ(label->property("qbReason").toString(), reason);
    // The verdict must come from the pending edits: the store still has no watched folder, so
    // judging by the applied rules could not have let plan.txt appear.
    EXPECT_EQ(storedValues(IndexSettingsTypeWatchedFolder), QStringList());
}

// Both files lie in the watched Projects folder, so the extension alone makes the difference:
// plan.txt passes, while run.log meets the "log" rule, and the reason names that extension.
INSTANTIATE_TEST_SUITE_P(
    IndexSettingsWindow, DropAFileToTest,
    ::testing::Values(CheckCase{"a file in the edited watched folder appears", "Projects/plan.txt", true,
                                QBIndexSettings::formatReason(QBIndexSettings::kReasonNotExcluded)},
                      CheckCase{"a file with the edited excluded extension does not", "Projects/run.log",
                                false,
                                QBIndexSettings::formatReason(QBIndexSettings::kReasonExtensionExcluded,
                                                              QStringLiteral("log"))}),
    test::CaseNameOf());

// ---- as a person sees it ------------------------------------------------------------------------------

// Each of the five steps, light and dark, at the screen scales 1 and 2, with a folder that cannot be
// read (its caution and repair control show): symbols and text stand out, nothing is cut off, every
// control has a name.
class IndexSettingsWindowLooks : public IndexSettingsWindowTest,
                                 public ::testing::WithParamInterface<test::Look> {
  protected:
    // The look applies beyond this window, so it is put back for the tests that follow. The base
    // TearDown has to be called by hand, since an override replaces it.
    void TearDown() override {
        test::chooseLook(appearance_, 1);
        IndexSettingsWindowTest::TearDown();
    }
    Appearance appearance_;
};

TEST_P(IndexSettingsWindowLooks, EveryStepIsReadable) {
    // Chosen before the window opens, so the window is shown in this look from the start.
    test::chooseLook(appearance_, GetParam().uiMode);
    makeFolder(QStringLiteral("Documents"));
    makeFolder(QStringLiteral("Pictures"));
    // "~/Stale" is the folder that fails below, so step 1 also has its caution to check. The rows
    // of the other types keep those steps from being judged as empty tables.
    store(IndexSettingsTypeWatchedFolder,
          {"~/Documents", "~/Pictures", "~/Stale", "~/Library/Mobile Documents"});
    store(IndexSettingsTypeExcludedExtension, {"tmp", "log"});
    store(IndexSettingsTypeAllowedSubstring, {"/Projects/keep"});
    store(IndexSettingsTypeExcludedSubstring, {"/node_modules/"});
    access->failing = {QStringLiteral("~/Stale")};
    open();
    // Waits until the window is really on the screen, since its looks are judged from here on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    // One window goes through all five steps, so leftovers of a former step, such as the repair
    // controls, would be noticed as well.
    for (int step = 1; step <= 5; ++step) {
        controller->stepPressed(step);
        ASSERT_TRUE(test::drainMainQueue());
        // Names the step and the look in a failure message, as the same checks run many times
        // over.
        const std::string where = "step " + std::to_string(step) + ", " + GetParam().name;
        test::expectReadable(controller->window(), GetParam(), where, "file tracking");
        test::expectNamedControls(controller->window(), where);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, IndexSettingsWindowLooks, test::looks(), test::CaseNameOf());

}  // namespace
}  // namespace quenbrook
