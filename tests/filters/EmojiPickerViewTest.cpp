/*
 * Drives the emoji picker as a user would, with clicks, keys and the tone menu, and checks what it
 * shows, what it reports and what it remembers. The hosting controller creates the view and passes
 * picks on to a recording delegate, whose events are plain strings such as "confirm". A pick is
 * only pending at first and becomes a recorded use in EmojiUsageMemory when
 * commitPendingEmojiUsage is called. That memory is shared, so a tone or use left by one picker
 * shows up in the next one made in the same test.
 */
#include "EmojiFixtures.h"
#include "FakeClock.h"
#include "ModelCheck.h"
#include "PickerTestSupport.h"
#include "TempHome.h"
#include "WaitFor.h"

#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmojiPickerModel.h"
#include "filters/QBFilterIconPickerSelection.h"
#include "filters/ui/QBEmojiPickerHostView.h"
#include "filters/ui/QBFilterIconPickerHostingController.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::codePoints;
using test::PickerHost;
using test::RecordingPickerDelegate;

const QString kWave = QString::fromUcs4(U"\U0001F44B");
const QString kWaveDark = QString::fromUcs4(U"\U0001F44B\U0001F3FF");
// 128075 is 0x1F44B. The id is made from the untoned code points, so it finds the cell whatever
// tone the cell shows.
const QString kWaveID = QStringLiteral("128075");
const QString kGrinID = QStringLiteral("128512");
const QString kGrin = QString::fromUcs4(U"\U0001F600");

class EmojiPickerViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EmojiUsageMemory::resetShared();
        delegate_ = std::make_unique<RecordingPickerDelegate>();
        // The controller gets a plain pointer to the delegate. Members are destroyed in reverse
        // order, so delegate_ has to be declared before controller_ to outlive it.
        controller_ = std::make_unique<QBFilterIconPickerHostingController>(delegate_.get());
    }
    void TearDown() override {
        // The checks watch models that belong to the views, so they go first, while the views
        // still exist.
        checks_.clear();
        // The presenter set by openToneMenu refers to a local variable of a call that has
        // returned, so it must not stay installed.
        QBEmojiPickerHostView::setMenuPresenter({});
        QBEmojiPickerModel::setResourceRoot(QString());
        EmojiUsageMemory::resetShared();
    }

    // Makes a further picker from the same controller and returns once its emoji are loaded. Call
    // it after storing tones, uses or another resource root that the picker is meant to start
    // with.
    QBEmojiPickerHostView* makeView(const std::optional<QString>& initial = std::nullopt) {
        auto* view =
            static_cast<QBEmojiPickerHostView*>(controller_->emojiPickerViewWithInitialSelection(initial));
        hosts_.push_back(std::make_unique<PickerHost>(view));
        checks_.push_back(std::make_unique<test::ModelCheck>(view->resultsView()->model()));
        EXPECT_TRUE(test::waitUntil([view] { return !view->model()->isLoading(); }));
        // The section grids are built from the loaded categories, so their models can only be
        // checked after the wait. The results model is there from the start.
        for (QTableView* grid : view->sectionViews()) {
            checks_.push_back(std::make_unique<test::ModelCheck>(grid->model()));
        }
        return view;
    }
    // The grid of the people section and the rectangle of an emoji's cell in it.
    static QTableView* peopleGrid(QBEmojiPickerHostView* view) {
        const QList<QBEmojiCategory> visible = view->model()->visibleCategories();
        for (int i = 0; i < visible.size(); ++i) {
            if (visible.at(i).type == QBEmojiCategoryType::people) {
                return view->sectionViews().at(i);
            }
        }
        return nullptr;
    }
    // A table view gets its mouse events through the viewport, and the cell rectangle is taken in
    // the viewport's coordinates too.
    static void click(QTableView* grid, const QString& id) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QBEmojiPickerHostView::cellRect(grid, id).center());
    }
    // Sends the single click first, as a real mouse does. The picker therefore reports the emoji
    // twice and then the confirmation.
    static void doubleClick(QTableView* grid, const QString& id) {
        click(grid, id);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                           QBEmojiPickerHostView::cellRect(grid, id).center());
    }
    // Opens the tone menu of a cell, records its items and chooses the one at `choice` (-1: none).
    QStringList openToneMenu(QTableView* grid, const QString& id, int choice) {
        QStringList titles;
        // Stands in for showing the menu, which would otherwise wait for a user. If the cell has
        // no menu, this is never called and the list of titles stays empty.
        QBEmojiPickerHostView::setMenuPresenter([&titles, choice](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* action : menu.actions()) {
                titles.append(action->text());
            }
            // value() gives null for a position past the end, so a missing entry counts as no
            // choice.
            return choice >= 0 ? menu.actions().value(choice) : nullptr;
        });
        const QRect rect = QBEmojiPickerHostView::cellRect(grid, id);
        // Emits the signal directly, so the test does not depend on how a platform turns a right
        // click into a menu request.
        Q_EMIT grid->customContextMenuRequested(rect.center());
        return titles;
    }
    int usesOf(const QString& base) { return int(EmojiUsageMemory::shared().usageTimestamps(base).size()); }

    test::TempHome home_;
    test::FakeClock clock_;
    std::unique_ptr<RecordingPickerDelegate> delegate_;
    std::unique_ptr<QBFilterIconPickerHostingController> controller_;
    std::vector<std::unique_ptr<PickerHost>> hosts_;
    std::vector<std::unique_ptr<test::ModelCheck>> checks_;
};

