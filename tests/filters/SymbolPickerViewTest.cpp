/*
 * Drives the symbol picker's view with simulated clicks and keys, and checks what the user would
 * see and what the delegate is told. The fixture installs a fixed loader first, then builds the
 * controller, which creates the view and holds the selection; the view must come after the loader,
 * since its model loads through it. The recording delegate keeps each pick and confirmation as a
 * line of text, so a test can compare both their content and their order. Tests that need a held
 * load or a dialog around the picker build the view themselves instead of using makeView().
 */
#include "ModelCheck.h"
#include "PickerTestSupport.h"
#include "WaitFor.h"

#include "filters/QBFilterIconPickerSelection.h"
#include "filters/QBSFSymbolPickerModel.h"
#include "filters/ui/QBFilterIconPickerHostingController.h"
#include "filters/ui/QBSFSymbolPickerHostView.h"

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace quenbrook {
namespace {

using test::PickerHost;
using test::RecordingPickerDelegate;

const QStringList kNames = {QStringLiteral("document-open-symbolic"), QStringLiteral("edit-find-symbolic"),
                            QStringLiteral("folder-open-symbolic"), QStringLiteral("folder-symbolic"),
                            QStringLiteral("mail-send-symbolic")};

class SymbolPickerViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before any view is made. A test that wants another list replaces it before it asks
        // for a view.
        QBSFSymbolPickerModel::setLoaderForTesting([] { return kNames; });
        delegate_ = std::make_unique<RecordingPickerDelegate>();
        controller_ = std::make_unique<QBFilterIconPickerHostingController>(delegate_.get());
    }
    void TearDown() override {
        // Drops the checker while the host, and with it the view's model that it watches, still
        // exists.
        check_.reset();
        QBSFSymbolPickerModel::setLoaderForTesting({});
    }

    // Returns a view placed in a host window, with its load finished. The checker is attached
    // before the wait, so it is watching when the names arrive. The wait uses EXPECT_TRUE because
    // GoogleTest's ASSERT macros can't be used in a function that returns a value.
    QBSFSymbolPickerHostView* makeView(const std::optional<QString>& initial) {
        auto* view = static_cast<QBSFSymbolPickerHostView*>(
            controller_->symbolPickerViewWithInitialSelection(initial));
        host_ = std::make_unique<PickerHost>(view);
        check_ = std::make_unique<test::ModelCheck>(view->gridView()->model());
        EXPECT_TRUE(test::waitUntil([view] { return !view->model()->isLoading(); }));
        return view;
    }
    void click(QBSFSymbolPickerHostView* view, const QString& name) {
        // An item view receives its mouse events on its viewport, so the click goes there and not
        // to the grid itself.
        QTest::mouseClick(view->gridView()->viewport(), Qt::LeftButton, {}, view->cellRect(name).center());
    }
    void doubleClick(QBSFSymbolPickerHostView* view, const QString& name) {
        // A real double click begins with an ordinary click, so one is sent first. Tests therefore
        // see the pick from that click as well as what the double click reports.
        click(view, name);
        QTest::mouseDClick(view->gridView()->viewport(), Qt::LeftButton, {}, view->cellRect(name).center());
    }

    // The order matters, as members are destroyed from the last to the first: the checker goes
    // before the host, and the delegate outlives the controller, which was given a bare pointer to
    // it.
    std::unique_ptr<RecordingPickerDelegate> delegate_;
    std::unique_ptr<QBFilterIconPickerHostingController> controller_;
    std::unique_ptr<PickerHost> host_;
    std::unique_ptr<test::ModelCheck> check_;
};

// The grid's columns adapt to the width: as many as fit at 44 px with 8 px between them, then widened to
// share the rest, never beyond 56 px.
TEST(SymbolGridColumns, ShareTheWidthBetween44And56Pixels) {
    // Each column is counted together with its 8 px gap, so it needs at least 52 px. At 300 px
    // five fit, each gets 60, and 60 - 8 gives 52. At 104 px two fit with exactly 44 each. At 100
    // px only one fits and its 92 is cut to 56. At 20 px none would fit, but one column of 44 is
    // still given.
    const std::vector<std::pair<int, int>> cases{{52, 44},  {60, 52},  {100, 56}, {104, 44},
                                                 {300, 52}, {400, 49}, {20, 44}};
    for (const auto& [width, column] : cases) {
        EXPECT_EQ(QBSFSymbolPickerHostView::columnWidthForViewportWidth(width), column) << width;
    }
}

TEST_F(SymbolPickerViewTest, TheGridFollowsItsWidth) {
    QBSFSymbolPickerHostView* view = makeView(std::nullopt);
    view->window()->resize(420, 400);
    // The new grid size may arrive after the resize, so the test waits for it. The grid's cell is
    // 8 px wider than the column because it includes the gap, which is also why 8 is taken off
    // again below.
    ASSERT_TRUE(test::waitUntil([view] {
        const int width = view->gridView()->viewport()->width();
        return view->gridView()->gridSize().width() ==
               QBSFSymbolPickerHostView::columnWidthForViewportWidth(width) + 8;
    }));
    const int columns = view->gridView()->viewport()->width() / view->gridView()->gridSize().width();
    EXPECT_GE(columns, 1);
    const int column = view->gridView()->gridSize().width() - 8;
    EXPECT_GE(column, 44);
    EXPECT_LE(column, 56);
}

