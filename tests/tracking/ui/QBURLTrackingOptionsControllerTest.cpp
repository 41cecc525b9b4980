/*
 * Drives the URL tracking options window through its controller, against a data model built in a
 * temporary directory. Tests first put page items and setting rows into the model's UI context,
 * then open the window and change sources or patterns. Those edits stay pending until the window
 * is applied or closed; only then do they reach the store and bump the cache invalidation counter.
 * Saves and window updates finish later than the call that starts them, so tests wait for a
 * visible effect or drain the main queue before checking.
 */
#include "tracking/ui/QBURLTrackingOptionsController.h"

#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "ReadableChecks.h"
#include "TempHome.h"
#include "TrackingWindowFakes.h"
#include "WaitFor.h"
#include "kit/ui/QBTablePlaceholderView.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "model/generated/IndexSettingsAttributes.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/ui/Appearance.h"
#include "tracking/ui/IndexSettingsTableModel.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using C = QBURLTrackingOptionsController;
using test::waitUntil;

class URLTrackingOptionsTest : public ::testing::Test {
  protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown(), which
    // therefore has to cope with a controller that was never created.
    void SetUp() override {
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        ASSERT_NE(model->uiContext(), nullptr);
        C::Environment environment;
        environment.dataModel = model.get();
        environment.alerts = &alerts;
        // The lambda holds this fixture, so the controller must be gone before the counter is;
        // TearDown() sees to that.
        environment.invalidateCache = [this] { ++invalidations; };
        // Does nothing, yet tests expect the window to be visible after showWindow(), so
        // visibility must not depend on this hook. open() activates the window itself.
        environment.orderFront = [](QWidget*) {};
        controller = std::make_unique<C>(environment);
    }
    // The order matters: the controller goes first, while the model, alerts and counter it was
    // given still exist. The interceptor is then removed, so work still queued no longer reaches a
    // test's lambda, and the drain comes last.
    void TearDown() override {
        controller.reset();
        model->setSaveInterceptorForTesting({});
        ASSERT_TRUE(test::drainDataModel(*model));
    }

    // The save reports back through a callback, so this waits for the flag before returning. A
    // failed ASSERT leaves only this helper; the calling test goes on and is still marked as
    // failed.
    void save() {
        bool saved = false;
        model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
        ASSERT_TRUE(waitUntil([&] { return saved; }));
    }
    // Inserts one row per value without looking for duplicates, so a test can store the same name
    // twice in different case. One save covers the whole list.
    void storeRows(int type, const QStringList& values) {
        for (const QString& value : values)
            model->insertSettingType(type, value, model->uiContext().get());
        save();
    }
    // Pages get numbered addresses, so {"Firefox", "chromium", "Firefox"} gives /1, /2 and /3 with
    // one source repeated. Numbering starts again at 1 on the next call.
    void storePages(const QStringList& sources) {
        int n = 0;
        for (const QString& source : sources) {
            FileItem* item = FileItem::insertInManagedObjectContext(model->uiContext().get());
            item->setItemType(QString(FileItem::kItemTypeURL));
            item->setFullpath(QStringLiteral("https://example.org/%1").arg(++n));
            item->setSourceApplicationName(source);
        }
        save();
    }
    // Reads through the UI context, so edits still pending in the window do not show up here. The
    // result is sorted, and expected lists must be written in that order.
    QStringList stored(int type) {
        QStringList values;
        for (IndexSettings* row : model->uiContext()->fetchAs<IndexSettings>(
                 IndexSettings::requestAllWhere(IndexSettingsAttributes::type(), type)))
            values.append(row->value());
        values.sort();
        return values;
    }
    // Keeps the controller's order, unlike stored(), so comparing with this list also checks how
    // the sources are sorted.
    QStringList listed() const {
        QStringList out;
        for (const QBURLSource& source : controller->urlSources())
            out.append(source.name + (source.blocked ? QStringLiteral(" (blocked)") : QString()));
        return out;
    }
    // The drain lets work queued by showing the window finish, so that tests start from filled
    // lists.
    void open() {
        controller->showWindow();
        QApplication::setActiveWindow(controller->window());
        ASSERT_TRUE(test::drainMainQueue());
    }
    void setPattern(IndexSettingsTableModel* patterns, int row, const QString& value) {
        patterns->setData(patterns->index(row, 0), value, Qt::EditRole);
    }