// Closing the menu without a choice must report nothing to the delegate, which the check on the
// events covers.
TEST_F(EmojiPickerViewTest, TheToneMenuListsTheBaseAndFiveTonesInOrder) {
    QBEmojiPickerHostView* view = makeView();
    const QStringList titles = openToneMenu(peopleGrid(view), kWaveID, -1);
    QStringList shown;
    for (const QString& title : titles) {
        shown.append(codePoints(title));
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1F44B"), QStringLiteral("1F44B 1F3FB"),
                                  QStringLiteral("1F44B 1F3FC"), QStringLiteral("1F44B 1F3FD"),
                                  QStringLiteral("1F44B 1F3FE"), QStringLiteral("1F44B 1F3FF")}));
    EXPECT_TRUE(delegate_->events.isEmpty());
    // An emoji without tones has no menu.
    EXPECT_TRUE(openToneMenu(peopleGrid(view), kGrinID, 0).isEmpty());
}

TEST_F(EmojiPickerViewTest, ChoosingTheDarkestToneShowsItHereAndInEveryNewPicker) {
    QBEmojiPickerHostView* view = makeView();
    // Position 5 is the sixth entry, after the base and four lighter tones. It is stored as 6, one
    // more than its position in the menu.
    openToneMenu(peopleGrid(view), kWaveID, 5);
    EXPECT_EQ(EmojiUsageMemory::shared().storedSkinTone(kWave), 6);
    EXPECT_EQ(delegate_->events, QStringList{QStringLiteral("emoji ") + kWaveDark});
    EXPECT_EQ(controller_->selection()->emoji(), kWaveDark);
    const QModelIndex cell =
        peopleGrid(view)->indexAt(QBEmojiPickerHostView::cellRect(peopleGrid(view), kWaveID).center());
    EXPECT_EQ(cell.data().toString(), kWaveDark);

    // The second picker gets no tone passed in, so it can only know it from the shared memory. Its
    // search results are a separate model and are checked as well.
    QBEmojiPickerHostView* second = makeView();
    const QModelIndex secondCell =
        peopleGrid(second)->indexAt(QBEmojiPickerHostView::cellRect(peopleGrid(second), kWaveID).center());
    EXPECT_EQ(secondCell.data().toString(), kWaveDark);
    QTest::keyClicks(second->searchField(), QStringLiteral("waving hand"));
    ASSERT_EQ(second->contentState(), QStringLiteral("results"));
    EXPECT_EQ(second->resultsView()->model()->index(0, 0).data().toString(), kWaveDark);
}

