#include "CaseNames.h"
#include "FakeItemsListSource.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/MainWindowFocusRouter.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "window/MainWindowActions.h"
#include "window/ui/ControlsBarIcon.h"
#include "window/ui/ControlsBarView.h"
#include "window/ui/FilterPopupButton.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenbrook {
namespace {

using EmptySource = test::FakeItemsListSource;

// The items table as the bar reaches it through the router: counts the scroll requests.
class CountingTable : public QObject, public ItemsTableFocusTarget {
  public:
    // Focus and rename requests are ignored; the tests count nothing but scrolls.
    void focusItemsTable(bool) override {}
    void renameItem(FileItem*) override {}
    void scrollFirstSelectedRowToVisible() override { ++scrolls; }
    int scrolls = 0;
};

// Settings and currentApp are prepared before makeBar() when the bar should find them at its
// start, and changed afterwards when it should follow them.
class ControlsBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        defaults = std::make_unique<platform::UserDefaults>(home.filePath(QStringLiteral("settings.cbor")));
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        ItemsManagerWrapper::Environment env;
        env.itemsManager = std::make_shared<EmptySource>();
        env.mainWindowIsVisible = [] { return true; };
        env.observe = false;
        env.dataModel = model.get();
        env.defaults = defaults.get();
        wrapper = std::make_unique<ItemsManagerWrapper>(std::move(env));
        // Passed twice because the table is both a QObject and the focus target.
        router.setItemsTable(&table, &table);
    }
    // Users are destroyed before what they use: the bar points to the wrapper, and the wrapper to
    // the model and the settings. The model is drained before it goes.
    void TearDown() override {
        bar.reset();
        wrapper.reset();
        ASSERT_TRUE(test::drainDataModel(*model));
        model.reset();
    }

    void makeBar() {
        ControlsBarView::Environment env;
        env.defaults = defaults.get();
        env.currentApplicationID = [this] { return currentApp; };
        env.iconForApplication = [this](const QString& id) {
            ++iconLookups;
            // Any other application, and also no application, gets a null icon; that is how a test
            // makes the bar fall back to its own symbol.
            return id == QLatin1String("org.example.Editor") ? editorIcon() : QIcon();
        };
        // Keeps the callback so that a test can announce a change itself; nothing is observed on
        // the real desktop.
        env.observeActiveApplication = [this](QObject*, std::function<void()> onChange) {
            applicationChanged = std::move(onChange);
        };
        // Stores the block with its delay instead of starting a timer. Nothing runs before
        // runScheduled().
        env.schedule = [this](int delayMs, QObject*, std::function<void()> block) {
            scheduled.push_back({delayMs, std::move(block)});
        };
        bar = std::make_unique<ControlsBarView>(wrapper.get(), &router, std::move(env));
        // The bar stands in no parent layout, so its width is given here; the Layout test measures
        // from it.
        bar->resize(520, ControlsBarView::kHeight);
    }

    static QIcon editorIcon() {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::darkGreen);
        return QIcon(pixmap);
    }

    // Runs what the bar scheduled; answers the delays it asked for.
    std::vector<int> runScheduled() {
        std::vector<int> delays;
        // The list is taken over before the blocks run, so a block that schedules again adds to a
        // new list and not to the one being walked. A moved-from vector has no promised content,
        // hence the clear().
        auto pending = std::move(scheduled);
        scheduled.clear();
        for (auto& [delay, block] : pending) {
            delays.push_back(delay);
            block();
        }
        return delays;
    }

    // QButtonGroup answers -1 when no button is checked, which is the tag expected for an unknown
    // setting.
    int checkedTag(QLatin1StringView key) const { return bar->pickerGroup(QString(key))->checkedId(); }
    // Goes through the button's click(), so the bar gets the same signals as from a user. The tag
    // must belong to an existing segment.
    void click(QLatin1StringView key, int tag) { bar->pickerGroup(QString(key))->button(tag)->click(); }

    test::TempHome home;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<ItemsManagerWrapper> wrapper;
    MainWindowFocusRouter router;
    CountingTable table;
    std::unique_ptr<ControlsBarView> bar;
    QString currentApp;
    int iconLookups = 0;
    std::function<void()> applicationChanged;
    std::vector<std::pair<int, std::function<void()>>> scheduled;
};