    // Members are destroyed in reverse order: the controller before the model it uses, and the
    // directory after the model whose data lies in it.
    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    test::RecordingAlerts alerts;
    int invalidations = 0;
    std::unique_ptr<C> controller;
};

// Three pages and two blocks become three rows. "CHROMIUM" blocks the page source "chromium",
// which keeps the page's spelling, and "Opera" is listed though no page came from it. The order
// ignores case: a plain comparison would put "Firefox" before "chromium".
TEST_F(URLTrackingOptionsTest, ListsPageSourcesAndStoredBlocksOncePerNameInAnyCase) {
    storePages({"Firefox", "chromium", "Firefox"});
    storeRows(IndexSettingsTypeBlockedURLSource, {"CHROMIUM", "Opera"});
    open();
    EXPECT_EQ(listed(), QStringList({"chromium (blocked)", "Firefox", "Opera (blocked)"}));
    EXPECT_FALSE(controller->blockedSourcesPlaceholder()->isVisibleTo(controller->window()));
}

TEST_F(URLTrackingOptionsTest, WithoutSourcesThePlaceholderSaysSo) {
    open();
    EXPECT_TRUE(controller->urlSources().empty());
    EXPECT_TRUE(controller->blockedSourcesPlaceholder()->isVisibleTo(controller->window()));
    EXPECT_EQ(controller->blockedSourcesPlaceholder()->textField()->text(),
              QStringLiteral("No URL sources detected"));
    // The pattern placeholders may appear a little after the window opens, so this one is waited
    // for, while the sources placeholder must be there at once.
    ASSERT_TRUE(waitUntil(
        [&] { return controller->excludePatternsPlaceholder()->isVisibleTo(controller->window()); }));
    EXPECT_EQ(controller->excludePatternsPlaceholder()->textField()->text(),
              QStringLiteral("No exclusion patterns"));
    EXPECT_EQ(controller->allowPatternsPlaceholder()->textField()->text(),
              QStringLiteral("No allow patterns"));
}

TEST_F(URLTrackingOptionsTest, TogglesBlockAndUnblockEveryRowOfTheNameAndLeaveOthersAlone) {
    storePages({"Firefox", "chromium"});
    storeRows(IndexSettingsTypeBlockedURLSource, {"CHROMIUM", "Chromium", "Opera"});
    open();
    ASSERT_EQ(listed(), QStringList({"chromium (blocked)", "Firefox", "Opera (blocked)"}));
    // Row 0 is "chromium": unblocking it has to remove both "CHROMIUM" and "Chromium". Row 1 adds
    // a block for "Firefox", and "Opera" in row 2 stays, which leaves two stored rows.
    controller->sourceCheckboxToggled(0, false);
    controller->sourceCheckboxToggled(1, true);
    controller->sourceCheckboxToggled(7, true);  // no such row: ignored
    EXPECT_TRUE(controller->pendingChanges());
    controller->applyChanges();
    // Applying finishes later; the window hiding is the sign that the store can be read.
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(stored(IndexSettingsTypeBlockedURLSource), QStringList({"Firefox", "Opera"}));
}

