/*
 * Drives the window that edits a filter's rules in nine steps, using temporary files, a chooser
 * with prepared answers and recorded alerts. The window works on a scratch copy in a context of
 * its own: edits change the copy and mark the window as modified, and Apply or closing carries
 * them through the save to the context the tests read. Saving and much of the display finish later
 * on the main queue, so the tests drain it or wait for a condition before they check. Posted
 * notifications, stored values and filter counts then show what really reached the store.
 */
#include "FilterEditorTestSupport.h"

#include "CaseNames.h"
#include "ModelCheck.h"
#include "filters/ui/FilterApply.h"
#include "filters/ui/FilterDropTest.h"
#include "filters/ui/QBFilterNameAndIconViewController.h"
#include "filters/ui/QBFiltersWindowController.h"
#include "kit/StringUtils.h"
#include "kit/ui/QBDropFileView.h"
#include "kit/ui/QBPathControl.h"
#include "kit/ui/QBPathTableCellView.h"
#include "kit/ui/QBTablePlaceholderView.h"
#include "kit/ui/ScreenFit.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"
#include "platform/foundation/StringTable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using platform::StringTable;
using test::waitUntil;

class RuleEditor : public test::FilterEditorFixture {
  protected:
    // The base fixture comes first because it makes the data model that the services point to. The
    // model check comes last because it watches the rule list, which exists once the window does.
    void SetUp() override {
        FilterEditorFixture::SetUp();
        QBFiltersWindowController::Services services;
        services.dataModel = model.get();
        services.restoreWindowLevel = [this] { ++restores; };
        editor = std::make_unique<QBFiltersWindowController>(services);
        modelCheck = std::make_unique<test::ModelCheck>(rules());
    }
    // Runs in the reverse order of SetUp: the check refers to the window's list and the window
    // refers to the data model, so each has to go before what it uses.
    void TearDown() override {
        modelCheck.reset();
        editor.reset();
        FilterEditorFixture::TearDown();
    }

    // Returns the saved filter and not the copy being edited. Tests use it to see what was stored,
    // and rules()->filter() to see the edits not yet applied.
    Filter* open(const QString& title = QStringLiteral("Work")) {
        Filter* filter = savedFilter(title);
        editor->showWindow();
        editor->editFilter(filter);
        return filter;
    }
    // The rows of the edited filter as stored in the UI context, by type.
    QStringList storedValues(Filter* uiFilter, qint32 type) {
        // The values are sorted before they are returned, since a filter's rules have no order the
        // tests could rely on.
        QStringList values;
        for (FilterAttribute* rule : uiFilter->attributes()) {
            if (rule->typeValue() == type)
                values.append(rule->value());
        }
        values.sort();
        return values;
    }
    // The placeholder is updated from the main queue, so its text and visibility are worth
    // checking once that queue has run empty.
    bool placeholderSettled() { return test::drainMainQueue(); }

    // The window's pieces.
    StepSwitcher* steps() const { return test::stepSwitcher(editor.get()); }
    RuleTableView* table() const { return test::ruleTable(editor.get()); }
    RuleListModel* rules() const { return test::ruleList(editor.get()); }
    QStringList rowTexts() const { return test::rowTexts(editor.get()); }
    QMenu* pathMenu() const { return test::pathMenu(editor.get()); }
    FilterNameSheet* nameSheet() const { return test::nameSheet(editor.get()); }
    // Null when no sheet is open, which the tests about adding a filter check before they use the
    // editor.
    QBFilterNameAndIconViewController* nameEditor() const {
        FilterNameSheet* sheet = nameSheet();
        return sheet ? sheet->nameEditor() : nullptr;
    }
    QPushButton* button(const char* name) const {
        return editor->findChild<QPushButton*>(QLatin1String(name));
    }
    QCheckBox* checkBox(const char* name) const { return editor->findChild<QCheckBox*>(QLatin1String(name)); }
    QBTablePlaceholderView* placeholder() const { return table()->findChild<QBTablePlaceholderView*>(); }
    bool showsCloudCell(int row) const {
        return rules()->index(row, 0).data(RuleListModel::CloudRole).toBool();
    }

    std::unique_ptr<QBFiltersWindowController> editor;
    std::unique_ptr<test::ModelCheck> modelCheck;
    int restores = 0;
};

// --- the nine steps -------------------------------------------------------------------------------

struct StepCase {
    std::string name;
    int step;
    const char* columnTitle;
    const char* placeholderStart;
    enum Plus { NewTextRow, FolderChooser, Nothing } plus;
    // Its meaning follows plus: the text of the new row for NewTextRow, the chooser's prompt for
    // FolderChooser, and unused for Nothing.
    const char* newRowOrPrompt;
    // Read for the steps that open a chooser; the value in the other rows has no effect.
    bool chooserTakesFiles;
};

class RuleEditorSteps : public RuleEditor, public ::testing::WithParamInterface<StepCase> {};

TEST_P(RuleEditorSteps, ColumnTitlePlaceholderAndPlus) {
    const StepCase& c = GetParam();
    open();
    editor->showStep(c.step);
    EXPECT_EQ(table()->model()->headerData(0, Qt::Horizontal), StringTable::text(c.columnTitle));
    EXPECT_EQ(table()->accessibleName(), StringTable::text(c.columnTitle));
    EXPECT_TRUE(steps()->button(c.step)->isChecked());
    // Checks the other eight buttons too, because a step button that stays checked after a switch
    // would leave two steps marked as current.
    for (int other = 1; other <= 9; ++other) {
        if (other != c.step) {
            EXPECT_FALSE(steps()->button(other)->isChecked()) << other;
        }
    }
    ASSERT_TRUE(placeholderSettled());
    if (c.step != 5) {  // the file kinds are never empty
        EXPECT_TRUE(placeholder()->isVisible());
        // At most the first twenty characters are compared, so the end of a long explanation can
        // be reworded without touching this table.
        EXPECT_TRUE(
            placeholder()->textField()->text().startsWith(StringTable::text(c.placeholderStart).left(20)));
    } else {
        EXPECT_FALSE(placeholder()->isVisible());
    }

    const QStringList before = rowTexts();
    // The answer is prepared for every step, even those that should not ask. If a text step did
    // open the chooser, it would be recorded in asked and fail the check.
    chooser.answer = {makeFolder(QStringLiteral("Chosen"))};
    editor->addRule();
    ASSERT_TRUE(test::drainMainQueue());
    switch (c.plus) {
        case StepCase::NewTextRow:
            EXPECT_EQ(rowTexts(), before + QStringList{StringTable::text(c.newRowOrPrompt)});
            EXPECT_TRUE(editor->isWindowModified());
            EXPECT_TRUE(chooser.asked.empty());
            break;
        case StepCase::FolderChooser:
            ASSERT_EQ(chooser.asked.size(), 1u);
            EXPECT_EQ(chooser.asked[0].prompt, StringTable::text(c.newRowOrPrompt));
            EXPECT_TRUE(chooser.asked[0].allowsMultipleSelection);
            EXPECT_TRUE(chooser.asked[0].canChooseDirectories);
            EXPECT_EQ(chooser.asked[0].canChooseFiles, c.chooserTakesFiles);
            // The chooser answers with a full path, and the row shows it shortened with a tilde.
            // The list was empty before, so this one row is the whole expected list.
            EXPECT_EQ(rowTexts(), QStringList{stringByAbbreviatingWithTildeInPathWithRealHome(
                                      home.filePath(QStringLiteral("Chosen")))});
            EXPECT_TRUE(editor->isWindowModified());
            break;
        case StepCase::Nothing:
            EXPECT_EQ(rowTexts(), before);
            EXPECT_FALSE(editor->isWindowModified());
            EXPECT_TRUE(chooser.asked.empty());
            break;
    }
}