// ---- the pickers show the settings, including the values assumed for absent keys ----

struct PickerCase {
    const char* name;
    QLatin1StringView key;
    QVariant stored;  // invalid: absent
    // The id of the segment shown as selected, or -1 for none.
    int expectedTag;
};

class PickerSettingTest : public ControlsBarTest, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(PickerSettingTest, ShowsTheSetting) {
    const PickerCase& c = GetParam();
    if (c.stored.isValid()) {
        defaults->setValue(QString(c.key), c.stored);
    }
    makeBar();
    EXPECT_EQ(checkedTag(c.key), c.expectedTag);
}

// The absent cases fix the assumed values: 1 for the row mode, 0 for the sort mode and 2 for the
// item type. A stored 7 fits no segment, so nothing is selected and the bar does not fall back to
// 2.
INSTANTIATE_TEST_SUITE_P(
    Pickers, PickerSettingTest,
    ::testing::Values(PickerCase{"row mode absent is expanded", kRowModeKey.name, QVariant(), 1},
                      PickerCase{"row mode compact", kRowModeKey.name, 0, 0},
                      PickerCase{"sort mode absent is by date", kSortModeKey.name, QVariant(), 0},
                      PickerCase{"sort mode by name", kSortModeKey.name, 1, 1},
                      PickerCase{"item type absent shows both", kItemTypeKey.name, QVariant(), 2},
                      PickerCase{"item type web pages", kItemTypeKey.name, 1, 1},
                      PickerCase{"item type unknown selects nothing", kItemTypeKey.name, 7, -1}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(ControlsBarTest, TypePickerWithItemTypeAbsentSelectsShowBothIcon) {
    makeBar();
    QAbstractButton* selected = bar->pickerGroup(QString(kItemTypeKey.name))->checkedButton();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->accessibleName(), QStringLiteral("Show Files and URLs"));
}

// ---- choosing a segment writes the setting; row size and sort order keep the selection in view ----

struct ChoiceCase {
    const char* name;
    QLatin1StringView key;
    int tag;
    QVariant expectedValue;  // invalid: not written
    int expectedScrolls;
};

class SegmentChoiceTest : public ControlsBarTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SegmentChoiceTest, WritesAndScrolls) {
    const ChoiceCase& c = GetParam();
    makeBar();
    click(c.key, c.tag);
    const QString key = QString(c.key);
    if (c.expectedValue.isValid()) {
        // -1 is the value for an absent key and no segment has that tag, so a choice that was not
        // written cannot pass.
        EXPECT_EQ(defaults->integerValue(key, -1), c.expectedValue.toLongLong());
    } else {
        // The segment was already selected through the assumed value. Clicking it must not turn
        // that assumption into a stored setting.
        EXPECT_FALSE(defaults->hasStoredValue(key));
    }
    EXPECT_EQ(checkedTag(c.key), c.tag);
    EXPECT_EQ(table.scrolls, 0) << "the scroll waits for its delay";
    const std::vector<int> delays = runScheduled();
    EXPECT_EQ(table.scrolls, c.expectedScrolls);
    // Also holds when nothing was scheduled, since the list is empty then; the number of scrolls
    // is checked separately above.
    for (int delay : delays) {
        EXPECT_EQ(delay, ControlsBarView::kScrollDelayMs);
    }
}

