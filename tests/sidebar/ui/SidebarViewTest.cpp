/*
 * Drives a real sidebar column with synthesized mouse, drag, wheel and key events and checks the
 * selection, the order, the geometry and the painting that follow. The fixture puts the view over
 * an in-memory model; the items source, the tips and the filter actions are recorders that write
 * to one shared log, so a test can compare the order of calls across collaborators. Selection
 * changes run from the filter manager through the coordinator to the tips, the source and the
 * scroll signal. Animation tests mostly pause an animation and set its time themselves, so their
 * numbers don't depend on the clock.
 */
#include "CaseNames.h"
#include "FakeItemsListSource.h"
#include "InMemoryDataModel.h"
#include "ModelCheck.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "items/ItemsManagerWrapper.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "sidebar/FilterManagerWrapper.h"
#include "sidebar/FilterSelectionCoordinator.h"
#include "sidebar/SidebarListModel.h"
#include "sidebar/SidebarTips.h"
#include "sidebar/ui/DragSourceViewportHelper.h"
#include "sidebar/ui/FilterAnchorRegistry.h"
#include "sidebar/ui/FilterMenu.h"
#include "sidebar/ui/InsertionIndicator.h"
#include "sidebar/ui/RowMoveAnimator.h"
#include "sidebar/ui/SidebarView.h"
#include "sidebar/ui/StateFade.h"

#include <QApplication>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quenbrook {
namespace {

using Log = std::vector<std::string>;

// A null filter stands for the All Files entry, so selecting it would be logged as "setFilter All
// Files" instead of crashing on the missing title.
std::string titleOf(Filter* filter) {
    return filter ? filter->title().toStdString() : std::string("All Files");
}

class RecordingSource : public test::FakeItemsListSource {
  public:
    explicit RecordingSource(Log& log) : log_(log) {}
    void setFilter(Filter* filter) override { log_.push_back("setFilter " + titleOf(filter)); }
    // Runs the completion inside the call, so whatever waits for the refresh has happened by the
    // time the caller continues, and the log order is the same on every run.
    void refreshWithCompletionBlock(Block block) override {
        log_.push_back("refresh");
        block();
    }

  private:
    // A reference to the fixture's log, which is declared before the source there and therefore
    // destroyed after it.
    Log& log_;
};

// Tips whose two conditions a test sets by hand. Showing and hiding change fields and stay out of
// the log; invalidation is logged, because its place among the other calls is part of what the
// click tests compare.
class FakeTips : public SidebarTips {
  public:
    explicit FakeTips(Log& log) : log_(log) {}
    bool allowsTips() const override { return allows; }
    bool isFiltersTipCurrent() const override { return current; }
    void setChangeHandler(std::function<void()> handler) override { changed = std::move(handler); }
    void invalidateFiltersTip() override { log_.push_back("invalidate"); }
    void showFiltersTip(const QRect& rect) override {
        shownAt = rect;
        shown = true;
    }
    void hideFiltersTip() override { shown = false; }
    // Stores both values before the handler runs, so the handler sees the new pair and not a mix
    // of old and new. Without a handler just the values change.
    void set(bool allowTips, bool isCurrent) {
        allows = allowTips;
        current = isCurrent;
        if (changed) {
            changed();
        }
    }

    bool allows = false;
    bool current = false;
    bool shown = false;
    QRect shownAt;
    std::function<void()> changed;

  private:
    Log& log_;
};

// A store with filters A, B, C; the sidebar over the real filter model, a recording items source, fake
// tips and filter actions that record their calls.
class SidebarTest : public ::testing::Test {
  protected:
    // The filters are inserted in the order A, B, C, which gives the rows 0 for All Files, 1 to 3
    // for the filters and the end zone last. Tests that use row numbers or an expected order such
    // as "ABC" count on this.
    void SetUp() override {
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        for (const char* title : {"A", "B", "C"}) {
            model->insertFilterWithTitle(QString::fromLatin1(title), QStringLiteral("c-flag"),
                                         model->uiContext().get());
        }
        source = std::make_shared<RecordingSource>(log);
        ItemsManagerWrapper::Environment env;
        env.itemsManager = source;
        env.mainWindowIsVisible = [] { return true; };
        env.dataModel = model.get();
        env.defaults = &defaults;
        env.menuBarOwningApplication = [] { return QString(); };
        env.observeApplicationActivation = [](QObject*, std::function<void()>) {};
        env.skipOnceEventsForPaths = [](const QStringList&) {};
        // Drops the delay and queues the block on the main dispatch queue, so throttled work needs
        // a turn of the event loop but no real waiting time.
        env.throttleScheduler = [](double, std::function<void()> block) {
            platform::DispatchQueue::main().async(std::move(block));
        };
        items = std::make_unique<ItemsManagerWrapper>(std::move(env));
        build();
    }

