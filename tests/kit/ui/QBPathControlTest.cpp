// The path control and its table cell: only the right end opens the menu, the rest selects the row;
// the menu lists the path's folders and "Choose…"; the caution image moves the path's end.
#include "kit/ui/FolderChooser.h"
#include "kit/ui/QBPathControl.h"
#include "kit/ui/QBPathTableCellView.h"

#include "CaseNames.h"
#include "KitViewsTestSupport.h"

#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::showActive;

namespace {

struct ChainCase {
    const char* name;
    QString path;
    // Begins with the path itself and ends with the root.
    QStringList chain;
};

class PathFolderChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(PathFolderChain, ListsThePathAndItsFoldersDeepestFirst) {
    EXPECT_EQ(QBPathControl::folderChain(GetParam().path), GetParam().chain);
}

// A trailing slash adds no entry of its own, the root is listed once, and an empty path gives an
// empty list and not the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathFolderChain,
    ::testing::Values(ChainCase{"nested folder",
                                QStringLiteral("/home/u/Work"),
                                {QStringLiteral("/home/u/Work"), QStringLiteral("/home/u"),
                                 QStringLiteral("/home"), QStringLiteral("/")}},
                      ChainCase{"trailing slash",
                                QStringLiteral("/a/b/"),
                                {QStringLiteral("/a/b"), QStringLiteral("/a"), QStringLiteral("/")}},
                      ChainCase{"root", QStringLiteral("/"), {QStringLiteral("/")}},
                      ChainCase{"no path", QString(), {}}),
    quenbrook::test::CaseNameOf());

// A chooser that answers at once.
class ScriptedChooser : public FolderChooser {
  public:
    QStringList answer;
    int asked = 0;
    QString openedAt;
    void chooseFolders(QWidget*, const Options& options, Completion completion) override {
        ++asked;
        openedAt = options.directory;
        completion(answer);
    }
};

class PathCellInTable : public ::testing::Test {
  protected:
    // Puts the cell in row 1 and makes row 0 current, so that a click passed on to the table shows
    // as a change from 0 to 1.
    void SetUp() override {
        model = std::make_unique<QStandardItemModel>(3, 1);
        table = new QTableView(&window);
        table->setModel(model.get());
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setGeometry(0, 0, 400, 200);
        table->setColumnWidth(0, 300);
        cell = new QBPathTableCellView;
        cell->pathControl()->setPath(QStringLiteral("/home/u/Work"));
        // The table takes ownership of the cell here and places it over the item, so the cell is
        // created without a parent.
        table->setIndexWidget(model->index(1, 0), cell);
        showActive(window, QRect(100, 100, 400, 200));
        table->setCurrentIndex(model->index(0, 0));
        // Lets pending layout and activation finish, since the tests work out their click
        // positions from the control's size.
        QApplication::processEvents();
    }
    // The shared chooser may point to an object local to the test that has just ended. Resetting
    // it here also covers a test that stopped early at a failed assertion.
    void TearDown() override { FolderChooser::setShared(nullptr); }

    // The window owns the table, and through it the cell, so the two plain pointers below are
    // never deleted by hand.
    QWidget window;
    std::unique_ptr<QStandardItemModel> model;
    QTableView* table = nullptr;
    QBPathTableCellView* cell = nullptr;
};

TEST_F(PathCellInTable, AClickInTheMiddleSelectsTheRow) {
    QBPathControl* control = cell->pathControl();
    // The control covers the item, so the table gets the click only if the control lets it
    // through.
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    EXPECT_EQ(table->currentIndex().row(), 1);
    EXPECT_EQ(control->menu(), nullptr);
}

