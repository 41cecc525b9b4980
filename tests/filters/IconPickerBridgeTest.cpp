/*
 * Tests the path of a pick from a picker view into the controller's selection, out to the delegate
 * and, on commit, into the emoji usage memory. A pick changes the selection and notifies the
 * delegate at once, while its use stays pending until commitPendingEmojiUsage records it. The
 * tests also destroy the view, the delegate or the controller between these steps, to show which
 * steps depend on which object. Loaders are replaced by fixed lists and uses are counted through
 * the shared EmojiUsageMemory.
 */
#include "FakeClock.h"
#include "PickerTestSupport.h"
#include "TempHome.h"
#include "WaitFor.h"

#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmojiPickerModel.h"
#include "filters/QBFilterIconPickerSelection.h"
#include "filters/QBSFSymbolPickerModel.h"
#include "filters/ui/QBEmojiPickerHostView.h"
#include "filters/ui/QBFilterIconPickerHostingController.h"
#include "filters/ui/QBSFSymbolPickerHostView.h"

#include <QListView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::PickerHost;
using test::RecordingPickerDelegate;

const QString kA = QString::fromUcs4(U"\U0001F600");
const QString kB = QString::fromUcs4(U"\U0001F436");
const QString kC = QString::fromUcs4(U"\U0001F44B");

QBEmoji emojiOf(const QString& text, bool tone = false) {
    QBEmoji emoji;
    // Going through UCS-4 gives one key per code point: U+1F600 takes two UTF-16 units in the
    // string but becomes a single key.
    for (char32_t scalar : text.toUcs4()) {
        emoji.emojiKeys.append(qint64(scalar));
    }
    emoji.isSkinToneSupport = tone;
    return emoji;
}

// Members are destroyed in reverse order, so the hosted views go first, then the controller, then
// the delegate it was given as a plain pointer.
class IconPickerBridgeTest : public ::testing::Test {
  protected:
    // The loaders are static, so they are set before a view can start loading and are put back in
    // TearDown, or they would leak into later tests.
    void SetUp() override {
        EmojiUsageMemory::resetShared();
        QBSFSymbolPickerModel::setLoaderForTesting(
            [] { return QStringList{QStringLiteral("folder-symbolic")}; });
        // The emoji models read nothing here: the bridge is about picks, not data.
        QBEmojiPickerModel::setLoaderForTesting([] { return QList<QBEmojiCategory>(); });
        delegate_ = std::make_unique<RecordingPickerDelegate>();
        controller_ = std::make_unique<QBFilterIconPickerHostingController>(delegate_.get());
    }
    void TearDown() override {
        QBSFSymbolPickerModel::setLoaderForTesting({});
        QBEmojiPickerModel::setLoaderForTesting({});
        EmojiUsageMemory::resetShared();
    }
    // The view is handed to a PickerHost kept in hosts_, so the returned pointer is good only
    // until hosts_ is cleared.
    QBEmojiPickerHostView* emojiView() {
        auto* view = static_cast<QBEmojiPickerHostView*>(
            controller_->emojiPickerViewWithInitialSelection(std::nullopt));
        hosts_.push_back(std::make_unique<PickerHost>(view));
        return view;
    }
    int usesOf(const QString& base) { return int(EmojiUsageMemory::shared().usageTimestamps(base).size()); }

    test::TempHome home_;
    test::FakeClock clock_;
    std::unique_ptr<RecordingPickerDelegate> delegate_;
    std::unique_ptr<QBFilterIconPickerHostingController> controller_;
    std::vector<std::unique_ptr<PickerHost>> hosts_;
};

// Both views share one selection object, yet building or clearing one kind leaves the other's
// value alone. Passing nullopt is an explicit clear: the last view built turns "clock" into an
// empty name.
TEST_F(IconPickerBridgeTest, BuildingViewsSetsTheirSelectionIndependently) {
    std::unique_ptr<QWidget> symbols(
        controller_->symbolPickerViewWithInitialSelection(QStringLiteral("clock")));
    std::unique_ptr<QWidget> emoji(controller_->emojiPickerViewWithInitialSelection(kA));
    EXPECT_EQ(controller_->selection()->symbolName(), QStringLiteral("clock"));
    EXPECT_EQ(controller_->selection()->emoji(), kA);
    controller_->updateEmojiSelection(std::nullopt);
    EXPECT_EQ(controller_->selection()->emoji(), QString());
    EXPECT_EQ(controller_->selection()->symbolName(), QStringLiteral("clock"));
    std::unique_ptr<QWidget> plain(controller_->symbolPickerViewWithInitialSelection(std::nullopt));
    EXPECT_EQ(controller_->selection()->symbolName(), QString());
}