// Plus opens a chooser in steps 1 and 4, and step 4 alone accepts files as well as folders. Steps
// 5 and 9 list given choices to tick, so plus leaves them unchanged and the window unmodified.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleEditorSteps,
    ::testing::Values(StepCase{"step 1 folders", 1, "MATCHING FOLDERS", "Add folders that you want",
                               StepCase::FolderChooser, "ADD FOLDERS", false},
                      StepCase{"step 2 file name", 2, "TEXT MATCHING IN FILENAME", "Only files whose name",
                               StepCase::NewTextRow, "TEXT IN FILENAME", false},
                      StepCase{"step 3 extensions", 3, "MATCHING EXTENSIONS", "Only files whose extension",
                               StepCase::NewTextRow, "NEW EXTENSION", false},
                      StepCase{"step 4 excluded paths", 4, "EXCLUDED PATHS", "Files that appear inside",
                               StepCase::FolderChooser, "EXCLUDE", true},
                      StepCase{"step 5 file types", 5, "FILE TYPES", "Only files of the selected",
                               StepCase::Nothing, "", false},
                      StepCase{"step 6 tags", 6, "MATCHING TAGS", "Only files that are tagged",
                               StepCase::NewTextRow, "NEW TEXT IN TAG", false},
                      StepCase{"step 7 link text", 7, "MATCHING URL TEXT", "Add text to match",
                               StepCase::NewTextRow, "URL TEXT", false},
                      StepCase{"step 8 excluded link text", 8, "EXCLUDED URL TEXT", "Add text to exclude",
                               StepCase::NewTextRow, "EXCLUDED TEXT", false},
                      StepCase{"step 9 source applications", 9, "MATCHING SOURCE APPLICATIONS",
                               "No source applications", StepCase::Nothing, "", false}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The editor opens on the screen, its top left and title bar inside the available area.
TEST_F(RuleEditor, OpensInsideTheScreen) {
    open();
    const QScreen* screen = editor->screen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    EXPECT_TRUE(area.contains(editor->geometry().topLeft()))
        << editor->geometry().x() << "," << editor->geometry().y();
    // geometry() leaves out the window frame, so a top edge at the very start of the area would
    // put the title bar off the screen. At least half the allowance must be left above it.
    EXPECT_GE(editor->geometry().top(), area.top() + ScreenFit::kTitleBarAllowance / 2);
    // The height is capped at the available area less the title bar, but a small screen cannot
    // push it below the smallest size the content needs; the larger of the two is the limit.
    EXPECT_LE(editor->height(),
              std::max(area.height() - ScreenFit::kTitleBarAllowance, editor->minimumSizeHint().height()));
}

TEST_F(RuleEditor, FileTypesListEveryKindWithTheFiltersChoiceChecked) {
    Filter* filter = open();
    editor->showStep(5);
    const QStringList kinds = rowTexts();
    ASSERT_FALSE(kinds.isEmpty());
    QAbstractItemModel* rows = table()->model();
    EXPECT_EQ(rows->data(rows->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Goes through the table's model, as a click on the check box does, so the change takes the
    // same path into the scratch copy.
    ASSERT_TRUE(rows->setData(rows->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(rows->data(rows->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(editor->isWindowModified());
    EXPECT_EQ(rules()->filter()->dataTypes().size(), 1u);
    EXPECT_TRUE(filter->dataTypes().empty());  // only the scratch copy changed
}

// --- scopes ----------------------------------------------------------------------------------------

TEST_F(RuleEditor, TurningOffTheOnlyCheckedScopeTurnsItBackOn) {
    open();
    checkBox("includeLinksCheckbox")->click();  // links off: only files left
    ASSERT_FALSE(checkBox("includeLinksCheckbox")->isChecked());
    // Taken after the click on links, which is an edit of its own. The comparison below then
    // speaks for the refused click alone.
    const bool pendingBefore = editor->isWindowModified();
    checkBox("includeFilesCheckbox")->click();
    EXPECT_TRUE(checkBox("includeFilesCheckbox")->isChecked());
    EXPECT_TRUE(rules()->filter()->includesFiles());
    EXPECT_EQ(editor->isWindowModified(), pendingBefore);
}

TEST_F(RuleEditor, FilesOffWhileAFilesStepShowsJumpsToStepSevenAndDisablesStepsOneToSix) {
    open();
    editor->showStep(3);
    checkBox("includeFilesCheckbox")->click();
    // Step 3 belongs to files and cannot stay current once files are off, so the window moves to
    // the first links step. Leaving it there would show rules that no longer apply.
    EXPECT_EQ(steps()->current().number, 7);
    EXPECT_FALSE(rules()->filter()->includesFiles());
    for (int step = 1; step <= 6; ++step)
        EXPECT_FALSE(steps()->button(step)->isEnabled()) << step;
    for (int step = 7; step <= 9; ++step)
        EXPECT_TRUE(steps()->button(step)->isEnabled()) << step;

    // Files must come back on before links go off, because switching off the last checked scope is
    // undone. The window stands on step 7 at this point, so it now has to jump back to step 1.
    checkBox("includeFilesCheckbox")->click();
    checkBox("includeLinksCheckbox")->click();
    EXPECT_EQ(steps()->current().number, 1);
    for (int step = 7; step <= 9; ++step)
        EXPECT_FALSE(steps()->button(step)->isEnabled()) << step;
}

// --- step 1 caution ---------------------------------------------------------------------------------

struct CautionCase {
    std::string name;
    QString rule;
    QString watched;
    bool caution;
};

class RuleEditorCaution : public RuleEditor, public ::testing::WithParamInterface<CautionCase> {};

TEST_P(RuleEditorCaution, StepOneFolderShowsCautionOnlyWhenNothingWatchedLiesInside) {
    const CautionCase& c = GetParam();
    // The watched folder and the filter are saved before the window opens, because the window
    // reads them in a context of its own and would not see unsaved rows.
    model->insertSettingType(IndexSettingsTypeWatchedFolder, c.watched, ui);
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), QString(), ui);
    filter->addAttributes(model->insertFilterAttributesOfType(FilterAttribute::IncludedFolder, {c.rule}, ui));
    saveUI();
    editor->showWindow();
    editor->editFilter(filter);
    ASSERT_EQ(rowTexts(), QStringList{c.rule});
    const QString tip = rules()->cautionToolTipForRow(0);
    EXPECT_EQ(!tip.isEmpty(), c.caution) << tip.toStdString();
    if (c.caution) {
        // The reason is filled in at the end of the text, so just the start is compared.
        EXPECT_TRUE(tip.startsWith(StringTable::text("FILTER FOLDER IS NOT TRACKED. REASON: %@").left(20)));
    }
}

// An overlap in either direction is enough to avoid the caution: ~/Work with ~/Work/Client watched
// inside it, or the other way round. ~/Other and ~/Work share nothing, so that row warns.
INSTANTIATE_TEST_SUITE_P(Table, RuleEditorCaution,
                         ::testing::Values(CautionCase{"watched folder inside the filter folder", "~/Work",
                                                       "~/Work/Client", false},
                                           CautionCase{"filter folder inside a watched folder",
                                                       "~/Work/Client", "~/Work", false},
                                           CautionCase{"unrelated folder", "~/Other", "~/Work", true}),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(RuleEditor, TheCloudFolderRowGetsTheCloudCellInStepsOneAndFour) {
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), QString(), ui);
    filter->addAttributes(model->insertFilterAttributesOfType(
        FilterAttribute::IncludedFolder, {QString(RuleListModel::kCloudFolderPath)}, ui));
    filter->addAttributes(model->insertFilterAttributesOfType(
        FilterAttribute::ExcludedFolder, {QString(RuleListModel::kCloudFolderPath)}, ui));
    saveUI();
    editor->editFilter(filter);
    EXPECT_TRUE(showsCloudCell(0));
    // No watched folder was added, which for an ordinary folder would mean a caution. The cloud
    // folder's row is exempt from it.
    EXPECT_TRUE(rules()->cautionToolTipForRow(0).isEmpty());
    editor->showStep(4);
    EXPECT_TRUE(showsCloudCell(0));
}

// --- folder cells: the kit's path control, painted, with its menu --------------------------------------

QStringList menuTitles(QMenu* menu) {
    QStringList titles;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            titles.append(action->text());
    }
    return titles;
}

// Gives the first action with this text, or null. The tests trigger the result directly, so a
// missing entry stops the run instead of passing quietly.
QAction* menuAction(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

struct PathMenuCase {
    std::string name;
    int step;
    qint32 type;
    QString watched;  // a watched folder; the rule row is ~/Work/Client
    bool caution;
    bool chooserTakesFiles;
};

class RuleEditorPathMenu : public RuleEditor, public ::testing::WithParamInterface<PathMenuCase> {
  protected:
    // Adds two folder rows of the case's type, of which ~/Work/Client exists on disk. The window
    // gets a fixed size before it is shown, so the cell rectangles used for clicks do not depend
    // on the screen.
    Filter* openWithFolderRows() {
        const PathMenuCase& c = GetParam();
        makeFolder(QStringLiteral("Work/Client"));
        model->insertSettingType(IndexSettingsTypeWatchedFolder, c.watched, ui);
        Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), QString(), ui);
        filter->addAttributes(model->insertFilterAttributesOfType(
            c.type, {QStringLiteral("~/Alpha"), QStringLiteral("~/Work/Client")}, ui));
        saveUI();
        editor->resize(640, 480);
        editor->showWindow();
        editor->editFilter(filter);
        editor->showStep(c.step);
        EXPECT_TRUE(test::drainMainQueue());
        return filter;
    }
    // An ASSERT here ends this helper and not the test. The callers check pathMenu() afterwards,
    // which catches a press that never happened.
    void pressMenuArrow(int row) {
        const QRect arrow = table()->pathMenuArrowRect(row);
        ASSERT_FALSE(arrow.isEmpty());
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, arrow.center());
    }
};

TEST_P(RuleEditorPathMenu, ThePressedRowsMenuListsItsFoldersAndPickingOneChangesTheRow) {
    const PathMenuCase& c = GetParam();
    Filter* filter = openWithFolderRows();
    ASSERT_EQ(rowTexts(), (QStringList{"~/Alpha", "~/Work/Client"}));
    EXPECT_EQ(!rules()->cautionToolTipForRow(1).isEmpty(), c.caution);
    // The caution image takes the right end of the cell; the arrow sits just before it.
    const QRect cell = table()->visualRect(table()->model()->index(1, 0));
    // With a caution the arrow ends more than the image's width before the cell's right edge;
    // without one it moves into that space. One comparison therefore covers both layouts.
    EXPECT_EQ(table()->pathMenuArrowRect(1).right() < cell.right() - QBPathTableCellView::kCautionSize,
              c.caution);
    pressMenuArrow(1);
    QMenu* menu = pathMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    const QStringList titles = menuTitles(menu);
    ASSERT_GE(titles.size(), 4);
    // The folders run from the row's own folder up to the root: for ~/Work/Client that is Client,
    // Work, the home folder's name, then its parents down to "/" at the end. Choose stands before
    // them all.
    EXPECT_EQ(titles.mid(0, 4), (QStringList{StringTable::text("Choose\u2026"), "Client", "Work",
                                             QFileInfo(home.path()).fileName()}));
    EXPECT_EQ(titles.last(), QStringLiteral("/"));
    // The menu acts on the row whose path opened it.
    const QModelIndexList selected = table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 1);
    // Opening the menu and selecting the row are not edits; the window becomes modified when an
    // entry is picked.
    EXPECT_FALSE(editor->isWindowModified());

    menuAction(menu, QStringLiteral("Work"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return rowTexts().contains(QStringLiteral("~/Work")); }));
    EXPECT_EQ(rowTexts(), (QStringList{"~/Alpha", "~/Work"}));
    EXPECT_TRUE(editor->isWindowModified());
    // Qt replaces [*] in a title by its mark for unsaved changes, and it warns when a window is
    // modified without it.
    EXPECT_TRUE(editor->windowTitle().contains(QStringLiteral("[*]")));
    editor->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
    // Read from the filter's own context after Apply, so this proves that the pick was saved with
    // the right rule type and not just drawn in the table.
    EXPECT_EQ(storedValues(filter, c.type), (QStringList{"~/Alpha", "~/Work"}));
}