// The two "again" cases click what is selected while the key is absent, sort tag 0 and row tag 1,
// so they expect neither a write nor a scroll.
INSTANTIATE_TEST_SUITE_P(
    Segments, SegmentChoiceTest,
    ::testing::Values(
        ChoiceCase{"sort by name scrolls", kSortModeKey.name, 1, 1, 1},
        ChoiceCase{"compact rows scroll", kRowModeKey.name, 0, 0, 1},
        ChoiceCase{"selected sort segment again does nothing", kSortModeKey.name, 0, QVariant(), 0},
        ChoiceCase{"selected row segment again does nothing", kRowModeKey.name, 1, QVariant(), 0},
        ChoiceCase{"item type does not scroll", kItemTypeKey.name, 0, 0, 0},
        ChoiceCase{"item type links does not scroll", kItemTypeKey.name, 1, 1, 0}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(ControlsBarTest, FollowsOtherWritersAndScrollsOnlyOnChanges) {
    makeBar();
    // The main window's menu switches the sort order: the picker follows and the selection is kept in
    // view, once.
    defaults->setValue(QString(kSortModeKey.name), 1);
    // Checked before the scheduled blocks run: the picker follows the setting at once, and just
    // the scroll is delayed.
    EXPECT_EQ(checkedTag(kSortModeKey.name), 1);
    runScheduled();
    EXPECT_EQ(table.scrolls, 1);
    // The same value written again is no change.
    defaults->setValue(QString(kSortModeKey.name), 1);
    runScheduled();
    EXPECT_EQ(table.scrolls, 1);
    defaults->setValue(QString(kItemTypeKey.name), 0);
    EXPECT_EQ(checkedTag(kItemTypeKey.name), 0);
    runScheduled();
    // Still one: a new item type moves the picker but asks for no scroll.
    EXPECT_EQ(table.scrolls, 1);
}

TEST_F(ControlsBarTest, DelayedScrollWithTheTableGoneDoesNothing) {
    makeBar();
    click(kSortModeKey.name, 1);
    // Takes the table away between the click and its delayed scroll, so the block must look for
    // the table when it runs and cope with finding none.
    router.setItemsTable(nullptr, nullptr);
    runScheduled();
    EXPECT_EQ(table.scrolls, 0);
}

// ---- with the window's view actions the View and Sort pickers and the toggle go through them ----

TEST_F(ControlsBarTest, PickersAndToggleGoThroughTheWindowsViewActions) {
    // The window's actions over the same settings, each call noted.
    MainWindowActions::Options options;
    options.defaults = defaults.get();
    MainWindowActions actions([] {}, [] {}, std::move(options));
    std::vector<std::string> calls;
    // Wraps a member function of the actions so that its name is logged before it runs. The name
    // and the pointer are captured by value, as they are parameters that end with this call.
    const auto through = [&](const char* name, void (MainWindowActions::*act)()) {
        return [&calls, &actions, name, act] {
            calls.emplace_back(name);
            (actions.*act)();
        };
    };
    makeBar();
    ControlsBarView::ViewActions viewActions;
    viewActions.showLargeRows = through("large", &MainWindowActions::showLargeRows);
    viewActions.showSmallRows = through("small", &MainWindowActions::showSmallRows);
    viewActions.sortByName = through("name", &MainWindowActions::sortByName);
    viewActions.recentOnTop = through("recent", &MainWindowActions::recentOnTop);
    viewActions.toggleOnlyActiveApp = through("toggle", &MainWindowActions::toggleOnlyActiveApp);
    bar->setViewActions(std::move(viewActions));

    // With the settings absent the bar starts at row tag 1 and sort tag 0. Each of these clicks
    // therefore lands on a segment that is not selected and counts as a change.
    click(kRowModeKey.name, 0);
    click(kRowModeKey.name, 1);
    click(kSortModeKey.name, 1);
    click(kSortModeKey.name, 0);
    bar->activeAppToggle()->click();
    click(kItemTypeKey.name, 1);  // no view action: the bar writes the type itself
    EXPECT_EQ(calls, (std::vector<std::string>{"small", "large", "name", "recent", "toggle"}));
    // Rows went to 0 and back to 1, and the sort order to 1 and back to 0. The stored values are
    // the last ones chosen, written by the actions.
    EXPECT_EQ(defaults->integerValue(QString(kRowModeKey.name), -1), 1);
    EXPECT_EQ(defaults->integerValue(QString(kSortModeKey.name), -1), 0);
    EXPECT_TRUE(defaults->boolValue(QString(kOnlyActiveAppKey.name), false));
    EXPECT_TRUE(bar->activeAppToggle()->isChecked());
    EXPECT_EQ(defaults->integerValue(QString(kItemTypeKey.name), -1), 1);
    EXPECT_EQ(checkedTag(kSortModeKey.name), 0);
    // Each change of row size or sort order keeps the selection in view, as without the actions.
    runScheduled();
    // Two row changes and two sort changes make four; the toggle and the item type add nothing.
    EXPECT_EQ(table.scrolls, 4);
}

// ---- the current-application toggle ----

TEST_F(ControlsBarTest, WithoutApplicationShowsAppSymbolAndStillToggles) {
    makeBar();
    EXPECT_FALSE(bar->showsApplicationIcon());
    EXPECT_FALSE(bar->activeAppToggle()->icon().isNull()) << "the app symbol";
    EXPECT_EQ(bar->activeAppToggle()->iconSize(), QSize(16, 16));
    EXPECT_EQ(bar->activeAppToggle()->toolTip(), QStringLiteral("Show only files from current app"));
    const QString key = QString(kOnlyActiveAppKey.name);
    bar->activeAppToggle()->click();
    // Here and below the fallback is the opposite of the expected value, so a click that stored
    // nothing would be noticed.
    EXPECT_TRUE(defaults->boolValue(key, false));
    EXPECT_TRUE(bar->activeAppToggle()->isChecked());
    bar->activeAppToggle()->click();
    EXPECT_FALSE(defaults->boolValue(key, true));
    EXPECT_FALSE(bar->activeAppToggle()->isChecked());
}

TEST_F(ControlsBarTest, ToggleFollowsTheActiveApplication) {
    currentApp = QStringLiteral("org.example.Editor");
    makeBar();
    EXPECT_TRUE(bar->showsApplicationIcon());
    EXPECT_EQ(bar->activeAppToggle()->iconSize(), QSize(20, 20)) << "28 points less 4 on each side";
    // An assertion, because calling an empty std::function throws.
    ASSERT_TRUE(applicationChanged);
    // The id changes first and the notice follows, since the callback carries no id and the bar
    // has to ask for it again.
    currentApp.clear();
    applicationChanged();
    EXPECT_FALSE(bar->showsApplicationIcon());
    currentApp = QStringLiteral("org.example.Editor");
    applicationChanged();
    EXPECT_TRUE(bar->showsApplicationIcon());
}

TEST_F(ControlsBarTest, ToggleFollowsOtherWriters) {
    makeBar();
    defaults->setValue(QString(kOnlyActiveAppKey.name), true);
    EXPECT_TRUE(bar->activeAppToggle()->isChecked());
}

// ---- the filter popup ----

TEST_F(ControlsBarTest, FilterPopupFillsItsMenuFromItsWindowEachTimeItOpens) {
    makeBar();
    QMenu* menu = bar->filterPopupButton()->filterMenu();
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(menu->actions().isEmpty()) << "no entries before the window hands them over";

    // Counts how often the entries are asked for, which tells filling on each opening apart from
    // filling once and keeping them.
    int fills = 0;
    bar->filterPopupButton()->setMenuItems([&fills](QMenu* m) {
        ++fills;
        m->addAction(QStringLiteral("Edit Filter..."))->setEnabled(false);
        m->addAction(QStringLiteral("Add Filter..."));
    });
    Q_EMIT menu->aboutToShow();
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(fills, 2) << "filled afresh each time, for the filter selected then";
    ASSERT_EQ(menu->actions().size(), 2) << "opening again does not pile entries up";
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    EXPECT_TRUE(menu->actions().at(1)->isEnabled());
}

// ---- artwork ----

struct IconCase {
    const char* name;
    int height;
    bool found;
    QSize size;
};

class ControlsBarIconTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(ControlsBarIconTest, ScaledToHeightOrQuestionMarkAtOwnSize) {
    const IconCase& c = GetParam();
    // Starts as the opposite of what is expected, so a function that never writes to it fails.
    bool found = !c.found;
    // At a scale of 1.0 the pixmap's pixel size can be compared directly with the size in the
    // table.
    const QPixmap pixmap = controlsBarPixmap(QString::fromLatin1(c.name), c.height, Qt::black, 1.0, &found);
    EXPECT_EQ(found, c.found);
    // The width follows from the image's own shape: "show-both-icon" at height 14 is 19 wide. The
    // replacement for an unknown name stays 16 by 16 even when 14 was asked for.
    EXPECT_EQ(pixmap.size(), c.size);
    // Something is drawn in either case.
    const QImage image = pixmap.toImage();
    bool drawn = false;
    // Looks for one pixel that is not fully transparent and stops there, as a right size alone
    // would also fit an empty image.
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x) {
            drawn = qAlpha(image.pixel(x, y)) > 0;
        }
    }
    EXPECT_TRUE(drawn);
}