TEST_F(EmojiPickerViewTest, ClickingTheHighlightedCategoryAgainChangesNothing) {
    QBEmojiPickerHostView* view = makeView();
    ASSERT_GE(view->categoryButtons().size(), 8);
    QScrollBar* bar = view->sectionScrollArea()->verticalScrollBar();
    // The first category is highlighted from the start, so this click must not even create an
    // animation.
    QTest::mouseClick(view->categoryButtons().at(0), Qt::LeftButton);
    EXPECT_EQ(view->scrollAnimation(), nullptr);
    EXPECT_EQ(bar->value(), 0);

    QTest::mouseClick(view->categoryButtons().at(3), Qt::LeftButton);
    EXPECT_EQ(view->model()->selectedCategoryIndex(), 3);
    ASSERT_NE(view->scrollAnimation(), nullptr);
    QSignalSpy finished(view->scrollAnimation(), &QAbstractAnimation::finished);
    ASSERT_TRUE(finished.wait(5000));
    // A section near the end cannot reach the top of the view. With a header at 900 and a scroll
    // maximum of 700, for instance, the bar stops at 700.
    EXPECT_EQ(bar->value(), std::min(view->sectionHeader(3)->y(), bar->maximum()));
    EXPECT_GT(bar->value(), 0);
    const int settled = bar->value();
    QTest::mouseClick(view->categoryButtons().at(3), Qt::LeftButton);
    // No new scroll starts (the finished one may still wait for its deletion).
    EXPECT_TRUE(!view->scrollAnimation() || view->scrollAnimation()->state() == QAbstractAnimation::Stopped);
    EXPECT_EQ(bar->value(), settled);
}

// The spaces around "Grinning" must not prevent a match. The second typing is added to the text
// already there, which makes "  Grinning zzzz" and matches nothing.
TEST_F(EmojiPickerViewTest, SearchingHidesTheSectionsAndClearingBringsThemBack) {
    QBEmojiPickerHostView* view = makeView();
    EXPECT_EQ(view->contentState(), QStringLiteral("browser"));
    QTest::keyClicks(view->searchField(), QStringLiteral("  Grinning "));
    EXPECT_EQ(view->contentState(), QStringLiteral("results"));
    EXPECT_FALSE(view->sectionScrollArea()->isVisible());
    EXPECT_FALSE(view->categoryButtons().first()->isVisible());
    QTest::keyClicks(view->searchField(), QStringLiteral("zzzz"));
    EXPECT_EQ(view->contentState(), QStringLiteral("empty"));
    EXPECT_EQ(view->emptyStateTitle(), QStringLiteral("No Emoji Found"));
    EXPECT_EQ(view->emptyStateDescription(), QStringLiteral("Try searching for something else"));
    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    EXPECT_EQ(view->contentState(), QStringLiteral("browser"));
    EXPECT_TRUE(view->sectionScrollArea()->isVisible());
}

// Title and state are the same as for a search without results; only the description tells the two
// apart.
TEST_F(EmojiPickerViewTest, WithEveryFileMissingThePickerSaysTheDataCouldNotBeLoaded) {
    QTemporaryDir empty;
    QBEmojiPickerModel::setResourceRoot(empty.path());
    QBEmojiPickerHostView* view = makeView();
    EXPECT_EQ(view->contentState(), QStringLiteral("empty"));
    EXPECT_EQ(view->emptyStateTitle(), QStringLiteral("No Emoji Found"));
    EXPECT_EQ(view->emptyStateDescription(), QStringLiteral("Emoji data could not be loaded"));
}