    // Makes the part that sits on the model: filter manager, tips, window, view and coordinator.
    // It can run again after the coordinator, the window and the filters were reset; the model,
    // the items wrapper and the defaults stay, so the second run finds the stored selection as a
    // new launch would.
    void build() {
        modelCheck.reset();
        FilterManagerWrapper::Environment filterEnv;
        filterEnv.dataModel = model.get();
        filterEnv.context = model->uiContext();
        filterEnv.defaults = &defaults;
        filters = std::make_unique<FilterManagerWrapper>(std::move(filterEnv), true);
        tips = std::make_shared<FakeTips>(log);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new SidebarView(filters.get(), tips, window.get());
        view->setFixedWidth(44);
        // As the main window does: the column widens by its scroll bar.
        QObject::connect(view, &SidebarView::scrollBarSpaceChanged, view,
                         [v = view] { v->setFixedWidth(44 + v->scrollBarSpace()); });
        modelCheck = std::make_unique<test::ModelCheck>(view->listModel());
        layout->addWidget(view);
        view->setOnSelect([this] { log.push_back("onSelect"); });
        coordinator = std::make_unique<FilterSelectionCoordinator>(filters.get(), items.get(), tips);
        // The coordinator is the sender, so this connection ends with it and a rebuilt coordinator
        // needs a new one.
        QObject::connect(coordinator.get(), &FilterSelectionCoordinator::scrollToSelection,
                         [this](Filter* f) { log.push_back("scroll " + titleOf(f)); });
        FilterActions actions;
        actions.edit = [this](Filter* f) { log.push_back("edit " + titleOf(f)); };
        actions.add = [this] { log.push_back("add"); };
        // Writes the file name only when a URL came along and " anchored" only when there is an
        // anchor view: icon.png dropped on B gives "iconAndName B icon.png anchored", while a menu
        // entry without a tile gives "iconAndName B".
        actions.editIconAndName = [this](Filter* f, const std::optional<QUrl>& url, QWidget* anchor) {
            log.push_back("iconAndName " + titleOf(f) + (url ? " " + url->fileName().toStdString() : "") +
                          (anchor ? " anchored" : ""));
        };
        actions.deleteFilter = [this](Filter* f) { log.push_back("delete " + titleOf(f)); };
        view->setFilterActions(actions);
        window->resize(44, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Whatever the set-up and the first showing logged is dropped here, so a test compares
        // just the calls it causes itself.
        log.clear();
    }

    // Searches the live list, so a pointer is found again after a reload or a move. A title
    // without a filter gives null, which is also the value for All Files: a mistyped title would
    // quietly address that tile.
    Filter* named(const char* title) const {
        for (Filter* f : filters->filters()) {
            if (f->title() == QLatin1String(title)) {
                return f;
            }
        }
        return nullptr;
    }

    // In viewport coordinates, which is what the synthesized events take. The row is looked up at
    // the call, so the point stays right after a reorder; a point taken before the list changed
    // may lie on another tile.
    QPoint tileCentre(Filter* filter) const {
        return view->tileRect(view->listModel()->rowOf(filter)).center();
    }

    // Delivers the event synchronously, so its effects can be checked on the next line. The
    // timestamp grows by 1000 with each event, 11000 for the first and 12000 for the second, so
    // that two presses in a row don't come close together in time.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        event.setTimestamp(time += 1000);
        QApplication::sendEvent(view->viewport(), &event);
    }