TEST_P(RuleEditorPathMenu, ChooseAsksForFoldersOrAlsoFilesAndTakesTheAnswer) {
    const PathMenuCase& c = GetParam();
    openWithFolderRows();
    chooser.answer = {makeFolder(QStringLiteral("Beta"))};
    pressMenuArrow(0);
    ASSERT_NE(pathMenu(), nullptr);
    menuAction(pathMenu(), StringTable::text("Choose\u2026"))->trigger();
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked.back().canChooseFiles, c.chooserTakesFiles);
    // The chooser starts in the folder of the pressed row, ~/Alpha, with the tilde expanded,
    // because a file dialog needs the real path.
    EXPECT_EQ(chooser.asked.back().directory, home.filePath(QStringLiteral("Alpha")));
    ASSERT_TRUE(waitUntil([&] { return rowTexts().contains(QStringLiteral("~/Beta")); }));
    // The answer takes the place of ~/Alpha. Were it added instead, there would be three rows.
    EXPECT_EQ(rowTexts(), (QStringList{"~/Beta", "~/Work/Client"}));
    EXPECT_TRUE(editor->isWindowModified());
}

TEST_P(RuleEditorPathMenu, AClickOnThePathItselfSelectsTheRowWithoutAMenu) {
    openWithFolderRows();
    const QRect cell = table()->visualRect(table()->model()->index(1, 0));
    // The point lies near the left end of the cell, over the path, well away from the arrow at the
    // right end.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 40, cell.center().y()));
    EXPECT_EQ(pathMenu(), nullptr);
    const QModelIndexList selected = table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 1);
    EXPECT_FALSE(editor->isWindowModified());
}