// Return reports the emoji in its stored tone. The comparison covers the whole event list, so a
// "confirm" after it would fail the test.
TEST_F(EmojiPickerViewTest, ReturnPicksTheFirstResultWithItsToneAndDoesNotConfirm) {
    EmojiUsageMemory::shared().setStoredSkinTone(6, kWave);
    QBEmojiPickerHostView* view = makeView();
    QTest::keyClicks(view->searchField(), QStringLiteral("waving hand"));
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    EXPECT_EQ(delegate_->events, QStringList{QStringLiteral("emoji ") + kWaveDark});
    // A pasted emoji finds itself.
    view->searchField()->setText(kGrin);
    // Clears the first pick, so the comparison below sees only what the second Return reports.
    delegate_->events.clear();
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    EXPECT_EQ(delegate_->events, QStringList{QStringLiteral("emoji ") + kGrin});
}

// A new pick replaces the pending one instead of adding to it. Of the three picks only the last is
// recorded on commit: one use for the hand, although it was reported twice, and none for the
// grinning face.
TEST_F(EmojiPickerViewTest, ADoubleClickLeavesOneUseOfThatEmojiPending) {
    QBEmojiPickerHostView* view = makeView();
    click(peopleGrid(view), kGrinID);
    doubleClick(peopleGrid(view), kWaveID);
    EXPECT_EQ(delegate_->events,
              (QStringList{QStringLiteral("emoji ") + kGrin, QStringLiteral("emoji ") + kWave,
                           QStringLiteral("emoji ") + kWave, QStringLiteral("confirm")}));
    controller_->commitPendingEmojiUsage();
    EXPECT_EQ(usesOf(kWave), 1);
    EXPECT_EQ(usesOf(kGrin), 0);
}

// The cell shows the hand in the stored tone 3, but the use is looked up under the plain hand.
// Were uses kept for each toned text, one emoji's count would be split over its tones.
TEST_F(EmojiPickerViewTest, AUseOfATonedEmojiCountsForItsBase) {
    EmojiUsageMemory::shared().setStoredSkinTone(3, kWave);
    QBEmojiPickerHostView* view = makeView();
    click(peopleGrid(view), kWaveID);
    controller_->commitPendingEmojiUsage();
    EXPECT_EQ(usesOf(kWave), 1);
    // The next picker puts it first.
    QBEmojiPickerHostView* next = makeView();
    ASSERT_EQ(next->model()->visibleCategories().first().type, QBEmojiCategoryType::frequentlyUsed);
    EXPECT_EQ(next->sectionHeader(0)->text(), QStringLiteral("FREQUENTLY USED"));
    EXPECT_EQ(next->categoryButtons().first()->toolTip(), QStringLiteral("FREQUENTLY USED"));
}

// The cell's own text is just the emoji, so the words for a tooltip or a screen reader have to
// come from these two roles, which must agree.
TEST_F(EmojiPickerViewTest, CellsCarryTheSearchKeyAsTooltipAndAccessibleText) {
    QBEmojiPickerHostView* view = makeView();
    const QModelIndex cell =
        peopleGrid(view)->indexAt(QBEmojiPickerHostView::cellRect(peopleGrid(view), kGrinID).center());
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("grinning face")));
    EXPECT_EQ(cell.data(Qt::AccessibleTextRole), cell.data(Qt::ToolTipRole));
}

// The ids are U+263A and U+2764, each with the selector U+FE0F. Ordinary text fonts also hold both
// characters, so without care they come out as plain black signs.
TEST_F(EmojiPickerViewTest, TextFontEmojiAreDrawnInColour) {
    QBEmojiPickerHostView* view = makeView();
    QTableView* grid = peopleGrid(view);
    const QImage image = grid->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    for (const QString& id : {QStringLiteral("9786-65039"), QStringLiteral("10084-65039")}) {
        const QRect rect = QBEmojiPickerHostView::cellRect(grid, id);
        ASSERT_TRUE(rect.isValid()) << id.toStdString();
        // Cell rectangles are in logical pixels, the grabbed image in device pixels. At a ratio of
        // 2, a cell at (10, 20) starts at (20, 40) in the image.
        const QImage cell = image.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio));
        EXPECT_GT(test::colouredPixelCount(cell), 40) << id.toStdString();
    }
}

}  // namespace
}  // namespace quenbrook
