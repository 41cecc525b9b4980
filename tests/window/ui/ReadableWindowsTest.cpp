// What a person sees and hears of the main window and the settings window, in the light and the dark
// appearance, at the screen scales 1 and 2: every icon-only control's symbol stands out from its
// background (at least 3:1), as do the settings tabs' and the product menu's symbols; no text is cut
// off by its widget; every control has a name a screen reader can say, and every icon-only button a
// tool tip. A switch of the appearance while the window shows repaints it.
#include "MainWindowAssemblyFixture.h"
#include "SettingsFixture.h"
#include "kit/SettingKeys.h"

#include "kit/SharedConstants.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "shell/ui/Appearance.h"
#include "sidebar/FilterManagerWrapper.h"
#include "sidebar/ui/SidebarView.h"
#include "window/ui/ControlsBarView.h"
#include "window/ui/MainWindowView.h"
#include "window/ui/QBMainWindow.h"
#include "window/ui/QBSettingsView.h"
#include "window/ui/SettingsWindow.h"

#include "CaseNames.h"
#include "ReadableChecks.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>

namespace quenbrook {
namespace {

using test::chooseLook;
using test::commonColour;
using test::Look;
using test::pixelRect;
using test::render;
using test::symbolContrast;

// ---- the main window ---------------------------------------------------------------------------------

class MainWindowLooks : public MainWindowAssemblyTest, public ::testing::WithParamInterface<Look> {
  protected:
    void TearDown() override {
        chooseLook(appearance_, 1);
        MainWindowAssemblyTest::TearDown();
    }
    QBMainWindow* shownWindow() {
        build();
        QBMainWindow* window = assembly_->window();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
    Appearance appearance_;
};

TEST_P(MainWindowLooks, SymbolsStandOutAndNoTextIsCutOff) {
    chooseLook(appearance_, GetParam().uiMode);
    QBMainWindow* window = shownWindow();
    EXPECT_GT(test::expectReadable(window, GetParam(), GetParam().name), 0);

    // The product menu's entries.
    auto* cog = window->findChild<QToolButton*>(QStringLiteral("cogMenuButton"));
    ASSERT_NE(cog, nullptr);
    QMenu* menu = cog->menu();
    ASSERT_NE(menu, nullptr);
    // What the menu does as it opens: its entries take their symbols then.
    Q_EMIT menu->aboutToShow();
    menu->ensurePolished();
    menu->adjustSize();
    const QColor menuBackground = commonColour(render(menu, 1.0), menu->rect());
    test::keepPicture(render(menu, GetParam().ratio), "product menu", GetParam().name);
    int symbols = 0;
    for (QAction* action : menu->actions()) {
        if (!action->icon().isNull()) {
            EXPECT_GE(symbolContrast(action->icon(), QSize(16, 16), GetParam().ratio, menuBackground), 3.0)
                << action->text().toStdString();
            ++symbols;
        }
    }
    EXPECT_GT(symbols, 5);
}

// Fourteen filters in a 700 x 500 window: the column's scroll bar stands beside whole tiles.
TEST_P(MainWindowLooks, AColumnOfMoreFiltersThanFitShowsItsScrollBarBesideTheTiles) {
    chooseLook(appearance_, GetParam().uiMode);
    QBMainWindow* window = shownWindow();
    auto* view = window->findChild<MainWindowView*>();
    ASSERT_NE(view, nullptr);
    // The window's own data model: the filters a first run made, and more up to fourteen.
    ZMDataModel* shared = ZMDataModel::sharedDataModel();
    ASSERT_NE(shared, nullptr);
    FilterManagerWrapper& filters = view->filterManager();
    std::vector<Filter*> added;
    for (int i = int(filters.filters().size()); i < 14; ++i) {
        added.push_back(shared->insertFilterWithTitle(QStringLiteral("Filter %1").arg(i + 1),
                                                      QStringLiteral("c-flag"), shared->uiContext().get()));
    }
    filters.loadFilters();
    window->resize(700, 500);
    auto* sidebar = window->findChild<SidebarView*>();
    ASSERT_NE(sidebar, nullptr);
    const bool barShown = test::waitUntil([&] { return sidebar->verticalScrollBar()->isVisible(); });
    EXPECT_TRUE(barShown) << sidebar->model()->rowCount() << " rows in " << sidebar->height();
    EXPECT_TRUE(test::waitUntil([&] { return sidebar->width() > MainWindowView::kSidebarWidth; }));
    EXPECT_GE(sidebar->viewport()->width(), MainWindowView::kSidebarWidth);
    // The added tiles fade in: the picture is taken once they have.
    sidebar->finishAnimations();
    QCoreApplication::processEvents();
    test::keepPicture(render(window, GetParam().ratio), "main window, fourteen filters", GetParam().name);
    // The next cases see the window as it was.
    for (Filter* filter : added) {
        filters.deleteFilter(filter);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, MainWindowLooks, test::looks(), test::CaseNameOf());

TEST_F(MainWindowAssemblyTest, EveryControlHasANameAndEveryIconOnlyButtonATip) {
    build();
    QBMainWindow* window = assembly_->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    test::expectNamedControls(window, "main window");
}

// The desktop (or the setting) turns dark while the window shows: the window is drawn again in the
// new colours, its symbols with it, and back.
TEST_F(MainWindowAssemblyTest, AnAppearanceSwitchRepaintsTheShownWindow) {
    Appearance appearance;
    chooseLook(appearance, 1);
    build();
    QBMainWindow* window = assembly_->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* toolbar = window->findChild<QWidget*>(QStringLiteral("MainWindowToolbar"));
    ASSERT_NE(toolbar, nullptr);
    // What the screen shows: the window's own pixels, as the last repaint left them.
    const auto toolbarShade = [&] {
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        return commonColour(shot, pixelRect(toolbar, window, shot.devicePixelRatio())).lightness();
    };
    ASSERT_TRUE(test::waitUntil([&] { return toolbarShade() > 128; }));

    chooseLook(appearance, 2);
    EXPECT_TRUE(test::waitUntil([&] { return toolbarShade() < 128; })) << toolbarShade();
    EXPECT_GT(test::expectReadableSymbols(window, 1.0, "switched to dark"), 0);

    chooseLook(appearance, 1);
    EXPECT_TRUE(test::waitUntil([&] { return toolbarShade() > 128; })) << toolbarShade();
    EXPECT_GT(test::expectReadableSymbols(window, 1.0, "switched back to light"), 0);
}

// ---- the settings window -----------------------------------------------------------------------------

class SettingsLooks : public ::testing::TestWithParam<Look>, public test::SettingsFixture {
  protected:
    void TearDown() override { chooseLook(appearance_, 1); }
    Appearance appearance_;
};

TEST_P(SettingsLooks, EveryTabsSymbolsStandOutAndNoTextIsCutOff) {
    chooseLook(appearance_, GetParam().uiMode);
    SettingsWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QBSettingsView*>();
    ASSERT_NE(tabs, nullptr);
    const QImage picture = render(&window, GetParam().ratio);
    for (int index = 0; index < tabs->count(); ++index) {
        const std::string where = GetParam().name + std::string(", ") + tabs->tabText(index).toStdString();
        ASSERT_FALSE(tabs->tabIcon(index).isNull()) << where;
        const QRect tab = tabs->tabBar()->tabRect(index).translated(tabs->tabBar()->mapTo(&window, QPoint()));
        const QColor background =
            commonColour(picture, QRect(tab.topLeft() * GetParam().ratio, tab.size() * GetParam().ratio));
        EXPECT_GE(symbolContrast(tabs->tabIcon(index), tabs->iconSize(), GetParam().ratio, background), 3.0)
            << where;
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
        test::expectReadableText(&window, GetParam().ratio, where);
        test::expectNothingClipped(&window, where);
        test::keepPicture(render(&window, GetParam().ratio), "settings", where);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, SettingsLooks, test::looks(), test::CaseNameOf());

class SettingsNames : public ::testing::Test, public test::SettingsFixture {};

TEST_F(SettingsNames, EveryControlOfEveryTabHasAName) {
    SettingsWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QBSettingsView*>();
    ASSERT_NE(tabs, nullptr);
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
        test::expectNamedControls(tabs->widget(index), tabs->tabText(index).toStdString());
    }
}

}  // namespace
}  // namespace quenbrook