// Goes through the table's model with the check state role, as a click does, instead of calling
// the controller. A checked box means blocked.
TEST_F(URLTrackingOptionsTest, ACheckBoxClickInTheListTogglesItsSource) {
    storePages({"Firefox"});
    open();
    auto* sources = controller->blockedSourcesTableView()->model();
    sources->setData(sources->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(listed(), QStringList({"Firefox (blocked)"}));
    EXPECT_TRUE(controller->window()->isWindowModified());
}

struct ValidationCase {
    std::string name;
    QStringList exclude;
    QStringList allow;
    QString problem;  // empty: none
};

class PatternValidation : public URLTrackingOptionsTest,
                          public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(PatternValidation, ReportsTheFirstProblemInOrder) {
    const ValidationCase& c = GetParam();
    open();
    for (int i = 0; i < c.exclude.size(); ++i) {
        controller->addExcludePattern();
        // The last entry of rows() is taken as the one just added; rowOf() turns it into the table
        // row that setData() needs.
        setPattern(controller->excludePatternsController(),
                   controller->excludePatternsController()->rowOf(
                       controller->excludePatternsController()->rows().back()),
                   c.exclude[i]);
    }
    for (int i = 0; i < c.allow.size(); ++i) {
        controller->addAllowPattern();
        auto* patterns = controller->allowPatternsController();
        int row = -1;
        // Finds the new row by its default text, the last match winning. This relies on earlier
        // rows having been given another text; the cases below use at most one allow pattern.
        for (int r = 0; r < patterns->rowCount(); ++r)
            if (patterns->rowAt(r)->value() == QStringLiteral("New Pattern"))
                row = r;
        setPattern(patterns, row, c.allow[i]);
    }
    const std::optional<QString> problem = controller->validatePatterns();
    // No problem becomes an empty string here, which is what the passing case expects.
    EXPECT_EQ(problem.value_or(QString()), c.problem);
}

// The unedited cases write "New Pattern" back into the row and still expect the complaint, so the
// check goes by the text, not by whether the row was touched. Blank means nothing but white space,
// tabs and line breaks included.
INSTANTIATE_TEST_SUITE_P(
    URLTrackingOptions, PatternValidation,
    ::testing::Values(
        ValidationCase{"valid patterns with blanks around pass", {"  ads.example.com "}, {"docs.*"}, {}},
        ValidationCase{"an unedited exclude pattern", {"New Pattern"}, {}, QString(C::kExcludeUnedited)},
        ValidationCase{"a blank exclude pattern", {" \t\n"}, {}, QString(C::kExcludeEmpty)},
        ValidationCase{"an unedited allow pattern", {"ok"}, {"New Pattern"}, QString(C::kAllowUnedited)},
        ValidationCase{"a blank allow pattern", {}, {"   "}, QString(C::kAllowEmpty)},
        ValidationCase{"an exclude problem comes before an allow problem",
                       {""},
                       {"New Pattern"},
                       QString(C::kExcludeEmpty)}),
    test::CaseNameOf());

TEST_F(URLTrackingOptionsTest, ApplyStoresPatternsAsTypedReloadsTheFilterOnceAndCloses) {
    open();
    controller->addExcludePattern();
    // The store starts empty, so the added pattern is row 0. Its outer blanks must survive into
    // the store, although validation ignores them.
    setPattern(controller->excludePatternsController(), 0, QStringLiteral(" ads.* "));
    controller->applyChanges();
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(stored(IndexSettingsTypeURLExcludePattern), QStringList({" ads.* "}));
    EXPECT_FALSE(controller->pendingChanges());
}

TEST_F(URLTrackingOptionsTest, AnInvalidPatternBlocksApplyWithTheAlert) {
    open();
    // The row keeps its default text, which is enough to make validation fail.
    controller->addAllowPattern();
    controller->applyChanges();
    ASSERT_TRUE(test::drainMainQueue());
    const QString alert = QStringLiteral("alert: Invalid Pattern | ") + QString(C::kAllowUnedited);
    EXPECT_EQ(alerts.log, QStringList({alert}));
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->pendingChanges());
    EXPECT_TRUE(stored(IndexSettingsTypeURLAllowPattern).isEmpty());
    EXPECT_EQ(invalidations, 0);
}