TEST_F(PathCellInTable, AClickInTheRightmostTwentyPointsOpensTheMenu) {
    QBPathControl* control = cell->pathControl();
    QMenu* seen = nullptr;
    // The callback is given the menu that is about to open; the test checks that it is the same
    // one the control then reports.
    control->setWillPopUpMenu([&seen](QBPathControl*, QMenu* menu) { seen = menu; });
    // Ten pixels from the right end is inside the strip of 20. The menu opens without blocking, so
    // the click returns while it is still visible.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() - 10, control->height() / 2));
    ASSERT_NE(control->menu(), nullptr);
    EXPECT_EQ(seen, control->menu());
    EXPECT_TRUE(control->menu()->isVisible());
    // A click that opens the menu must not select the row as well.
    EXPECT_EQ(table->currentIndex().row(), 0);

    QStringList titles;
    // Separators have no text of their own, so they are written as "-" to make their place in the
    // list visible.
    for (QAction* action : control->menu()->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Choose\u2026"), QStringLiteral("-"), QStringLiteral("Work"),
                           QStringLiteral("u"), QStringLiteral("home"), QStringLiteral("/")}));
    control->menu()->close();
}

TEST_F(PathCellInTable, JustLeftOfTheArrowStillSelectsTheRow) {
    QBPathControl* control = cell->pathControl();
    // The strip covers the last 20 pixels, from width - 20 to width - 1. This click lands on the
    // first pixel outside it.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() - 21, control->height() / 2));
    EXPECT_EQ(control->menu(), nullptr);
    EXPECT_EQ(table->currentIndex().row(), 1);
}

TEST_F(PathCellInTable, PickingAFolderOrChoosingOneChangesThePath) {
    QBPathControl* control = cell->pathControl();
    QStringList chosen;
    QObject::connect(control, &QBPathControl::pathChosen,
                     [&chosen](const QString& path) { chosen.append(path); });
    control->popUpMenu();
    // Position 3 because "Choose…" is 0, the separator 1 and "Work" 2. The entry shows only the
    // folder's name but sets the full path.
    control->menu()->actions().at(3)->trigger();  // "u"
    EXPECT_EQ(control->path(), QStringLiteral("/home/u"));

    ScriptedChooser chooser;
    chooser.answer = {QStringLiteral("/srv/data")};
    FolderChooser::setShared(&chooser);
    control->popUpMenu();
    control->menu()->actions().at(0)->trigger();  // "Choose…"
    EXPECT_EQ(chooser.asked, 1);
    // The chooser opens in the folder the control shows at that moment, which is the one picked
    // from the menu just before.
    EXPECT_EQ(chooser.openedAt, QStringLiteral("/home/u"));
    EXPECT_EQ(control->path(), QStringLiteral("/srv/data"));

    chooser.answer = {};  // cancelled
    control->popUpMenu();
    control->menu()->actions().at(0)->trigger();
    EXPECT_EQ(control->path(), QStringLiteral("/srv/data"));
    // Two entries after three picks: a cancelled dialog keeps the path and sends no signal either.
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("/home/u"), QStringLiteral("/srv/data")}));
    // trigger() runs an entry without a click, so the last menu may still be open.
    if (control->menu())
        control->menu()->close();
}