TEST_F(SymbolPickerViewTest, NoInitialSelectionHighlightsNothing) {
    makeView(std::nullopt);
    // Qt treats null and empty strings as equal, so this accepts either. What matters is that the
    // first name is not selected on its own.
    EXPECT_EQ(controller_->selection()->symbolName(), QString());
}

TEST_F(SymbolPickerViewTest, AnInitialSelectionIsShownOnceLoaded) {
    QBSFSymbolPickerHostView* view = makeView(QStringLiteral("folder-symbolic"));
    EXPECT_EQ(controller_->selection()->symbolName(), QStringLiteral("folder-symbolic"));
    EXPECT_EQ(view->contentState(), QStringLiteral("grid"));
    // A valid rectangle means the name has a cell in the grid, so the selection points at
    // something that is shown.
    EXPECT_TRUE(view->cellRect(QStringLiteral("folder-symbolic")).isValid());
}

TEST_F(SymbolPickerViewTest, AClickPicksAndADoubleClickPicksThenConfirms) {
    QBSFSymbolPickerHostView* view = makeView(std::nullopt);
    click(view, QStringLiteral("mail-send-symbolic"));
    // A single click picks at once and does not confirm.
    EXPECT_EQ(delegate_->events, QStringList{QStringLiteral("symbol mail-send-symbolic")});
    EXPECT_EQ(controller_->selection()->symbolName(), QStringLiteral("mail-send-symbolic"));
    delegate_->events.clear();
    doubleClick(view, QStringLiteral("folder-symbolic"));
    // The first pick comes from the opening click; the second pick and the confirmation come from
    // the double click. The confirmation is last, so the delegate already knows the symbol when it
    // arrives.
    EXPECT_EQ(delegate_->events,
              (QStringList{QStringLiteral("symbol folder-symbolic"), QStringLiteral("symbol folder-symbolic"),
                           QStringLiteral("confirm")}));
    // The double click's own release reports nothing more.
    QTest::mouseRelease(view->gridView()->viewport(), Qt::LeftButton, {},
                        view->cellRect(QStringLiteral("folder-symbolic")).center());
    EXPECT_EQ(delegate_->events.size(), 3);
}

TEST_F(SymbolPickerViewTest, ReturnPicksTheFirstNameShownWithoutConfirmingAndStaysInTheField) {
    // The picker sits in a dialog whose default button must not fire on Return.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    // Asked for directly, since makeView() would put the view into a host window of its own. The
    // layout makes it a child of the dialog, which then destroys it.
    auto* view = static_cast<QBSFSymbolPickerHostView*>(
        controller_->symbolPickerViewWithInitialSelection(std::nullopt));
    layout->addWidget(view);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    ASSERT_TRUE(test::waitUntil([view] { return !view->model()->isLoading(); }));
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("open"));
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    // Both document-open-symbolic and folder-open-symbolic match "open"; the first in list order
    // is picked, and no confirmation follows.
    EXPECT_EQ(delegate_->events, QStringList{QStringLiteral("symbol document-open-symbolic")});
    EXPECT_EQ(accepted.count(), 0);

    delegate_->events.clear();
    view->searchField()->setText(QStringLiteral("nothing-like-this"));
    // Key_Enter is the keypad's key, Key_Return the main one. With no name left to pick, it must
    // report nothing, not even an empty pick.
    QTest::keyClick(view->searchField(), Qt::Key_Enter);
    EXPECT_TRUE(delegate_->events.isEmpty());
    EXPECT_EQ(accepted.count(), 0);
}

TEST_F(SymbolPickerViewTest, AnUnmatchedTokenShowsTheEmptyStateAndClearBringsTheListBack) {
    QBSFSymbolPickerHostView* view = makeView(std::nullopt);
    // "folder" alone would leave two names, but each token has to match and "zzz" matches none, so
    // the grid gives way to the empty state.
    QTest::keyClicks(view->searchField(), QStringLiteral("folder zzz"));
    EXPECT_EQ(view->contentState(), QStringLiteral("empty"));
    EXPECT_EQ(view->emptyStateTitle(), QStringLiteral("No Symbols Found"));
    EXPECT_EQ(view->emptyStateDescription(), QStringLiteral("Try searching for something else"));
    EXPECT_TRUE(view->clearButton()->isVisible());
    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    // Clearing has to reach the model and not just the field, or the list would stay filtered.
    EXPECT_EQ(view->model()->searchText(), QString());
    EXPECT_EQ(view->model()->symbols(), kNames);
    EXPECT_EQ(view->contentState(), QStringLiteral("grid"));
    EXPECT_FALSE(view->clearButton()->isVisible());
}