TEST_F(IconPickerBridgeTest, SettersNotifyOnlyOnAChange) {
    QSignalSpy changed(controller_->selection(), &QBFilterIconPickerSelection::symbolNameChanged);
    controller_->updateSFSymbolSelection(QStringLiteral("folder-symbolic"));
    controller_->updateSFSymbolSelection(QStringLiteral("folder-symbolic"));
    EXPECT_EQ(changed.count(), 1);
}

// The first commit comes before any pick and must be harmless. Committing also empties the pending
// slot, so the second commit after the pick adds nothing and the count stays at 1.
TEST_F(IconPickerBridgeTest, CommittingWithNothingPendingDoesNothingAndOnePickCommitsOnce) {
    controller_->commitPendingEmojiUsage();
    QBEmojiPickerHostView* view = emojiView();
    view->selectEmoji(emojiOf(kA));
    controller_->commitPendingEmojiUsage();
    controller_->commitPendingEmojiUsage();
    EXPECT_EQ(usesOf(kA), 1);
    EXPECT_FALSE(bool(controller_->selection()->pendingEmojiUsageCommit()));
}

// There is one pending slot and each pick overwrites it, so trying out emoji does not count as
// using them. The delegate still hears of all three picks, in order.
TEST_F(IconPickerBridgeTest, ThreePicksThenACommitRecordTheThirdOnly) {
    QBEmojiPickerHostView* view = emojiView();
    view->selectEmoji(emojiOf(kA));
    view->selectEmoji(emojiOf(kB));
    view->selectEmoji(emojiOf(kC, true));
    controller_->commitPendingEmojiUsage();
    EXPECT_EQ(usesOf(kA), 0);
    EXPECT_EQ(usesOf(kB), 0);
    EXPECT_EQ(usesOf(kC), 1);
    EXPECT_EQ(delegate_->events, (QStringList{QStringLiteral("emoji ") + kA, QStringLiteral("emoji ") + kB,
                                              QStringLiteral("emoji ") + kC}));
}

TEST_F(IconPickerBridgeTest, ThePendingUseSurvivesItsView) {
    QBEmojiPickerHostView* view = emojiView();
    view->selectEmoji(emojiOf(kB));
    // Clearing the hosts ends the view, so the pending use has to live in the selection and must
    // not reach back into the view.
    hosts_.clear();
    controller_->commitPendingEmojiUsage();
    EXPECT_EQ(usesOf(kB), 1);
}

TEST_F(IconPickerBridgeTest, WithTheDelegateReleasedPicksMoveTheHighlightAndSendNothing) {
    QBEmojiPickerHostView* view = emojiView();
    auto* symbols = static_cast<QBSFSymbolPickerHostView*>(
        controller_->symbolPickerViewWithInitialSelection(std::nullopt));
    hosts_.push_back(std::make_unique<PickerHost>(symbols));
    // The symbol list loads asynchronously, and the cell clicked below has a place in the grid
    // only once its name is loaded.
    ASSERT_TRUE(test::waitUntil([symbols] { return !symbols->model()->isLoading(); }));
    delegate_.reset();
    EXPECT_EQ(controller_->delegate(), nullptr);

    view->selectEmoji(emojiOf(kA));
    view->selectEmoji(emojiOf(kB));
    EXPECT_EQ(controller_->selection()->emoji(), kB);
    const QRect cell = symbols->cellRect(QStringLiteral("folder-symbolic"));
    QTest::mouseClick(symbols->gridView()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(symbols->gridView()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(controller_->selection()->symbolName(), QStringLiteral("folder-symbolic"));
    // Recording a use does not go through the delegate, so the last pick still counts after the
    // delegate is gone.
    controller_->commitPendingEmojiUsage();
    EXPECT_EQ(usesOf(kB), 1);
    EXPECT_EQ(usesOf(kA), 0);
}

// The view outlives the controller because hosts_ holds it. The delegate is still alive here, so
// its empty event list shows that picks reach it only by way of the controller.
TEST_F(IconPickerBridgeTest, WithTheControllerGoneAViewStillKeepsItsHighlight) {
    QBEmojiPickerHostView* view = emojiView();
    auto* delegate = delegate_.get();
    controller_.reset();
    view->selectEmoji(emojiOf(kA));
    EXPECT_TRUE(delegate->events.isEmpty());
}

}  // namespace
}  // namespace quenbrook