TEST_P(RuleEditorPathMenu, TheCautionImageTellsWhyAndThePathShowsWhole) {
    const PathMenuCase& c = GetParam();
    openWithFolderRows();
    QWidget* viewport = table()->viewport();
    const QRect cell = table()->visualRect(table()->model()->index(1, 0));
    // The help event is sent straight to the viewport, with the point in local and global
    // coordinates, so no hover delay has to pass. An empty string means that no tip was shown.
    const auto tipAt = [&](const QPoint& at) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(QPoint(cell.left() + 60, cell.center().y())),
              home.filePath(QStringLiteral("Work/Client")));
    // Going left from the right edge by the inset and half the image's size gives the middle of
    // the caution image. Without a caution the same point belongs to the path and shows the path's
    // tip.
    const QString atCaution = tipAt(
        QPoint(cell.right() - QBPathTableCellView::kCautionInset - QBPathTableCellView::kCautionSize / 2,
               cell.center().y()));
    if (c.caution)
        EXPECT_EQ(atCaution, rules()->cautionToolTipForRow(1));
    else
        EXPECT_EQ(atCaution, home.filePath(QStringLiteral("Work/Client")));
    QToolTip::hideText();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RuleEditorPathMenu,
    ::testing::Values(
        PathMenuCase{"included folder tracked", 1, FilterAttribute::IncludedFolder, "~/Work", false, false},
        PathMenuCase{"included folder with caution", 1, FilterAttribute::IncludedFolder, "~/Elsewhere", true,
                     false},
        PathMenuCase{"excluded path", 4, FilterAttribute::ExcludedFolder, "~/Elsewhere", false, true}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The cloud folder's row carries a button that reveals the cloud folder in a chooser; without the
// real ~/Library it does nothing.
struct CloudButtonCase {
    std::string name;
    QStringList folders;  // made under the home first
    // False when ~/Library does not exist, in which case the click must have no effect at all.
    bool chooserAsked;
};

class RuleEditorCloudButton : public RuleEditor, public ::testing::WithParamInterface<CloudButtonCase> {};

TEST_P(RuleEditorCloudButton, RevealsTheCloudFolderOnlyWhereTheLibraryExists) {
    const CloudButtonCase& c = GetParam();
    for (const QString& folder : c.folders)
        makeFolder(folder);
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), QString(), ui);
    filter->addAttributes(model->insertFilterAttributesOfType(
        FilterAttribute::IncludedFolder, {QString(RuleListModel::kCloudFolderPath)}, ui));
    saveUI();
    editor->resize(640, 480);
    editor->showWindow();
    editor->editFilter(filter);
    ASSERT_TRUE(test::drainMainQueue());
    ASSERT_TRUE(showsCloudCell(0));
    // The cloud row has its button in place of the path menu, so the arrow's rectangle is empty
    // while the button's is not.
    EXPECT_TRUE(table()->pathMenuArrowRect(0).isEmpty());
    const QRect button = table()->cloudButtonRect(0);
    ASSERT_FALSE(button.isEmpty());
    chooser.answer = {home.filePath(QStringLiteral("Library/Mobile Documents"))};
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(pathMenu(), nullptr);
    ASSERT_EQ(chooser.asked.size(), c.chooserAsked ? 1u : 0u);
    if (!c.chooserAsked) {
        EXPECT_FALSE(editor->isWindowModified());
        EXPECT_EQ(rowTexts().size(), 1);
        return;
    }
    const FolderChooser::Options& asked = chooser.asked.back();
    EXPECT_EQ(asked.directory, home.filePath(QStringLiteral("Library")));
    EXPECT_EQ(asked.prompt, StringTable::text("Select \"Mobile Documents\" folder"));
    // The filter function is called below, and calling an empty std::function throws, so its
    // presence is asserted first.
    ASSERT_TRUE(asked.shouldEnable);
    EXPECT_TRUE(asked.shouldEnable(home.filePath(QStringLiteral("Library/Mobile Documents"))));
    EXPECT_FALSE(asked.shouldEnable(home.filePath(QStringLiteral("Library/Caches"))));
    EXPECT_TRUE(editor->isWindowModified());
    // The chosen folder becomes a second row; the cloud row that was clicked stays as it is.
    EXPECT_EQ(rowTexts().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RuleEditorCloudButton,
    ::testing::Values(CloudButtonCase{"no library folder", {}, false},
                      CloudButtonCase{"library with the cloud folder", {"Library/Mobile Documents"}, true}),
    [](const auto& info) { return test::caseName(info.param.name); });

// A chooser still open when the window goes on to another filter (the main window's "Edit Filter..."):
// its answer adds no row to the filter edited by then.
class RuleEditorChooserOutlived : public RuleEditor, public ::testing::WithParamInterface<bool> {};

TEST_P(RuleEditorChooserOutlived, TheAnswerAddsNoRowToTheNextFilter) {
    const bool cloudButton = GetParam();
    makeFolder(QStringLiteral("Library/Mobile Documents"));
    // The first filter needs the cloud folder's row, or there would be no button to click in the
    // cloud case. The second has no rules, so a row found at the end can come just from the late
    // answer.
    Filter* first = model->insertFilterWithTitle(QStringLiteral("First"), QString(), ui);
    first->addAttributes(model->insertFilterAttributesOfType(FilterAttribute::IncludedFolder,
                                                             {QString(RuleListModel::kCloudFolderPath)}, ui));
    Filter* second = model->insertFilterWithTitle(QStringLiteral("Second"), QString(), ui);
    saveUI();
    editor->resize(640, 480);
    editor->showWindow();
    editor->editFilter(first);
    ASSERT_TRUE(test::drainMainQueue());
    // The chooser now records the question without answering it, which leaves room to change the
    // filter before answerHeld delivers the folder.
    chooser.holdAnswers = true;
    if (cloudButton)
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->cloudButtonRect(0).center());
    else
        editor->addRule();
    ASSERT_EQ(chooser.asked.size(), 1u);

    editor->editFilter(second);
    chooser.answerHeld({makeFolder(QStringLiteral("Chosen"))});
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_TRUE(rowTexts().isEmpty());
    EXPECT_FALSE(editor->isWindowModified());
}

INSTANTIATE_TEST_SUITE_P(Table, RuleEditorChooserOutlived, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "cloud_button" : "plus_button");
                         });

// --- drops ------------------------------------------------------------------------------------------

struct DropCase {
    std::string name;
    int step;
    enum Kind { Folder, File, Remote } kind;
    bool taken;
};

class RuleEditorDrops : public RuleEditor, public ::testing::WithParamInterface<DropCase> {};