TEST_F(SymbolPickerViewTest, OnlySpacesShowTheWholeListAndTheClearButton) {
    QBSFSymbolPickerHostView* view = makeView(std::nullopt);
    QTest::keyClicks(view->searchField(), QStringLiteral("   "));
    EXPECT_EQ(view->model()->symbols(), kNames);
    // The button depends on the field holding any text, not on whether that text filters: spaces
    // hide no names but can still be cleared.
    EXPECT_TRUE(view->clearButton()->isVisible());
}

TEST_F(SymbolPickerViewTest, TypingWhileLoadingShowsProgressThenTheFilteredGrid) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Replaces the fixture's loader with one that blocks until the promise is fulfilled.
    // makeView() can't be used here because it waits for the load to end.
    QBSFSymbolPickerModel::setLoaderForTesting([released] {
        released.wait();
        return kNames;
    });
    auto* view = static_cast<QBSFSymbolPickerHostView*>(
        controller_->symbolPickerViewWithInitialSelection(std::nullopt));
    host_ = std::make_unique<PickerHost>(view);
    QTest::keyClicks(view->searchField(), QStringLiteral("folder"));
    // An EXPECT check doesn't end the test, so the load is released on the next line even if this
    // fails.
    EXPECT_EQ(view->contentState(), QStringLiteral("loading"));
    release->set_value();
    ASSERT_TRUE(test::waitUntil([view] { return !view->model()->isLoading(); }));
    EXPECT_EQ(view->contentState(), QStringLiteral("grid"));
    // Of the five names, folder-open-symbolic and folder-symbolic remain: the text typed during
    // the load is applied once the names arrive.
    EXPECT_EQ(view->gridView()->model()->rowCount(), 2);
}

TEST_F(SymbolPickerViewTest, AnEmptyListShowsTheEmptyState) {
    QBSFSymbolPickerModel::setLoaderForTesting([] { return QStringList(); });
    QBSFSymbolPickerHostView* view = makeView(std::nullopt);
    // A list with no names at all gives the same state and title as a search without matches,
    // though nothing was typed.
    EXPECT_EQ(view->contentState(), QStringLiteral("empty"));
    EXPECT_EQ(view->emptyStateTitle(), QStringLiteral("No Symbols Found"));
}

TEST_F(SymbolPickerViewTest, TheSearchFieldTakesTheFocusWhenShown) {
    QBSFSymbolPickerHostView* view = makeView(std::nullopt);
    // A widget has the keyboard focus only while its window is active, and the field may get it a
    // little later, hence the wait.
    host_->window()->activateWindow();
    EXPECT_TRUE(test::waitUntil([view] { return view->isSearchFieldFocused(); }));
}

// A person who clicks another field of the window before the search field's turn keeps the keyboard
// there: what they type goes where they clicked.
TEST_F(SymbolPickerViewTest, AClickElsewhereBeforeTheSearchFieldsTurnKeepsTheKeyboard) {
    QBSFSymbolPickerHostView* view = makeView(std::nullopt);
    auto* name = new QLineEdit(host_->window());
    name->setGeometry(0, 0, 120, 24);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    name->show();
    // Shown again, the picker asks for the keyboard a moment later; the click comes first.
    view->hide();
    host_->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_->window()));
    view->show();
    // Waits for the active window again, so that the click below can give the field the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_->window()));
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    // Without the focus here, the checks after the wait would say nothing about who kept it.
    ASSERT_TRUE(name->hasFocus());
    // Leaves time for the picker's delayed request for the keyboard to come due. Checking at once
    // would pass even if that request later took the focus away.
    QTest::qWait(400);
    EXPECT_TRUE(name->hasFocus());
    EXPECT_FALSE(view->isSearchFieldFocused());
}

TEST_F(SymbolPickerViewTest, TheSelectedCellIsDrawnInTheAccentColour) {
    QBSFSymbolPickerHostView* view = makeView(QStringLiteral("folder-symbolic"));
    QPalette palette = view->palette();
    // A strong green that neither black symbols nor a light or grey background can be mistaken
    // for, so that counting green pixels finds the highlight.
    palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    view->gridView()->setPalette(palette);
    const QImage grab = view->gridView()->viewport()->grab().toImage();
    const qreal ratio = grab.devicePixelRatio();
    auto greenIn = [&](const QRect& rect) {
        // The cell's rectangle is in logical pixels and the grabbed image in device pixels. At a
        // ratio of 2, a cell at (10, 20) starts at (20, 40) in the image, so both position and
        // size are scaled.
        const QImage cell = grab.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio));
        int green = 0;
        for (int y = 0; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                const QColor c = cell.pixelColor(x, y);
                // The highlight (0, 200, 0) passes. White fails because its red is 255, and black
                // because its green is 0.
                green += c.green() > 150 && c.red() < 80 ? 1 : 0;
            }
        }
        return green;
    };
    EXPECT_GT(greenIn(view->cellRect(QStringLiteral("folder-symbolic"))), 20);
    // Exactly zero, so the highlight must neither spill into another cell nor mark more than the
    // selected name.
    EXPECT_EQ(greenIn(view->cellRect(QStringLiteral("mail-send-symbolic"))), 0);
}

}  // namespace
}  // namespace quenbrook