TEST(PathControl, ALongPathIsShortenedInTheMiddle) {
    QBPathControl control;
    // Far too narrow for the whole path, which forces it to be shortened.
    control.resize(120, 24);
    const QString path = QStringLiteral("/home/someone/Projects/Quarterly reports/2026/final");
    control.setPath(path);
    // Drawn isolated from the text around it (U+2068 … U+2069).
    const QString drawn = control.displayedText();
    ASSERT_TRUE(drawn.startsWith(QChar(0x2068)) && drawn.endsWith(QChar(0x2069))) << drawn.toStdString();
    // Takes off the two invisible marks, one at each end, so the checks look at the path alone.
    const QString shown = drawn.mid(1, drawn.size() - 2);
    EXPECT_NE(shown, path);
    EXPECT_TRUE(shown.startsWith(QLatin1Char('/')));
    // The "l" is the last letter of "final". Start and end both survive and the ellipsis stands
    // between them, so the deepest folder can still be recognised.
    EXPECT_TRUE(shown.endsWith(QLatin1Char('l')));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

struct CautionCase {
    const char* name;
    bool shows;
    int pathRight;  // exclusive right edge of the path control in a 300-wide cell
};

class PathCellCaution : public ::testing::TestWithParam<CautionCase> {};

TEST_P(PathCellCaution, ThePathEndsBeforeTheImageOrAtTheEdge) {
    QBPathTableCellView cell;
    cell.resize(300, 24);
    cell.setShowsCaution(GetParam().shows, QStringLiteral("Folder missing"));
    const QRect path = cell.pathControl()->geometry();
    EXPECT_EQ(path.x() + path.width(), GetParam().pathRight);
    // The cell itself is never shown, so plain isVisible() would be false in both cases;
    // isVisibleTo() asks whether the image would appear if the cell did.
    EXPECT_EQ(cell.cautionImageView()->isVisibleTo(&cell), GetParam().shows);
    // The text is passed in both cases, but a hidden image must not keep it.
    EXPECT_EQ(cell.cautionImageView()->toolTip(),
              GetParam().shows ? QStringLiteral("Folder missing") : QString());
    if (GetParam().shows) {
        const QRect caution = cell.cautionImageView()->geometry();
        EXPECT_EQ(caution.size(), QSize(18, 18));
        // The image ends 3 pixels before the edge of the cell, so it covers columns 279 to 296 of
        // 300.
        EXPECT_EQ(caution.x() + caution.width(), 300 - 3);
        EXPECT_EQ(caution.center().y(), path.center().y());
    }
}

// With the image shown, the path gives up the 3-pixel margin, the 18-pixel image and a gap of 2:
// 300 - 23 = 277. Without it, the path reaches the edge.
INSTANTIATE_TEST_SUITE_P(States, PathCellCaution,
                         ::testing::Values(CautionCase{"caution shown", true, 300 - 3 - 18 - 2},
                                           CautionCase{"caution hidden", false, 300}),
                         quenbrook::test::CaseNameOf());

TEST(PathCellCautionToggle, HidingTheImageAgainGivesThePathTheWholeWidth) {
    QBPathTableCellView cell;
    cell.resize(300, 24);
    cell.setShowsCaution(true, QStringLiteral("tip"));
    cell.setShowsCaution(false, QStringLiteral("tip"));
    // QRect::right() is the last column inside, 299 here, so one is added to get the width. The
    // space given up for the image must be returned when it is hidden again.
    EXPECT_EQ(cell.pathControl()->geometry().right() + 1, 300);
    EXPECT_TRUE(cell.cautionImageView()->toolTip().isEmpty());
}

TEST(FolderChooserDialog, IsQtsOwnDialogForFoldersWithNoTypeFilter) {
    FolderChooser::Options options;
    options.title = QStringLiteral("Choose a folder");
    options.directory = QDir::tempPath();
    // Returns the dialog without showing it. It has no parent here, so the test deletes it.
    QFileDialog* dialog = FileDialogFolderChooser::makeDialog(nullptr, options);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowTitle(), options.title);
    // A filter, if there is one, has to contain a wildcard.
    for (const QString& filter : dialog->nameFilters())
        EXPECT_TRUE(filter.isEmpty() || filter.contains(QLatin1Char('*'))) << filter.toStdString();
    EXPECT_FALSE(dialog->isVisible());
    delete dialog;
}

TEST(FolderChooserDialog, TheSharedChooserAnswersCancelWithNothing) {
    // Starts with an entry in it, so an empty list at the end can only have come from the
    // completion.
    QStringList answer = {QStringLiteral("not called")};
    bool called = false;
    // No chooser has been put in place here, so this is the standard one with a real dialog. The
    // call returns while the dialog is still open.
    FolderChooser::shared().chooseFolders(nullptr, {}, [&](const QStringList& paths) {
        called = true;
        answer = paths;
    });
    QFileDialog* dialog = nullptr;
    // The chooser does not hand out its dialog, so it is looked for among the visible top-level
    // windows.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible())
            dialog = d;
    }
    ASSERT_NE(dialog, nullptr);
    // Cancelling reports back before reject() returns. The completion is called with an empty list
    // and not left out, so a caller always learns that the dialog has ended.
    dialog->reject();
    EXPECT_TRUE(called);
    EXPECT_TRUE(answer.isEmpty());
}

}  // namespace