TEST_P(RuleEditorDrops, DropsAddRowsOfTheCurrentTypeOrAreRefused) {
    const DropCase& c = GetParam();
    open();
    editor->showStep(c.step);
    const QStringList before = rowTexts();
    QUrl url;
    switch (c.kind) {
        case DropCase::Folder:
            url = QUrl::fromLocalFile(makeFolder(QStringLiteral("Dropped")));
            break;
        case DropCase::File:
            url = QUrl::fromLocalFile(makeFile(QStringLiteral("notes.txt")));
            break;
        case DropCase::Remote:
            url = QUrl(QStringLiteral("https://example.invalid/a.txt"));
            break;
    }
    // The question asked while dragging and the drop itself must agree. Otherwise the pointer
    // would promise a drop that is then refused, or the reverse.
    EXPECT_EQ(rules()->canTakeDrop({url}), c.taken);
    EXPECT_EQ(rules()->takeDrop({url}), c.taken);
    if (c.taken) {
        EXPECT_EQ(rowTexts(),
                  before + QStringList{stringByAbbreviatingWithTildeInPathWithRealHome(url.toLocalFile())});
        EXPECT_TRUE(editor->isWindowModified());
    } else {
        EXPECT_EQ(rowTexts(), before);
        EXPECT_FALSE(editor->isWindowModified());
    }
    // Nothing hidden was added behind the list either.
    size_t kept = 0;
    // Deleted rules can still be listed by the filter until it is saved, so they are skipped. Of
    // the live ones there must be one after an accepted drop and none after a refused one.
    for (FilterAttribute* rule : rules()->filter()->attributes())
        kept += rule->isDeleted() ? 0 : 1;
    EXPECT_EQ(kept, c.taken ? 1u : 0u);
}

// Step 1 takes folders, step 4 takes folders and files, and the text steps 2 and 7 take a file's
// path as their text. The tick lists in steps 5 and 9 refuse drops, and a remote address is
// refused even in step 4, which accepts local files.
INSTANTIATE_TEST_SUITE_P(Table, RuleEditorDrops,
                         ::testing::Values(DropCase{"step 1 folder", 1, DropCase::Folder, true},
                                           DropCase{"step 1 plain file refused", 1, DropCase::File, false},
                                           DropCase{"step 4 file excluded", 4, DropCase::File, true},
                                           DropCase{"step 4 folder excluded", 4, DropCase::Folder, true},
                                           DropCase{"step 2 file as text", 2, DropCase::File, true},
                                           DropCase{"step 7 file as text", 7, DropCase::File, true},
                                           DropCase{"step 5 refused", 5, DropCase::Folder, false},
                                           DropCase{"step 9 refused", 9, DropCase::File, false},
                                           DropCase{"remote address refused", 4, DropCase::Remote, false}),
                         [](const auto& info) { return test::caseName(info.param.name); });

// --- the drop test ----------------------------------------------------------------------------------

struct DropTestCase {
    std::string name;
    QString title;
    QString fileName;
    bool watched;
    bool passes;
    // Whether the answer has a second part about the global rules. It is expected when the file's
    // folder is not watched, whether or not the filter itself lets the file pass.
    bool globalPart;
};

class RuleEditorDropTest : public RuleEditor, public ::testing::WithParamInterface<DropTestCase> {};

TEST_P(RuleEditorDropTest, TextsAndColours) {
    const DropTestCase& c = GetParam();
    const QString folder = makeFolder(QStringLiteral("Docs"));
    if (c.watched) {
        model->insertSettingType(IndexSettingsTypeWatchedFolder,
                                 stringByAbbreviatingWithTildeInPathWithRealHome(folder), ui);
    }
    Filter* filter = model->insertFilterWithTitle(c.title, QString(), ui);
    filter->addAttributes(model->insertFilterAttributesOfType(FilterAttribute::Extension, {"txt"}, ui));
    saveUI();
    editor->editFilter(filter);
    const QUrl url = QUrl::fromLocalFile(makeFile(QStringLiteral("Docs/") + c.fileName));
    const QBIndexSettings globalRules = model->indexSettingsObjectFromMOC(ui);
    // Asks the function directly first, with the global rules read from the same context. The
    // window's answer is then compared with this result, so both must use the same rules.
    const auto result = FilterDropTest::resultFor(*filter, &globalRules, url);
    const QString first = c.passes ? StringTable::text("THE FILE WILL PASS FILTER %@")
                                   : StringTable::text("THE FILE WON'T PASS FILTER %@");
    EXPECT_EQ(result.firstLine, StringTable::format(first, {c.title}));
    EXPECT_EQ(result.firstColor, c.passes ? QColor::fromRgbF(0, 0.5, 0, 1) : QColor(Qt::red));
    EXPECT_EQ(!result.secondPart.isEmpty(), c.globalPart);
    // Outside texts never become markup.
    EXPECT_TRUE(result.html.contains(c.title.toHtmlEscaped())) << result.html.toStdString();
    EXPECT_FALSE(result.html.contains(QStringLiteral("<b>x</b>")));

    // The window tells the same, under its drop view, for the filter and the rules it edits.
    editor->testDroppedFile(url);
    auto* popup = editor->findChild<QWidget*>(QStringLiteral("dropTestPopup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    auto* label = popup->findChild<QLabel*>(QStringLiteral("dropTestText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_EQ(label->text(), result.html);
}

// The rule wants the extension txt, so a.txt passes and b.pdf fails. Crossing that with a watched
// and an unwatched folder gives the first four rows; the last one tests a title that looks like
// markup.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleEditorDropTest,
    ::testing::Values(DropTestCase{"passes and tracked", "Texts", "a.txt", true, true, false},
                      DropTestCase{"passes but not tracked", "Texts", "a.txt", false, true, true},
                      DropTestCase{"fails and not tracked", "Texts", "b.pdf", false, false, true},
                      DropTestCase{"fails but tracked", "Texts", "b.pdf", true, false, false},
                      DropTestCase{"markup title shown literally", "<b>x</b>", "a.txt", true, true, false}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The answer goes on the next click or key, and that click or key still does what it was for: a click
// on Apply applies and closes the window; Ctrl+W closes it.
TEST_F(RuleEditor, TheDropTestAnswerGoesOnTheNextClickOrKeyWhichStillActs) {
    // Both rounds use the same window, so the second one also shows that it can be opened again
    // after Apply has closed it.
    for (const bool withKey : {false, true}) {
        open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        editor->testDroppedFile(QUrl::fromLocalFile(makeFile(QStringLiteral("Docs/a.txt"))));
        // A QPointer turns null when its widget is destroyed, and that is what the wait below
        // looks for. A plain pointer would dangle there.
        QPointer<QWidget> popup = editor->findChild<QWidget*>(QStringLiteral("dropTestPopup"));
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }));
        // The key and the click go to the table and the button, not to the popup, since the answer
        // must not swallow input meant for the window.
        if (withKey)
            QTest::keyClick(table(), Qt::Key_W, Qt::ControlModifier);
        else
            QTest::mouseClick(button("applyButton"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !popup; })) << withKey;
        EXPECT_TRUE(waitUntil([&] { return !editor->isVisible(); })) << withKey;
    }
}

// --- apply ------------------------------------------------------------------------------------------