    void click(Filter* filter) {
        const QPoint at = tileCentre(filter);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    std::string order() const {
        std::string out;
        for (Filter* f : filters->filters()) {
            out += f->title().toStdString();
        }
        return out;
    }

    // Takes things down from the users to what they use: the coordinator holds the filters and the
    // items, the view holds the filters, and both wrappers hold the model. The model is drained
    // while it still exists but after its users are gone, so no late work reaches a destroyed
    // object.
    void TearDown() override {
        modelCheck.reset();
        coordinator.reset();
        window.reset();
        filters.reset();
        items.reset();
        test::drainDataModel(*model);
        model.reset();
    }

    test::TempHome home;
    platform::UserDefaults defaults{home.filePath(QStringLiteral("settings.cbor"))};
    std::unique_ptr<ZMDataModel> model;
    Log log;
    std::shared_ptr<RecordingSource> source;
    std::unique_ptr<ItemsManagerWrapper> items;
    std::unique_ptr<FilterManagerWrapper> filters;
    std::shared_ptr<FakeTips> tips;
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent and child relation. After window.reset() it dangles
    // until build() assigns a new view.
    SidebarView* view = nullptr;
    std::unique_ptr<test::ModelCheck> modelCheck;
    std::unique_ptr<FilterSelectionCoordinator> coordinator;
    quint64 time = 10000;
};

// One click passes through the whole chain: the filter manager takes and stores the selection, the
// coordinator invalidates the tip, sets the filter, refreshes and asks for the scroll, and the
// view reports the click last, when the new filter is already in place.
TEST_F(SidebarTest, AClickSelectsPersistsAndHandsTheFilterOnInOrder) {
    click(named("B"));
    EXPECT_EQ(filters->selectedFilter(), named("B"));
    EXPECT_EQ(defaults.value(QString(kActiveFilterKey.name)).toString(),
              FilterManagerWrapper::uriString(named("B")));
    EXPECT_EQ(log, (Log{"invalidate", "setFilter B", "refresh", "scroll B", "onSelect"}));
}

TEST_F(SidebarTest, AClickOnTheSelectedTileOnlyMovesTheFocus) {
    // All Files is selected from the start, so this click changes nothing: it reports onSelect,
    // and no selection gets written to the defaults.
    click(nullptr);
    EXPECT_EQ(log, (Log{"onSelect"}));
    EXPECT_FALSE(defaults.hasStoredValue(QString(kActiveFilterKey.name)));
    click(named("A"));
    log.clear();
    // Setting the filter that is already selected must stay silent; anything it logged would show
    // up in the comparison below.
    filters->setSelectedFilter(named("A"));
    click(named("A"));
    EXPECT_EQ(log, (Log{"onSelect"}));
}

TEST_F(SidebarTest, TheRestoreAtCreationIsNoChange) {
    click(named("C"));
    // The coordinator and the window go before the filter manager they point to. The defaults keep
    // the URI that the click on C stored, and the new filter manager reads its selection back from
    // there.
    coordinator.reset();
    window.reset();
    filters.reset();
    build();
    EXPECT_EQ(filters->selectedFilter(), named("C"));
    EXPECT_TRUE(log.empty());
}

TEST_F(SidebarTest, ASelectionMadeElsewhereScrollsAndRefreshesEvenWithTheColumnHidden) {
    // The coordinator listens to the filter manager and not to the view, so a hidden column makes
    // no difference. There is no "onSelect" in the log because that comes from a click on a tile.
    view->hide();
    filters->setSelectedFilter(named("C"));
    EXPECT_EQ(log, (Log{"invalidate", "setFilter C", "refresh", "scroll C"}));
    log.clear();
    // Deleting the selected filter moves the selection, which goes the same way.
    filters->deleteFilter(named("C"));
    // C was the last filter, so the selection goes to its neighbour B and not back to All Files.
    EXPECT_EQ(log, (Log{"invalidate", "setFilter B", "refresh", "scroll B"}));
}

TEST_F(SidebarTest, APressMovedThreePixelsSelectsAndFurtherDrags) {
    std::vector<std::string> drags;
    // Stands in for the real drag, which would run its own event loop until a drop. It is called
    // from inside the mouse move, so its checks see the state during the drag; the returned
    // IgnoreAction means that nobody took the filter.
    view->dragHelper()->router().setDragStarter(
        [&](DragPayload payload, const QPoint& hotSpot, Qt::DropActions mask) {
            drags.push_back(payload.mimeData->urls().front().toString().toStdString());
            EXPECT_EQ(hotSpot, QPoint(16, 16));
            EXPECT_EQ(mask, Qt::MoveAction);
            EXPECT_EQ(filters->draggedFilter(), named("A"));
            return Qt::IgnoreAction;
        });
    const QPoint a = tileCentre(named("A"));
    mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    // A move carries no button of its own, only the buttons held down. Three pixels are still
    // below the drag distance, so the release counts as a click and selects A; the fourth pixel,
    // tried further down, starts the drag instead.
    mouse(QEvent::MouseMove, a + QPoint(3, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, a + QPoint(3, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(filters->selectedFilter(), named("A"));
    EXPECT_TRUE(drags.empty());

    // Back to All Files, so that a selection made by mistake during the drag would be visible at
    // the end.
    filters->setSelectedFilter(nullptr);
    mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, a + QPoint(4, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(drags, (std::vector<std::string>{FilterManagerWrapper::uriString(named("A")).toStdString()}));
    EXPECT_EQ(filters->selectedFilter(), nullptr);
    // The end of the drag, whatever its outcome, forgets the dragged filter.
    EXPECT_EQ(filters->draggedFilter(), nullptr);
}

TEST_F(SidebarTest, KeysGoToTheWindow) {
    view->setFocus();
    for (int key :
         {int(Qt::Key_Up), int(Qt::Key_Down), int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_2)}) {
        // The item view base class would use the arrows to move its current item and the text of a
        // "2" for its type-ahead search, which is why that key carries its text. The event must
        // stay unaccepted so that it travels on to the parent window.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_2 ? QStringLiteral("2") : QString());
        QApplication::sendEvent(view, &press);
        EXPECT_FALSE(press.isAccepted()) << key;
    }
}

TEST_F(SidebarTest, TheTipShowsOnlyWhileAllowedAndCurrent) {
    // Each flag is tried alone before both are set, since either one by itself must not show the
    // tip. When it shows, its rectangle is the whole column in global coordinates. Hiding the view
    // takes it away although both flags still hold.
    tips->set(true, false);
    EXPECT_FALSE(tips->shown);
    tips->set(false, true);
    EXPECT_FALSE(tips->shown);
    tips->set(true, true);
    EXPECT_TRUE(tips->shown);
    EXPECT_EQ(tips->shownAt.topLeft(), view->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(tips->shownAt.size(), view->size());
    view->hide();
    EXPECT_FALSE(tips->shown);
}

TEST_F(SidebarTest, AnchorsAreComputedAtLookup) {
    Filter* b = named("B");
    const auto before = FilterAnchorRegistry::shared().anchorRect(b);
    ASSERT_TRUE(before.has_value());
    window->move(window->pos() + QPoint(50, 30));
    // The window system may carry out the move later, so this runs the event loop until the window
    // has a position other than the origin.
    QTRY_VERIFY(window->pos() != QPoint());
    const auto after = FilterAnchorRegistry::shared().anchorRect(b);
    ASSERT_TRUE(after.has_value());
    // Row 2 is B, because All Files takes row 0 and A row 1. The expected rectangle is worked out
    // from the window's place now, so a rectangle remembered from before the move would fail.
    EXPECT_EQ(*after, QRect(view->viewport()->mapToGlobal(view->tileRect(2).topLeft()), QSize(36, 36)));
    EXPECT_NE(FilterAnchorRegistry::shared().anchorView(b), nullptr);
    // Scrolled out of a short column.
    window->resize(44, 60);
    // The three tiles above C are 36 high each, so C starts at 108 or lower, out of sight in a
    // column of 60 scrolled to its top. A filter without a visible tile has no anchor rectangle.
    view->setFixedHeight(60);
    QApplication::processEvents();
    view->scrollToFilter(nullptr);
    EXPECT_FALSE(FilterAnchorRegistry::shared().anchorRect(named("C")).has_value());
    view->hide();
    EXPECT_FALSE(FilterAnchorRegistry::shared().anchorRect(named("A")).has_value());
    EXPECT_EQ(FilterAnchorRegistry::shared().anchorView(named("A")), nullptr);
}

// ---- menus ----

struct MenuCase {
    std::string name;
    FilterMenuItems::Placement placement;
    // False passes a null filter, which is the menu for All Files.
    bool withFilter;
    // False passes no actions at all, which is different from actions that are empty functions.
    bool withActions;
    std::vector<std::string> titles;  // "-" separator, "!" prefix disabled, "*" suffix destructive
    std::string chosen;               // the entry triggered
    Log expected;
};

// SidebarTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FilterMenuTest : public SidebarTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(FilterMenuTest, ShowsTheEntriesOfThePlacement) {
    const MenuCase& c = GetParam();
    Filter* b = named("B");
    std::optional<FilterActions> actions;
    if (c.withActions) {
        FilterActions a;
        a.edit = [this](Filter* f) { log.push_back("edit " + titleOf(f)); };
        a.add = [this] { log.push_back("add"); };
        a.editIconAndName = [this](Filter* f, const std::optional<QUrl>&, QWidget* anchor) {
            log.push_back("iconAndName " + titleOf(f) + (anchor ? " anchored" : ""));
        };
        a.deleteFilter = [this](Filter* f) { log.push_back("delete " + titleOf(f)); };
        actions = a;
    }
    // The menu is filled but not opened: its entries can be read and triggered without a popup and
    // its event loop.
    QMenu menu;
    populateFilterMenu(
        &menu, FilterMenuItems::entries(c.withFilter ? b : nullptr, c.placement, actions, [](Filter* f) {
            return FilterAnchorRegistry::shared().anchorView(f);
        }));
    std::vector<std::string> titles;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            titles.push_back("-");
            continue;
        }
        std::string t = (action->isEnabled() ? "" : "!") + action->text().toStdString();
        if (action->property("role").toString() == QLatin1String("destructive")) {
            t += "*";
        }
        titles.push_back(t);
        // Compares the plain text, without the marks added to the title above, so "Delete" finds
        // the entry listed as "Delete*". Triggering runs the action at once and its call is in the
        // log after the loop. The recorder merely logs a deletion, so B stays valid for the
        // remaining entries.
        if (action->text().toStdString() == c.chosen) {
            action->trigger();
        }
    }
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(log, c.expected);
}

using P = FilterMenuItems::Placement;
// The two placements differ in order, in separators and in the deletion entry, which is "Delete"
// with the destructive role on a tile and a plain "Delete Filter" in the controls bar. Without a
// filter only adding stays enabled. Without actions the entries still look enabled, but triggering
// one does nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterMenuTest,
    ::testing::Values(
        MenuCase{"tile menu deletes",
                 P::sidebarRow,
                 true,
                 true,
                 {"Edit Filter...", "Edit Icon and Name...", "-", "Add Filter...", "-", "Delete*"},
                 "Delete",
                 {"delete B"}},
        MenuCase{"tile menu edits icon at the tile",
                 P::sidebarRow,
                 true,
                 true,
                 {"Edit Filter...", "Edit Icon and Name...", "-", "Add Filter...", "-", "Delete*"},
                 "Edit Icon and Name...",
                 {"iconAndName B anchored"}},
        MenuCase{"controls bar with All Files adds only",
                 P::controlsBar,
                 false,
                 true,
                 {"!Edit Filter...", "Add Filter...", "!Edit Icon and Name...", "!Delete Filter"},
                 "Add Filter...",
                 {"add"}},
        MenuCase{"controls bar edits the filter",
                 P::controlsBar,
                 true,
                 true,
                 {"Edit Filter...", "Add Filter...", "Edit Icon and Name...", "Delete Filter"},
                 "Edit Filter...",
                 {"edit B"}},
        MenuCase{"without actions nothing happens",
                 P::controlsBar,
                 true,
                 false,
                 {"Edit Filter...", "Add Filter...", "Edit Icon and Name...", "Delete Filter"},
                 "Delete Filter",
                 {}}),
    test::CaseNameOf{});

// The tile menu's "Delete" is drawn in the destructive colour; the other entries keep the menu's.
TEST_F(SidebarTest, TheTileMenuDrawsDeleteAsDestructive) {
    // Deriving from the menu gives access to the protected initStyleOption, so the test reads the
    // very colour the style gets for an entry without having to examine pixels.
    struct ProbedMenu : FilterContextMenu {
        QColor textOf(const QAction* action) const {
            QStyleOptionMenuItem option;
            initStyleOption(&option, action);
            return option.palette.color(QPalette::Text);
        }
    } menu;
    populateFilterMenu(&menu, FilterMenuItems::entries(named("B"), P::sidebarRow, std::nullopt, {}));
    int destructive = 0;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            continue;
        }
        const bool isDelete = action->text() == QLatin1String("Delete");
        // Checks both directions: the deletion entry must have the destructive colour and the
        // others must not. The count afterwards makes sure that such an entry was there, since the
        // loop alone would also pass for a menu without one.
        EXPECT_EQ(menu.textOf(action) == menu.destructiveColor(), isDelete) << action->text().toStdString();
        destructive += isDelete ? 1 : 0;
    }
    EXPECT_EQ(destructive, 1);
}