// A row still reading "New Pattern" (here still open for editing, as + leaves it) does not hold the
// window: closing closes it, saves nothing and drops the row; the next show starts from the stored rules.
TEST_F(URLTrackingOptionsTest, ClosingWithAnUnfinishedPatternClosesAndDropsIt) {
    storeRows(IndexSettingsTypeURLExcludePattern, {"ads.*"});
    open();
    controller->addExcludePattern();
    // The editor opens after addExcludePattern() returns. Without this wait the window could close
    // before there was an open editor to test.
    ASSERT_TRUE(waitUntil([&] {
        for (QLineEdit* editor :
             controller->excludePatternsTableView()->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return true;
        return false;
    }));
    controller->window()->close();
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(alerts.log.isEmpty());
    EXPECT_FALSE(controller->pendingChanges());
    EXPECT_FALSE(controller->window()->isWindowModified());
    EXPECT_EQ(stored(IndexSettingsTypeURLExcludePattern), QStringList({"ads.*"}));
    EXPECT_EQ(invalidations, 0);

    open();
    EXPECT_TRUE(controller->window()->isVisible());
    ASSERT_EQ(controller->excludePatternsController()->rowCount(), 1);
    EXPECT_EQ(controller->excludePatternsController()->rowAt(0)->value(), QStringLiteral("ads.*"));
    EXPECT_FALSE(controller->pendingChanges());
}

// Keeping the window and the edits after a failed save is the editor's rule (ScratchContextEditorTest);
// here, what this window tells and that the capture filter keeps its rules.
TEST_F(URLTrackingOptionsTest, AFailedSaveShowsItsErrorAndLeavesTheCaptureFilterAlone) {
    open();
    controller->addExcludePattern();
    setPattern(controller->excludePatternsController(), 0, QStringLiteral("tracker.*"));
    // Used only for comparison: the save of the window's own context fails, while saves of other
    // contexts go through.
    const platform::ManagedObjectContext* scratch = controller->moc().get();
    model->setSaveInterceptorForTesting([scratch](const platform::ManagedObjectContext* context) {
        return context == scratch
                   ? std::optional<platform::Error>(platform::Error(QStringLiteral("QuenbrookObjectStore"), 4,
                                                                    QStringLiteral("disk full")))
                   : std::nullopt;
    });
    // This pattern is valid, so closing tries to save it, unlike the unfinished row in the test
    // above.
    controller->window()->close();
    ASSERT_TRUE(waitUntil([&] { return !alerts.log.isEmpty(); }));
    EXPECT_EQ(alerts.log, QStringList({"alert: The changes could not be saved | disk full"}));
    EXPECT_EQ(invalidations, 0);
    EXPECT_TRUE(stored(IndexSettingsTypeURLExcludePattern).isEmpty());
}

TEST_F(URLTrackingOptionsTest, AMergedSaveIsNoPendingEditAndReopeningStartsFresh) {
    open();
    // Saved through the UI context while the window is open; the row must turn up in its list
    // without counting as the user's edit.
    storeRows(IndexSettingsTypeURLAllowPattern, {"docs.*"});
    ASSERT_TRUE(waitUntil([&] { return controller->allowPatternsController()->rowCount() == 1; }));
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_FALSE(controller->pendingChanges());

    controller->addExcludePattern();
    // hide() sends no close event, so the added row is neither saved nor dropped at this point.
    // showWindow() has to discard it, hence zero rows afterwards.
    controller->window()->hide();
    controller->showWindow();
    EXPECT_EQ(controller->excludePatternsController()->rowCount(), 0);
    EXPECT_FALSE(controller->pendingChanges());
}

// The window, light and dark, at the screen scales 1 and 2, with a blocked source and two patterns:
// symbols and text stand out, nothing is cut off, every control has a name.
class URLTrackingOptionsLooks : public URLTrackingOptionsTest,
                                public ::testing::WithParamInterface<test::Look> {
  protected:
    // The look is set back while the window still exists; the base then destroys the controller.
    // That must happen here, because appearance_ belongs to the derived class and is destroyed
    // before the base's members.
    void TearDown() override {
        test::chooseLook(appearance_, 1);
        URLTrackingOptionsTest::TearDown();
    }
    Appearance appearance_;
};

TEST_P(URLTrackingOptionsLooks, TheWindowIsReadable) {
    // Chosen before the window is first shown, so it opens in the look under test.
    test::chooseLook(appearance_, GetParam().uiMode);
    storePages({"Firefox", "chromium", "Thunderbird"});
    storeRows(IndexSettingsTypeBlockedURLSource, {"chromium"});
    storeRows(IndexSettingsTypeURLExcludePattern, {"*.ads.example.com", "login.*"});
    open();
    // Waits until the window is really on screen, then drains the queue, so the readability check
    // sees the finished lists.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(test::drainMainQueue());
    test::expectReadable(controller->window(), GetParam(), GetParam().name, "url tracking options");
    test::expectNamedControls(controller->window(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Looks, URLTrackingOptionsLooks, test::looks(), test::CaseNameOf());

}  // namespace
}  // namespace quenbrook