TEST_F(RuleEditor, ApplyingAnExistingFilterSavesPostsWithoutUserInfoThenRefreshesAndCloses) {
    Filter* filter = open();
    test::PostRecorder reloads{QString(ZMDataModel::kReloadFiltersSidebarNotification)};
    test::PostRecorder refreshes{QString(ZMDataModel::kItemsListShouldRefreshNotification)};
    editor->showStep(3);
    editor->addRule();
    editor->applyChanges();
    // The refresh is posted after the save and the reload, so once it has come the number of
    // reloads can be checked without another wait.
    ASSERT_TRUE(waitUntil([&] { return !refreshes.posts.empty(); }));
    ASSERT_EQ(reloads.posts.size(), 1u);
    EXPECT_EQ(reloads.posts[0].object, editor.get());
    // An existing filter needs no selecting in the sidebar, so nothing is passed along. A new
    // filter sends its ID here instead.
    EXPECT_TRUE(reloads.posts[0].userInfo.isEmpty());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(editor->isWindowModified());
    EXPECT_EQ(storedValues(filter, FilterAttribute::Extension),
              QStringList{StringTable::text("NEW EXTENSION")});
    EXPECT_GE(restores, 1);
}

TEST_F(RuleEditor, ApplyingANewFilterPostsAnIDThatResolvesInTheUIContextThenRefreshes) {
    test::PostRecorder reloads{QString(ZMDataModel::kReloadFiltersSidebarNotification)};
    test::PostRecorder refreshes{QString(ZMDataModel::kItemsListShouldRefreshNotification)};
    const int before = filterCountInUI();
    editor->showWindow();
    editor->startWithAddingFilter();
    ASSERT_NE(nameEditor(), nullptr);
    nameEditor()->nameTextfield()->setText(QStringLiteral("Fresh"));
    nameEditor()->nextButtonPressed();
    // Confirming the name puts the new filter into the scratch context. From here it can be
    // edited, but the store does not know it yet.
    ASSERT_TRUE(waitUntil([&] { return rules()->filter() != nullptr; }));
    EXPECT_TRUE(editor->isWindowModified());
    EXPECT_TRUE(editor->isWindowModified());
    EXPECT_EQ(filterCountInUI(), before);  // not in the store until applied
    // Clears what naming may have posted, so that the single reload expected below belongs to
    // Apply.
    reloads.posts.clear();
    editor->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return !refreshes.posts.empty(); }));
    ASSERT_EQ(reloads.posts.size(), 1u);
    const QVariant id = reloads.posts[0].userInfo.value(QString(FilterApply::kSelectFilterIDKey));
    ASSERT_TRUE(id.canConvert<platform::ManagedObjectID>());
    // A temporary ID would mean nothing outside the scratch context. Looking the object up in the
    // UI context proves that the ID was taken after the save had made it permanent.
    auto* resolved = dynamic_cast<Filter*>(ui->existingObjectWithID(id.value<platform::ManagedObjectID>()));
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->title(), QStringLiteral("Fresh"));
    EXPECT_EQ(filterCountInUI(), before + 1);
}

// Keeping the window, its mark and the edits after a failed save, and saving once however often apply
// or close is asked meanwhile, are the editor's rule (ScratchContextEditorTest); here, what this window
// tells.
TEST_F(RuleEditor, AFailedSaveShowsTheStoresMessageAndKeepsTheRows) {
    open();
    const platform::ManagedObjectContext* root = model->masterContext().get();
    model->setSaveInterceptorForTesting(
        [root](const platform::ManagedObjectContext* context) -> std::optional<platform::Error> {
            // Just the save of the root context fails, which is the last stage on the way to disk.
            // The saves of the child contexts before it succeed, so the error has to travel back
            // to the window from the far end.
            if (context == root)
                return platform::Error(QStringLiteral("Test"), 4, QStringLiteral("The disk is full."));
            return std::nullopt;
        });
    editor->showStep(2);
    editor->addRule();
    editor->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return !alerts.texts.isEmpty(); }));
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("The disk is full.")});
    // The added row is still there after the failure, so the person can free some space and apply
    // again.
    EXPECT_EQ(rowTexts(), QStringList{StringTable::text("TEXT IN FILENAME")});
    EXPECT_TRUE(editor->isVisible());
}

// A rule changed in its cell and left there is saved by closing the window, never lost with it.
TEST_F(RuleEditor, ARuleChangedInItsCellIsSavedByClosing) {
    Filter* filter = open();
    filter->addAttributes(
        model->insertFilterAttributesOfType(FilterAttribute::TextInFileName, {"draft"}, ui));
    saveUI();
    // The rule was added to the saved filter behind the window's back, so the filter is opened
    // again to bring it into the copy.
    editor->editFilter(filter);
    editor->showStep(2);
    ASSERT_EQ(rowTexts(), QStringList{QStringLiteral("draft")});
    table()->setCurrentIndex(table()->model()->index(0, 0));
    table()->edit(table()->currentIndex());
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        field = table()->findChild<QLineEdit*>();
        return field && field->isVisible();
    }));
    // Setting the text sends no Return and moves no focus, so the cell is still open and the rule
    // unchanged. That explains why the window is not yet modified on the next line, and why
    // closing has to commit the cell first.
    field->setText(QStringLiteral("final"));
    EXPECT_FALSE(editor->isWindowModified());
    editor->close();
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
    EXPECT_EQ(storedValues(filter, FilterAttribute::TextInFileName), QStringList{QStringLiteral("final")});
}

class RuleEditorOpenCellEditor : public RuleEditor, public ::testing::WithParamInterface<bool> {};

TEST_P(RuleEditorOpenCellEditor, ARuleTypedInAnOpenCellEditorIsSaved) {
    const bool byClosing = GetParam();
    Filter* filter = open();
    editor->showStep(3);
    editor->addRule();
    // The new row starts in edit mode with its text selected.
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        field = table()->findChild<QLineEdit*>();
        return field && field->isVisible();
    }));
    EXPECT_EQ(field->selectedText(), StringTable::text("NEW EXTENSION"));
    field->setText(QStringLiteral("md"));
    // The key goes straight to the Apply button while the cell keeps the focus, so the text is not
    // committed by a change of focus. Apply itself has to take over what the open cell holds.
    if (byClosing)
        editor->close();
    else
        QTest::keyClick(button("applyButton"), Qt::Key_Space);  // Apply from the keyboard
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
    EXPECT_EQ(storedValues(filter, FilterAttribute::Extension), QStringList{QStringLiteral("md")});
}

INSTANTIATE_TEST_SUITE_P(Table, RuleEditorOpenCellEditor, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "closing" : "apply_by_key");
                         });

TEST_F(RuleEditor, BackspaceRemovesTheSelectedRowOnlyWhenNoCellIsEdited) {
    open();
    editor->showStep(2);
    editor->addRule();
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = table()->findChild<QLineEdit*>()) != nullptr; }));
    // With the field open, Backspace edits the text. If the table took the key as well, the row
    // would vanish while being typed in.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(rowTexts().size(), 1);
    // The cell has to be closed and the table given the focus before Delete can mean the row.
    // Until then the key would belong to the field.
    table()->closePersistentEditor(table()->currentIndex());
    table()->setFocus();
    QApplication::setActiveWindow(editor.get());
    QTest::keyClick(table(), Qt::Key_Escape);
    table()->selectRow(0);
    QTest::keyClick(table(), Qt::Key_Delete);
    EXPECT_TRUE(rowTexts().isEmpty());
}

// --- reset ------------------------------------------------------------------------------------------