INSTANTIATE_TEST_SUITE_P(Artwork, ControlsBarIconTest,
                         ::testing::Values(IconCase{"compact-rows-icon", 14, true, QSize(14, 14)},
                                           IconCase{"show-both-icon", 14, true, QSize(19, 14)},
                                           IconCase{"filters-icon", 14, true, QSize(14, 14)},
                                           IconCase{"quenbrook-menu-icon", 16, true, QSize(16, 16)},
                                           IconCase{"no-such-icon", 14, false, QSize(16, 16)},
                                           IconCase{"../status-item/menubarIconFrame-1", 14, false,
                                                    QSize(16, 16)}),
                         [](const auto& info) { return test::caseName(info.param.name); });

// Goes through the bar's own table of pickers, so a segment added there is covered without a
// change here.
TEST(ControlsBarArtwork, EveryNamedImageExists) {
    for (const auto& picker : ControlsBarView::pickers()) {
        for (const auto& segment : picker.segments) {
            EXPECT_TRUE(hasControlsBarArtwork(QString::fromLatin1(segment.icon))) << segment.icon;
        }
    }
    EXPECT_TRUE(hasControlsBarArtwork(QString(FilterPopupButton::kIconName)));
}

TEST_F(ControlsBarTest, Layout) {
    currentApp = QStringLiteral("org.example.Editor");
    makeBar();
    // Showing the bar applies its layout; before that, the positions of its children need not be
    // the final ones.
    bar->show();
    EXPECT_EQ(bar->height(), 44);
    EXPECT_EQ(bar->filterPopupButton()->size(), QSize(28, 28));
    EXPECT_EQ(bar->activeAppToggle()->size(), QSize(28, 28));
    // Left group on the left, pickers on the right.
    EXPECT_LT(bar->filterPopupButton()->geometry().right(), bar->activeAppToggle()->geometry().left());
    // The group is no widget and has no position, so the picker is reached as the parent of one of
    // its buttons.
    QWidget* typePicker = bar->pickerGroup(QString(kItemTypeKey.name))->button(2)->parentWidget();
    EXPECT_EQ(typePicker->accessibleName(), QStringLiteral("Type"));
    EXPECT_EQ(typePicker->toolTip(), QStringLiteral("Show files, URLs, or both"));
    // QRect::right() is the last column inside the rectangle, hence the extra 1. In a bar 520 wide
    // a picker ending at column 507 leaves 520 - 507 - 1 = 12.
    EXPECT_EQ(bar->width() - typePicker->geometry().right() - 1, 12);
}

}  // namespace
}  // namespace quenbrook