TEST_F(SidebarTest, AnIconEditForAFilterWithoutATileHasNoAnchor) {
    view->hide();
    const auto entries = FilterMenuItems::entries(
        named("B"), P::controlsBar,
        FilterActions{{},
                      {},
                      [this](Filter* f, const std::optional<QUrl>&, QWidget* anchor) {
                          log.push_back("iconAndName " + titleOf(f) + (anchor ? " anchored" : ""));
                      },
                      {}},
        [](Filter* f) { return FilterAnchorRegistry::shared().anchorView(f); });
    // Index 2 is "Edit Icon and Name..." in the controls bar, after "Edit Filter..." and "Add
    // Filter..."; that placement has no separators to shift it. The anchor is looked up when the
    // action runs, and the hidden column has no view to offer.
    entries[2].action();
    EXPECT_EQ(log, (Log{"iconAndName B"}));
}

// ---- reorder drops ----

struct ReorderCase {
    std::string name;
    const char* dragged;
    const char* over;  // a filter's title, or "zone"
    // Serves twice: whether the mark shows while hovering and whether the drop is accepted. Both
    // must agree, since a mark promises that dropping here changes the order.
    bool indicator;
    std::string expectedOrder;
};

class ReorderDropTest : public SidebarTest, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderDropTest, ShowsTheMarkExactlyWhenTheOrderWouldChange) {
    const ReorderCase& c = GetParam();
    Filter* dragged = named(c.dragged);
    // Sets by hand what a drag started in the column would set. The URI in the mime data names the
    // same filter.
    filters->setDraggedFilter(dragged);
    QMimeData mime;
    mime.setUrls({QUrl(FilterManagerWrapper::uriString(dragged))});
    const bool zone = std::string(c.over) == "zone";
    const int zoneRow = view->listModel()->rowCount() - 1;
    const int row = zone ? zoneRow : view->listModel()->rowOf(named(c.over));
    const QPoint at =
        zone ? view->visualRect(view->listModel()->index(zoneRow, 0)).center() : tileCentre(named(c.over));
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    // The mark and its band grow by animation; the heights measured below hold only once it has
    // finished.
    view->finishAnimations();
    // The first check alone would let a mark on a wrong row pass in the cases that expect none.
    // The second says that in those cases no row has a mark at all.
    EXPECT_EQ(view->indicatorRow() == row, c.indicator);
    EXPECT_EQ(view->indicatorRow() >= 0, c.indicator);
    if (zone) {
        EXPECT_TRUE(view->isDropZoneTargeted());
        // A targeted zone grows even when the drop would change nothing, as with C, which is last
        // already. The 14 for the mark is added only when the order would change.
        EXPECT_EQ(view->visualRect(view->listModel()->index(zoneRow, 0)).height(),
                  (c.indicator ? 14 : 0) + SidebarView::kTargetedDropZoneHeight + SidebarView::kOuterPadding);
    }
    // The mark sits above the row's tile.
    const QPoint dropAt =
        zone ? view->visualRect(view->listModel()->index(zoneRow, 0)).center() : view->tileRect(row).center();
    // The point was computed again after the animation, because the mark moves the tile down and
    // makes the zone higher; the point used for entering may no longer be the centre.
    QDropEvent drop(dropAt, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_EQ(drop.isAccepted(), c.indicator);
    EXPECT_EQ(order(), c.expectedOrder);
    // The dragged filter is forgotten after a refused drop too. If it stayed set, the next drag
    // over the column would be taken for a reorder of it.
    EXPECT_EQ(filters->draggedFilter(), nullptr);
    EXPECT_EQ(view->indicatorRow(), -1);
}

// A drop on a tile puts the dragged filter in front of it: A onto C takes A out, leaving BC, and
// inserts it before C, giving BAC. A onto B gives ABC again, hence no mark. The end zone appends,
// so A ends up last and C stays where it is.
INSTANTIATE_TEST_SUITE_P(Cases, ReorderDropTest,
                         ::testing::Values(ReorderCase{"A onto C", "A", "C", true, "BAC"},
                                           ReorderCase{"C onto A", "C", "A", true, "CAB"},
                                           ReorderCase{"A onto the end zone", "A", "zone", true, "BCA"},
                                           ReorderCase{"A onto itself", "A", "A", false, "ABC"},
                                           ReorderCase{"A onto B", "A", "B", false, "ABC"},
                                           ReorderCase{"C onto the end zone", "C", "zone", false, "ABC"}),
                         test::CaseNameOf{});

TEST_F(SidebarTest, TheEndZoneIsSixteenHighWithoutADrag) {
    const int zoneRow = view->listModel()->rowCount() - 1;
    EXPECT_EQ(view->visualRect(view->listModel()->index(zoneRow, 0)).height(),
              SidebarView::kDropZoneHeight + SidebarView::kOuterPadding);
}

struct ForeignDropCase {
    std::string name;
    QString url;
};

class ForeignDropTest : public SidebarTest, public ::testing::WithParamInterface<ForeignDropCase> {};

TEST_P(ForeignDropTest, IsRefusedEverywhere) {
    QMimeData mime;
    mime.setUrls({QUrl(GetParam().url)});
    for (Filter* over : {named("A"), named("C")}) {
        // Copy and move are both offered, so a refusal comes from the contents and not from a
        // missing action.
        QDragEnterEvent enter(tileCentre(over), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        EXPECT_EQ(view->indicatorRow(), -1);
        QDropEvent drop(tileCentre(over), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    EXPECT_EQ(order(), "ABC");
    EXPECT_EQ(filters->draggedFilter(), nullptr);
    // An empty log also shows that the icon editor wasn't opened and the selection didn't change.
    EXPECT_TRUE(log.empty());
}

// The second case has the form of an object URI but names another store, so it must not resolve to
// a filter here. The third ends in .png and yet is no local file, so the extension alone must not
// be enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignDropTest,
    ::testing::Values(
        ForeignDropCase{"a web address", QStringLiteral("https://example.com/page")},
        ForeignDropCase{
            "a URI of another store",
            QStringLiteral("x-quenbrook-object://6f1c2a9e-0d3b-4c2e-9a51-2f7d1c0b8e44/Filter/p1")},
        ForeignDropCase{"a remote file", QStringLiteral("sftp://host/photo.png")}),
    test::CaseNameOf{});

// ---- image drops ----

struct ImageDropCase {
    std::string name;
    std::vector<std::pair<QString, QByteArray>> files;  // name, contents ("png" = a real PNG)
    // What entering promises, before the contents count: fake.png is offered a copy although it
    // holds plain text. The drop then reads the file, so "accepted" can be false where "offered"
    // is true.
    bool offered;
    bool accepted;
    Log expected;
};

// Encodes a small image in memory, so the test needs no image file beside it. The buffer writes
// straight into the returned bytes.
QByteArray realPNG() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ImageDropTest : public SidebarTest, public ::testing::WithParamInterface<ImageDropCase> {};

TEST_P(ImageDropTest, OpensTheEditorForTheFirstReadableImage) {
    const ImageDropCase& c = GetParam();
    QList<QUrl> urls;
    for (const auto& [name, contents] : c.files) {
        const QString path = home.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The word "png" is a marker replaced by real image data; other contents are written as
        // they are. The QFile is destroyed at the end of each turn, which flushes and closes it
        // before the drop reads the file.
        file.write(contents == "png" ? realPNG() : contents);
        urls << QUrl::fromLocalFile(path);
    }
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = tileCentre(named("B"));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    // Being accepted isn't enough: the action must be a copy, so that the program the file comes
    // from doesn't remove its original.
    EXPECT_EQ(enter.isAccepted() && enter.dropAction() == Qt::CopyAction, c.offered);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_EQ(drop.isAccepted(), c.accepted);
    EXPECT_EQ(log, c.expected);
    // An image dropped on a tile goes to the icon editor and must not be mistaken for a reorder.
    EXPECT_EQ(order(), "ABC");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageDropTest,
    ::testing::Values(ImageDropCase{"a PNG opens the editor at the tile",
                                    {{"icon.png", "png"}},
                                    true,
                                    true,
                                    {"iconAndName B icon.png anchored"}},
                      ImageDropCase{
                          "a text file is offered nothing", {{"notes.txt", "hello"}}, false, false, {}},
                      ImageDropCase{"a PNG name without an image is refused on drop",
                                    {{"fake.png", "not an image"}},
                                    true,
                                    false,
                                    {}},
                      ImageDropCase{"several files use the first that passes",
                                    {{"notes.txt", "hello"}, {"fake.png", "nope"}, {"real.png", "png"}},
                                    true,
                                    true,
                                    {"iconAndName B real.png anchored"}}),
    test::CaseNameOf{});

// ---- what is drawn ----

// The selection looks different with and without the panel's focus, the drop indicator and a reorder
// caught halfway each change the picture: what a person sees follows the state.
TEST_F(SidebarTest, FocusIndicatorAndReorderChangeThePicture) {
    named("B")->setEmojiIcon(QStringLiteral("🍀"));
    // Reloads so that the column takes up the new icon before the first picture; otherwise the
    // change could slip in between two pictures and make them differ for the wrong reason.
    filters->loadFilters();
    filters->setSelectedFilter(named("A"));
    view->setPanelFocused(true);
    const QImage focused = view->grab().toImage();
    view->setPanelFocused(false);
    const QImage unfocused = view->grab().toImage();
    EXPECT_NE(focused, unfocused);
    filters->setDraggedFilter(named("A"));
    QMimeData mime;
    mime.setUrls({QUrl(FilterManagerWrapper::uriString(named("A")))});
    QDragEnterEvent enter(tileCentre(named("C")), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    // Pictures are compared only when nothing moves, except for the last one. A half-grown mark
    // would make this comparison depend on timing.
    view->finishAnimations();
    EXPECT_GE(view->indicatorRow(), 0);
    const QImage indicated = view->grab().toImage();
    EXPECT_NE(indicated, unfocused);
    // A reorder caught halfway: C slides up past A and B.
    QDragLeaveEvent leave;
    QApplication::sendEvent(view->viewport(), &leave);
    filters->setDraggedFilter(nullptr);
    view->finishAnimations();
    // Equality here proves that the mark leaves nothing behind after the drag has left, and that
    // the unfocused picture is a sound base for the comparison that follows.
    EXPECT_EQ(view->grab().toImage(), unfocused);
    filters->moveFilter(named("C"), named("A"));
    ASSERT_TRUE(view->moveAnimator()->isAnimating());
    // Paused, so that the time set on the next line is still the time when the picture is taken.
    view->moveAnimator()->animation()->pause();
    view->moveAnimator()->animation()->setCurrentTime(SidebarView::kMoveDurationMs / 2);
    EXPECT_NE(view->grab().toImage(), unfocused);
}

// ---- animations ----

// The tops of the rows drawn now, by key, in content coordinates.
class SidebarAnimationTest : public SidebarTest {
  protected:
    std::map<QString, int> drawnTops() const {
        std::map<QString, int> tops;
        const int offset = view->verticalScrollBar()->value();
        for (int row = 0; row < view->listModel()->rowCount(); ++row) {
            // Stored under the row's key and not its number, because a reorder changes the numbers
            // while the key still names the same tile before and after.
            tops[view->listModel()->key(row)] = view->moveAnimator()->drawnRect(row).top() + offset;
        }
        return tops;
    }
    QString keyOf(const char* title) const { return FilterManagerWrapper::uriString(named(title)); }
    // Paints a frame and answers how often each key was painted in it.
    std::map<QString, int> paintedCounts() const {
        // repaint() paints at once, where update() would wait for the event loop, so lastPainted()
        // describes this very frame.
        view->viewport()->repaint();
        std::map<QString, int> counts;
        for (const auto& row : view->moveAnimator()->lastPainted()) {
            ++counts[row.key];
        }
        return counts;
    }
    // Holds the slide so that the test sets its time.
    QVariantAnimation* heldSlide() const {
        // Null when there is no slide. A paused animation still follows setCurrentTime(), and
        // setting its full duration ends it as a normal run would.
        QVariantAnimation* slide = view->moveAnimator()->animation();
        if (slide != nullptr) {
            slide->pause();
        }
        return slide;
    }
};

struct SlideCase {
    std::string name;
    int timeMs;
    double fraction;  // of the way from the old place to the new one
};

class SidebarSlideTest : public SidebarAnimationTest, public ::testing::WithParamInterface<SlideCase> {};

// The layout jumps to the new order at once while the drawing catches up: visualRect() gives the
// final place and drawnRect() the place on screen at the moment.
TEST_P(SidebarSlideTest, TilesSlideFromTheirOldPlacesToTheNewOnes) {
    const SlideCase& c = GetParam();
    const std::map<QString, int> before = drawnTops();
    filters->moveFilter(named("C"), named("A"));
    ASSERT_EQ(order(), "CAB");
    ASSERT_TRUE(view->moveAnimator()->isAnimating());
    QVariantAnimation* slide = heldSlide();
    ASSERT_NE(slide, nullptr);
    slide->setCurrentTime(c.timeMs);
    std::map<QString, int> after;
    for (int row = 0; row < view->listModel()->rowCount(); ++row) {
        after[view->listModel()->key(row)] = view->visualRect(view->listModel()->index(row, 0)).top();
    }
    const std::map<QString, int> drawn = drawnTops();
    for (const char* title : {"A", "B", "C"}) {
        const QString key = keyOf(title);
        // Straight interpolation between the two places: a tile that goes from 100 to 50 is
        // expected at 75 when the fraction is 0.5. The tolerance of one pixel covers rounding.
        const double expected = before.at(key) + (after.at(key) - before.at(key)) * c.fraction;
        EXPECT_NEAR(drawn.at(key), expected, 1.0) << title;
    }
    // Guards against an empty success: if C hadn't moved, the positions above would agree at any
    // time.
    EXPECT_NE(before.at(keyOf("C")), after.at(keyOf("C")));
    EXPECT_EQ(view->moveAnimator()->isAnimating(), c.fraction < 1.0);
    // Every row is painted once, none twice, none missing.
    const std::map<QString, int> counts = paintedCounts();
    if (c.fraction < 1.0) {
        EXPECT_EQ(counts.size(), static_cast<size_t>(view->listModel()->rowCount()));
        for (const auto& [key, count] : counts) {
            EXPECT_EQ(count, 1) << key.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Times, SidebarSlideTest,
                         ::testing::Values(SlideCase{"at the start", 0, 0.0}, SlideCase{"midway", 125, 0.5},
                                           SlideCase{"at the end", 250, 1.0}),
                         test::CaseNameOf{});

TEST_F(SidebarAnimationTest, ASecondMoveMidwayStartsFromWhereTheTilesAreDrawn) {
    filters->moveFilter(named("C"), named("A"));
    heldSlide()->setCurrentTime(SidebarView::kMoveDurationMs / 2);
    const std::map<QString, int> midway = drawnTops();
    // CAB becomes BCA while the first slide is only half done.
    filters->moveFilter(named("B"), named("C"));
    ASSERT_EQ(order(), "BCA");
    ASSERT_TRUE(view->moveAnimator()->isAnimating());
    heldSlide()->setCurrentTime(0);
    const std::map<QString, int> restarted = drawnTops();
    for (const char* title : {"A", "B", "C"}) {
        // At time 0 the new slide must draw the tiles where the old one left them. Starting from
        // the layout's places instead would make them jump.
        EXPECT_NEAR(restarted.at(keyOf(title)), midway.at(keyOf(title)), 1.0) << title;
    }
    const std::map<QString, int> counts = paintedCounts();
    EXPECT_EQ(counts.size(), static_cast<size_t>(view->listModel()->rowCount()));
    for (const auto& [key, count] : counts) {
        EXPECT_EQ(count, 1) << key.toStdString();
    }
    heldSlide()->setCurrentTime(SidebarView::kMoveDurationMs);
    EXPECT_FALSE(view->moveAnimator()->isAnimating());
    for (int row = 0; row < view->listModel()->rowCount(); ++row) {
        EXPECT_EQ(view->moveAnimator()->drawnRect(row), view->visualRect(view->listModel()->index(row, 0)));
    }
}

TEST_F(SidebarAnimationTest, AFilterDeletedMidwayVanishesAndTheOthersSettle) {
    filters->moveFilter(named("C"), named("A"));
    heldSlide()->setCurrentTime(SidebarView::kMoveDurationMs / 2);
    // The key is taken before the deletion, because afterwards named("A") is null and can't supply
    // it.
    const QString goneKey = keyOf("A");
    filters->deleteFilter(named("A"));
    ASSERT_EQ(order(), "CB");
    const std::map<QString, int> counts = paintedCounts();
    EXPECT_EQ(counts.count(goneKey), 0u);
    for (const auto& [key, count] : counts) {
        EXPECT_EQ(count, 1) << key.toStdString();
    }
    // The deletion may leave a slide running or end it; either is fine here. What counts is that
    // the rows finally stand where the layout puts them.
    if (view->moveAnimator()->animation() != nullptr) {
        heldSlide()->setCurrentTime(SidebarView::kMoveDurationMs);
    }
    EXPECT_FALSE(view->moveAnimator()->isAnimating());
    for (int row = 0; row < view->listModel()->rowCount(); ++row) {
        EXPECT_EQ(view->moveAnimator()->drawnRect(row), view->visualRect(view->listModel()->index(row, 0)));
    }
}

TEST_F(SidebarAnimationTest, AReloadInTheSameOrderNeitherStartsNorStopsTheSlide) {
    filters->moveFilter(named("C"), named("A"));
    heldSlide()->setCurrentTime(SidebarView::kMoveDurationMs / 2);
    const std::map<QString, int> midway = drawnTops();
    named("B")->setEmojiIcon(QStringLiteral("🍀"));
    filters->loadFilters();
    EXPECT_TRUE(view->moveAnimator()->isAnimating());
    // The unchanged time shows that the reload left the slide alone: a restarted one would be back
    // at 0. The new icon changes contents but neither the keys nor their order.
    EXPECT_EQ(view->moveAnimator()->animation()->currentTime(), SidebarView::kMoveDurationMs / 2);
    EXPECT_EQ(drawnTops(), midway);
}

TEST_F(SidebarAnimationTest, ASlideAndAFadeRunToTheirEndsOnTheirOwn) {
    filters->moveFilter(named("C"), named("A"));
    ASSERT_TRUE(view->moveAnimator()->isAnimating());
    filters->setDraggedFilter(named("A"));
    view->indicatorFade()->setOn(keyOf("B"), true);
    ASSERT_TRUE(view->indicatorFade()->isAnimating());
    // Nothing is paused here, so this test covers what the others bypass: the event loop itself
    // must carry both animations to their ends.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !view->moveAnimator()->isAnimating() && !view->indicatorFade()->isAnimating(); }));
    EXPECT_EQ(view->indicatorFade()->value(keyOf("B")), 1.0);
    for (int row = 0; row < view->listModel()->rowCount(); ++row) {
        EXPECT_EQ(view->moveAnimator()->drawnRect(row), view->visualRect(view->listModel()->index(row, 0)));
    }
}

TEST_F(SidebarAnimationTest, AnAddedFilterFadesInWhileTheZoneSlidesDown) {
    const int zoneBefore = drawnTops().at(QString(SidebarListModel::kDropZoneKey));
    // D goes to the end of the filters, in front of the drop zone, so the zone is the row that has
    // to move down.
    model->insertFilterWithTitle(QStringLiteral("D"), QStringLiteral("c-flag"), model->uiContext().get());
    filters->loadFilters();
    ASSERT_EQ(order(), "ABCD");
    ASSERT_TRUE(view->moveAnimator()->isAnimating());
    heldSlide()->setCurrentTime(SidebarView::kMoveDurationMs / 2);
    // Halfway through the slide the new tile is half opaque, while A, which was there before,
    // stays fully opaque.
    EXPECT_NEAR(view->moveAnimator()->opacity(keyOf("D")), 0.5, 1e-6);
    EXPECT_EQ(view->moveAnimator()->opacity(keyOf("A")), 1.0);
    const int zoneRow = view->listModel()->rowCount() - 1;
    // The scroll value is added to get content coordinates like those of drawnTops(); the longer
    // list may have changed the scroll range.
    const int zoneAfter =
        view->visualRect(view->listModel()->index(zoneRow, 0)).top() + view->verticalScrollBar()->value();
    EXPECT_NEAR(drawnTops().at(QString(SidebarListModel::kDropZoneKey)), (zoneBefore + zoneAfter) / 2.0, 1.0);
    heldSlide()->setCurrentTime(SidebarView::kMoveDurationMs);
    EXPECT_EQ(view->moveAnimator()->opacity(keyOf("D")), 1.0);
}

TEST_F(SidebarAnimationTest, AChangeOfContentsDoesNotSlide) {
    named("B")->setEmojiIcon(QStringLiteral("🍀"));
    filters->loadFilters();
    EXPECT_FALSE(view->moveAnimator()->isAnimating());
}

TEST_F(SidebarAnimationTest, AHiddenColumnMovesAtOnceAndStopsItsTimers) {
    filters->moveFilter(named("C"), named("A"));
    ASSERT_TRUE(view->moveAnimator()->isAnimating());
    // Hides the window and not the view, so the column has to notice being hidden along with its
    // parent. The slide ends at once and no timer runs on for something nobody sees.
    window->hide();
    EXPECT_FALSE(view->moveAnimator()->isAnimating());
    EXPECT_NE(view->moveAnimator()->animation()->state(), QAbstractAnimation::Running);
    filters->moveFilter(named("A"), named("C"));
    EXPECT_FALSE(view->moveAnimator()->isAnimating());
    filters->setDraggedFilter(named("A"));
    view->indicatorFade()->setOn(keyOf("B"), true);
    // While hidden, the fade makes no animation for the key but goes straight to its final value,
    // so the state is right when the column shows again.
    EXPECT_EQ(view->indicatorFade()->animation(keyOf("B")), nullptr);
    EXPECT_EQ(view->indicatorFade()->value(keyOf("B")), 1.0);
}

TEST_F(SidebarAnimationTest, TheScrollToTheSelectionIsAnimatedAndEndsWithTheTileVisible) {
    // With the twelve new ones there are 15 filters and All Files, 16 tiles of 36 and so at least
    // 576 pixels in a window of 300: the last tile is out of sight and scrolling is needed.
    for (int i = 0; i < 12; ++i) {
        model->insertFilterWithTitle(QStringLiteral("F%1").arg(i), QStringLiteral("c-flag"),
                                     model->uiContext().get());
    }
    filters->loadFilters();
    // Ends the slide caused by the insertions first, so that it can't disturb the positions the
    // scroll is measured against.
    view->finishAnimations();
    Filter* last = named("F11");
    ASSERT_NE(last, nullptr);
    const int row = view->listModel()->rowOf(last);
    ASSERT_FALSE(view->viewport()->rect().contains(view->tileRect(row)));
    const int start = view->verticalScrollBar()->value();
    view->scrollToFilter(last);
    // The same animation object serves the later scrolls too, so the pointer is kept and its state
    // checked again below.
    QVariantAnimation* scroll = view->scrollAnimation();
    ASSERT_EQ(scroll->state(), QAbstractAnimation::Running);
    scroll->pause();
    const int end = scroll->endValue().toInt();
    scroll->setCurrentTime(SidebarView::kScrollDurationMs / 2);
    // Halfway in time the scroll bar is halfway between start and end, with a pixel allowed for
    // rounding.
    EXPECT_NEAR(view->verticalScrollBar()->value(), (start + end) / 2.0, 1.0);
    scroll->setCurrentTime(SidebarView::kScrollDurationMs);
    EXPECT_EQ(scroll->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(view->viewport()->rect().contains(view->tileRect(row)));
    // A turn of the wheel takes over from a scroll in flight.
    view->scrollToFilter(nullptr);
    ASSERT_EQ(scroll->state(), QAbstractAnimation::Running);
    // One notch downwards, given as an angle of -120 without a pixel delta, against the direction
    // of the running scroll. The animation must give way, or it would pull the column back from
    // under the user.
    QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(scroll->state(), QAbstractAnimation::Stopped);
    // Back up to All Files: the smallest scroll, to the top.
    view->scrollToFilter(nullptr);
    view->finishAnimations();
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(view->viewport()->rect().contains(view->tileRect(0)));
}

struct FadeCase {
    std::string name;
    // True for the mark coming in, false for it going away after the drag has left.
    bool entering;
    int timeMs;
    double progress;
};

class SidebarIndicatorFadeTest : public SidebarAnimationTest,
                                 public ::testing::WithParamInterface<FadeCase> {};

TEST_P(SidebarIndicatorFadeTest, TheMarkEasesInAndOutWithItsBand) {
    const FadeCase& c = GetParam();
    Filter* dragged = named("A");
    filters->setDraggedFilter(dragged);
    QMimeData mime;
    mime.setUrls({QUrl(FilterManagerWrapper::uriString(dragged))});
    QDragEnterEvent enter(tileCentre(named("C")), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    const int row = view->listModel()->rowOf(named("C"));
    ASSERT_EQ(view->indicatorRow(), row);
    if (!c.entering) {
        // A mark that leaves must start from fully shown, so the entrance is finished first.
        // Without this the leaving fade would begin near 0 and the expected 1.0 at its start would
        // fail.
        view->finishAnimations();
        QDragLeaveEvent leave;
        QApplication::sendEvent(view->viewport(), &leave);
        // The row is given up at once, while the fade for C's key still runs on; the value is
        // therefore asked for by key and not through indicatorRow().
        ASSERT_EQ(view->indicatorRow(), -1);
    }
    QVariantAnimation* fade = view->indicatorFade()->animation(keyOf("C"));
    ASSERT_NE(fade, nullptr);
    fade->pause();
    fade->setCurrentTime(c.timeMs);
    EXPECT_NEAR(view->indicatorFade()->value(keyOf("C")), c.progress, 1e-6);
    // The space above the tile follows the fade, rounded to whole pixels: nothing at 0, half of
    // kHeight at 0.5, all of it at 1. The tile's top moves down by the same amount, so mark and
    // tile don't overlap.
    EXPECT_EQ(view->indicatorBand(row), std::lround(InsertionIndicator::kHeight * c.progress));
    EXPECT_EQ(view->tileRect(row).top(),
              view->visualRect(view->listModel()->index(row, 0)).top() + view->indicatorBand(row));
}

INSTANTIATE_TEST_SUITE_P(Times, SidebarIndicatorFadeTest,
                         ::testing::Values(FadeCase{"entering at the start", true, 0, 0.0},
                                           FadeCase{"entering midway", true, 75, 0.5},
                                           FadeCase{"entering at the end", true, 150, 1.0},
                                           FadeCase{"leaving at the start", false, 0, 1.0},
                                           FadeCase{"leaving midway", false, 75, 0.5},
                                           FadeCase{"leaving at the end", false, 150, 0.0}),
                         test::CaseNameOf{});

struct MarkCase {
    std::string name;
    double progress;
    int expectedAlpha;  // of the line's centre, out of 255
};

// Paints into an image and needs no sidebar, so it takes its parameter without the fixture.
class InsertionMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(InsertionMarkTest, IsAsOpaqueAsItsProgress) {
    const MarkCase& c = GetParam();
    QImage image(80, InsertionIndicator::kHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without the fill the case with progress 0 could read
    // leftover memory.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        InsertionIndicator::paint(painter, QRectF(image.rect()), QColor(0, 0, 255), c.progress);
    }
    // The upper row of the 2-pixel line, which it covers at every scale from 0.8 up.
    const QColor centre = image.pixelColor(40, InsertionIndicator::kHeight / 2 - 1);
    // Half progress gives 0.5 * 255 = 127.5, expected as 128; the tolerance of 3 absorbs rounding
    // in the blending.
    EXPECT_NEAR(centre.alpha(), c.expectedAlpha, 3);
    // A fully transparent pixel carries no colour, so blue is checked only where something was
    // painted. pixelColor() undoes the premultiplication, which is why the half-opaque line still
    // reads as 255.
    if (c.expectedAlpha > 0) {
        EXPECT_EQ(centre.blue(), 255);
    }
}

INSTANTIATE_TEST_SUITE_P(Progress, InsertionMarkTest,
                         ::testing::Values(MarkCase{"gone", 0.0, 0}, MarkCase{"half in", 0.5, 128},
                                           MarkCase{"fully in", 1.0, 255}),
                         test::CaseNameOf{});

}  // namespace
}  // namespace quenbrook