TEST_F(RuleEditor, ResetOnASavedFilterDropsUnappliedEdits) {
    Filter* filter = open();
    filter->addAttributes(model->insertFilterAttributesOfType(FilterAttribute::TextInFileName, {"kept"}, ui));
    saveUI();
    editor->editFilter(filter);
    editor->showStep(2);
    editor->addRule();
    // Asserted so that the reset has something to drop: "kept" came from the store and the second
    // row was just added.
    ASSERT_EQ(rowTexts().size(), 2);
    editor->resetSettings();
    EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(editor->isWindowModified());
}

TEST_F(RuleEditor, ResetOnANewFilterBlanksItsSettings) {
    editor->showWindow();
    editor->startWithAddingFilter();
    nameEditor()->nextButtonPressed();
    ASSERT_TRUE(waitUntil([&] { return rules()->filter() != nullptr; }));
    editor->showStep(3);
    editor->addRule();
    checkBox("flaggedButton")->click();
    editor->resetSettings();
    EXPECT_TRUE(rowTexts().isEmpty());
    EXPECT_FALSE(rules()->filter()->flaggedValue());
    EXPECT_FALSE(editor->isWindowModified());
    // A temporary ID shows that the reset blanked the new filter in place without saving it. A
    // permanent one would mean that a cancelled filter could stay behind in the store.
    EXPECT_TRUE(rules()->filter()->ManagedObject::objectID().isTemporaryID());
}

// --- adding -----------------------------------------------------------------------------------------

enum class SheetEnd { Cancel, Escape, CloseButton };

class RuleEditorAddingCancelled : public RuleEditor, public ::testing::WithParamInterface<SheetEnd> {};

TEST_P(RuleEditorAddingCancelled, CreatesNothingAndClosesTheEditor) {
    const int before = filterCountInUI();
    editor->showWindow();
    editor->startWithAddingFilter();
    // Held by a QPointer because ending the sheet may delete it.
    QPointer<QDialog> sheet = nameSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), StringTable::text("Add Filter"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* namer = nameEditor();
    switch (GetParam()) {
        case SheetEnd::Cancel:
            namer->cancelButton()->click();
            break;
        case SheetEnd::Escape:
            // The sheet is made active so that Escape arrives in the name field as it would for a
            // person typing there.
            QApplication::setActiveWindow(sheet);
            namer->nameTextfield()->setFocus();
            QTest::keyClick(namer->nameTextfield(), Qt::Key_Escape);
            break;
        case SheetEnd::CloseButton:
            sheet->close();
            break;
    }
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_EQ(rules()->filter(), nullptr);
    EXPECT_EQ(filterCountInUI(), before);
    // A cancelled add must leave the scratch context without changes, or the next save would bring
    // an unnamed filter with it.
    EXPECT_FALSE(rules()->context()->hasChanges());
}

INSTANTIATE_TEST_SUITE_P(Table, RuleEditorAddingCancelled,
                         ::testing::Values(SheetEnd::Cancel, SheetEnd::Escape, SheetEnd::CloseButton),
                         [](const auto& info) {
                             switch (info.param) {
                                 case SheetEnd::Cancel:
                                     return std::string("cancel_button");
                                 case SheetEnd::Escape:
                                     return std::string("escape");
                                 case SheetEnd::CloseButton:
                                     return std::string("close_button");
                             }
                             // The cases above cover the whole enum. This line is reached for a
                             // value outside it and gives the function a result on every path.
                             return std::string("unknown");
                         });

TEST_F(RuleEditor, AddingWithAnEmojiRecordsOneUse) {
    int uses = 0;
    FilterIconPickerHost::setFactory([&uses](FilterIconPickerHostDelegate* delegate) {
        return std::make_unique<test::CountingPickerHost>(delegate, &uses);
    });
    editor->showWindow();
    editor->startWithAddingFilter();
    auto* namer = nameEditor();
    namer->filterEmojiPickerDidSelectEmoji(QStringLiteral("🍋"));
    // Picking an emoji is not a use yet, since another may still be chosen. The use is counted
    // once, when the name is confirmed.
    EXPECT_EQ(uses, 0);
    namer->nextButtonPressed();
    ASSERT_TRUE(waitUntil([&] { return rules()->filter() != nullptr; }));
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(rules()->filter()->iconDescriptor().value("value").toString(), QStringLiteral("🍋"));
    // The older icon name gets the fallback "c-flag", because an emoji cannot be written as a
    // built-in name.
    EXPECT_EQ(rules()->filter()->iconName(), QStringLiteral("c-flag"));
}

TEST_F(RuleEditor, AnImageStoreFailureKeepsTheSheetAndShowsTheStoresMessage) {
    // A file where the icon folder should be: the copy cannot be stored.
    const QString blocker = makeFile(QStringLiteral("blocked"));
    // The image itself is valid, so choosing it works and the tab changes. The failure comes at
    // Confirm, when the copy has to be written under a path that is a file.
    FilterIconAssetStore::setAssetDirectoryOverrideURL(QUrl::fromLocalFile(blocker));
    const int before = filterCountInUI();
    editor->showWindow();
    editor->startWithAddingFilter();
    auto* namer = nameEditor();
    namer->selectImageURL(QUrl::fromLocalFile(makeImage(QStringLiteral("pic.png"))), true);
    ASSERT_EQ(namer->currentTabIdentifier(), QStringLiteral("image"));
    namer->nextButtonPressed();
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_EQ(alerts.texts, QStringList{StringTable::text("Could not store filter icon image.")});
    // The sheet stays open after the failure, so the typed name is not lost and another icon can
    // be chosen.
    EXPECT_NE(nameSheet(), nullptr);
    EXPECT_TRUE(nameSheet()->isVisible());
    EXPECT_EQ(rules()->filter(), nullptr);
    EXPECT_EQ(filterCountInUI(), before);
}

// A second add started while the first one's apply is still on its way to the store: the first apply's
// end must neither close the editor nor drop the second filter, whether the second name is confirmed
// before or after it ends; each filter is made, and only their two images are copied.
class RuleEditorSecondAddWhileApplying : public RuleEditor, public ::testing::WithParamInterface<bool> {
  protected:
    // QDir returns the names in sorted order by default, which lets the test compare them with its
    // own sorted list.
    QStringList storedIcons() const {
        return QDir(home.filePath(QStringLiteral("icons"))).entryList(QDir::Files);
    }
    QStringList titlesInUI() {
        QStringList titles;
        for (Filter* filter : model->allFiltersSortedByPositionInMOC(ui))
            titles.append(filter->title());
        titles.sort();
        return titles;
    }
    // Leaves the sheet open and unconfirmed, so the caller decides when to confirm. An ASSERT that
    // fails here returns to the caller, which goes on.
    void addNamed(const QString& name, const QString& image) {
        editor->showWindow();
        editor->startWithAddingFilter();
        auto* namer = nameEditor();
        ASSERT_NE(namer, nullptr);
        namer->nameTextfield()->setText(name);
        namer->selectImageURL(QUrl::fromLocalFile(makeImage(image)), true);
    }
};

TEST_P(RuleEditorSecondAddWhileApplying, MakesBothFiltersAndCopiesOnlyTheirImages) {
    const bool confirmBeforeTheFirstApplyEnds = GetParam();
    const int before = filterCountInUI();
    addNamed(QStringLiteral("First"), QStringLiteral("first.png"));
    nameEditor()->nextButtonPressed();
    ASSERT_NE(rules()->filter(), nullptr);
    test::PostRecorder reloads{QString(ZMDataModel::kReloadFiltersSidebarNotification)};
    editor->applyChanges();
    // If the reload had already been posted, the first apply would be over and the overlap this
    // test is about would not take place.
    ASSERT_TRUE(reloads.posts.empty());  // the save is still on its way to the store

    // The main window's "Add Filter..." again, before the save has come back.
    addNamed(QStringLiteral("Second"), QStringLiteral("second.png"));
    // If the end of the first apply wrongly closed the second sheet, this QPointer would become
    // null and the later assertion would report it instead of using a dead editor.
    QPointer<QBFilterNameAndIconViewController> secondEditor = nameEditor();
    if (confirmBeforeTheFirstApplyEnds)
        secondEditor->nextButtonPressed();
    // One more filter means that the first save has arrived. Draining the queue afterwards lets
    // its closing steps run, so a wrong close of the window would show in the next check.
    ASSERT_TRUE(waitUntil([&] { return filterCountInUI() == before + 1; }));
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_TRUE(editor->isVisible());
    // When the name was not confirmed early, the second sheet must have outlived the first apply.
    // It is confirmed now, and both orders meet again at the checks below.
    if (!confirmBeforeTheFirstApplyEnds) {
        ASSERT_NE(nameSheet(), nullptr);
        EXPECT_TRUE(nameSheet()->isVisible());
        ASSERT_TRUE(secondEditor);
        secondEditor->nextButtonPressed();
    }
    ASSERT_NE(rules()->filter(), nullptr);
    EXPECT_EQ(rules()->filter()->title(), QStringLiteral("Second"));
    EXPECT_TRUE(editor->isWindowModified());
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QLatin1Char('|')).toStdString();

    editor->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
    EXPECT_EQ(filterCountInUI(), before + 2);
    EXPECT_TRUE(titlesInUI().contains(QStringLiteral("First")));
    EXPECT_TRUE(titlesInUI().contains(QStringLiteral("Second")));
    // Collects the stored name of each filter's image. Comparing it with the files on disk finds
    // both a file that no filter uses and a filter whose file is gone; the size then rules out
    // that both lists are empty.
    QStringList referenced;
    for (Filter* filter : model->allFiltersSortedByPositionInMOC(ui)) {
        if (filter->iconDescriptor().value(QStringLiteral("kind")).toString() == QLatin1String("image"))
            referenced.append(filter->iconDescriptor().value(QStringLiteral("value")).toString());
    }
    referenced.sort();
    EXPECT_EQ(storedIcons(), referenced);
    EXPECT_EQ(referenced.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, RuleEditorSecondAddWhileApplying, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "confirmed_before_the_first_apply_ends"
                                                           : "confirmed_after_the_first_apply_ends");
                         });

// --- no filter ----------------------------------------------------------------------------------------

TEST_F(RuleEditor, AFilterMissingAtOpeningLeavesNothingEditableAndApplySavesNothing) {
    Filter* filter = savedFilter(QStringLiteral("Gone"));
    // The ID is read before the deletion, while the object can still be asked for it.
    const platform::ManagedObjectID id = filter->ManagedObject::objectID();
    model->deleteFilter(filter, ui);
    saveUI();
    // A stale object of another context still names the deleted row.
    auto other = model->newMainChildContext();
    test::PostRecorder reloads{QString(ZMDataModel::kReloadFiltersSidebarNotification)};
    editor->showWindow();
    editor->editFilter(dynamic_cast<Filter*>(other->objectRegisteredForID(id)));
    EXPECT_EQ(rules()->filter(), nullptr);
    EXPECT_FALSE(button("plusButton")->isEnabled());
    EXPECT_FALSE(editor->findChild<QBDropFileView*>()->isEnabled());
    for (int step = 1; step <= 9; ++step)
        EXPECT_FALSE(steps()->button(step)->isEnabled());
    editor->addRule();
    EXPECT_FALSE(rules()->takeDrop({QUrl::fromLocalFile(makeFolder(QStringLiteral("D")))}));
    editor->applyChanges();
    // Nothing has to be saved, so the window closes during the call and no wait is needed. The
    // sidebar is still told once to reload, because it may be showing the filter that is gone.
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(reloads.posts.size(), 1u);
    EXPECT_FALSE(rules()->context()->hasChanges());
}

TEST_F(RuleEditor, AFilterDeletedWhileOpenLeavesNoOrphanRows) {
    Filter* filter = open();
    editor->showStep(2);
    editor->addRule();
    model->deleteFilter(filter, ui);
    saveUI();
    // The deletion comes from outside the window and reaches it through the queue. After that the
    // window has no filter, and the row added before has nothing left to belong to.
    ASSERT_TRUE(waitUntil([&] { return rules()->filter() == nullptr; }));
    EXPECT_FALSE(button("plusButton")->isEnabled());
    editor->addRule();
    editor->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
    ASSERT_TRUE(test::drainDataModel(*model));
    // Fetches the rules without going through a filter. A rule saved without its filter would be
    // invisible from the filters but is counted here.
    platform::FetchRequest all(QStringLiteral("FilterAttribute"));
    EXPECT_EQ(ui->count(all), 0);
}

// --- source applications -----------------------------------------------------------------------------

TEST_F(RuleEditor, SourceApplicationsMatchCaseInsensitivelyAndUnknownRulesGoAtTheNextToggle) {
    for (const char* app : {"Safari", "Mail"}) {
        FileItem* item = FileItem::insertInManagedObjectContext(ui);
        item->setItemType(QString(FileItem::kItemTypeURL));
        item->setFullpath(QStringLiteral("https://example.invalid/") + app);
        item->setSourceApplicationName(QString::fromUtf8(app));
    }
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Web"), QString(), ui);
    // "safari" differs in case from the item's application, and "Gone App" has no item at all. The
    // first must match a listed row, while the second stays a stored rule without a row.
    filter->addAttributes(
        model->insertFilterAttributesOfType(FilterAttribute::SourceApplication, {"safari", "Gone App"}, ui));
    saveUI();
    editor->editFilter(filter);
    editor->showStep(9);
    EXPECT_EQ(rowTexts(), (QStringList{"Mail", "Safari"}));
    QAbstractItemModel* rows = table()->model();
    EXPECT_EQ(rows->data(rows->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(rows->data(rows->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    // Ticking Mail rewrites the whole set from the rows shown: Mail is added, "safari" takes the
    // listed spelling "Safari", and "Gone App" is dropped because no row stands for it.
    rows->setData(rows->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QStringList values;
    // Read from the scratch copy, as nothing was applied. Rules deleted by the toggle may still be
    // listed there and have to be skipped, or "Gone App" would seem to remain.
    for (FilterAttribute* rule : rules()->filter()->attributes()) {
        if (!rule->isDeleted() && rule->typeValue() == FilterAttribute::SourceApplication)
            values.append(rule->value());
    }
    values.sort();
    EXPECT_EQ(values, (QStringList{"Mail", "Safari"}));
}

}  // namespace
}  // namespace quenbrook
