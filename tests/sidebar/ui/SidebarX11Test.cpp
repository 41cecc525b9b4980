// Filter tiles dragged with a real pointer (xdotool on the test's X display): Qt's own drag runs its
// nested loop between the press and the release, which only a real X server shows.
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "TestPaths.h"
#include "WaitFor.h"
#include "kit/ui/PopoverHost.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "sidebar/FilterManagerWrapper.h"
#include "sidebar/SidebarListModel.h"
#include "sidebar/SidebarTips.h"
#include "sidebar/ui/SidebarView.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quenbrook {
namespace {

// Runs filter gestures against a live window: the fixture stores filters A, B and C in an
// in-memory model, puts a wrapper over it and shows a 44-pixel-wide sidebar column on screen. The
// gesture tests turn tile positions into screen coordinates, hand a scripted pointer run to
// gesture(), then poll the wrapper until its order or selection shows the outcome. The screenshot
// test sends no pointer input; it swaps in a second view with its own tips object and grabs the
// screen around both windows.
class SidebarX11Test : public ::testing::Test {
  protected:
    // A skip or a failed ASSERT here keeps the test body from running, but GoogleTest still calls
    // TearDown(), which therefore has to cope with members that were never set.
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display";
        }
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        // The insertion order is the starting order "ABC" that the tests build on.
        for (const char* title : {"A", "B", "C"}) {
            model->insertFilterWithTitle(QString::fromLatin1(title), QStringLiteral("c-flag"),
                                         model->uiContext().get());
        }
        FilterManagerWrapper::Environment env;
        env.dataModel = model.get();
        env.context = model->uiContext();
        env.defaults = &defaults;
        filters = std::make_unique<FilterManagerWrapper>(std::move(env), false);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new SidebarView(filters.get(), nullptr, window.get());
        view->setFixedWidth(44);
        layout->addWidget(view);
        window->resize(44, 300);
        window->move(200, 200);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override {
        // Users go before what they use: the window deletes its child views, which hold a raw
        // pointer to the wrapper, and the wrapper in turn points into the model. After a skip both
        // resets do nothing and model is still null.
        window.reset();
        filters.reset();
        if (model) {
            test::drainDataModel(*model);
        }
    }

    Filter* named(const char* title) const {
        for (Filter* f : filters->filters()) {
            if (f->title() == QLatin1String(title)) {
                return f;
            }
        }
        return nullptr;
    }

    // Tile rectangles are relative to the viewport, while xdotool's mousemove takes screen
    // coordinates.
    QPoint globalTileCentre(Filter* filter) const {
        return view->viewport()->mapToGlobal(view->tileRect(view->listModel()->rowOf(filter)).center());
    }

    // Titles are one letter each, so joining them gives an unambiguous string such as "BAC".
    std::string order() const {
        std::string out;
        for (Filter* f : filters->filters()) {
            out += f->title().toStdString();
        }
        return out;
    }

    // The pause after each move, in seconds, spreads the motion out so that the application can
    // handle one position before the next arrives.
    static QStringList moveTo(QPoint at) {
        return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("sleep"), QStringLiteral("0.15")};
    }

    // One xdotool run for the whole gesture, started without waiting: the drag's nested loop must run
    // while the pointer moves.
    void gesture(const QStringList& steps) {
        xdotool.start(QStringLiteral("xdotool"), steps);
        ASSERT_TRUE(xdotool.waitForStarted());
    }

    test::TempHome home;
    // Its initializer calls home, so home has to be declared first.
    platform::UserDefaults defaults{home.filePath(QStringLiteral("settings.cbor"))};
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<FilterManagerWrapper> filters;
    std::unique_ptr<QWidget> window;
    SidebarView* view = nullptr;
    // A member rather than a local of gesture(), because destroying a running QProcess kills it
    // and the pointer run has to outlast that call.
    QProcess xdotool;
};

TEST_F(SidebarX11Test, DraggingAOntoCPlacesItAboveC) {
    const QPoint a = globalTileCentre(named("A"));
    const QPoint c = globalTileCentre(named("C"));
    QStringList steps = moveTo(a);
    steps << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
          << QStringLiteral("0.2");
    // Offsets count from the tile centres, not from the previous step. The release comes 2 pixels
    // below C's centre and A must still land above C: taking A out of "ABC" leaves "BC", and
    // inserting it before C gives "BAC".
    steps << moveTo(a + QPoint(0, 6)) << moveTo(a + QPoint(0, 20)) << moveTo(c - QPoint(0, 4)) << moveTo(c)
          << moveTo(c + QPoint(0, 2));
    steps << QStringLiteral("mouseup") << QStringLiteral("1");
    gesture(steps);
    // The scripted pauses alone take 1.1 s (0.15 + 0.2 + 5 × 0.15), so the result has to be waited
    // for.
    EXPECT_TRUE(test::waitUntil([&] { return order() == "BAC"; }, 15000)) << order();
    EXPECT_TRUE(test::waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }));
    // A finished drag must neither count as a click that selects nor leave a filter marked as
    // dragged.
    EXPECT_EQ(filters->selectedFilter(), nullptr);
    EXPECT_EQ(filters->draggedFilter(), nullptr);
}

TEST_F(SidebarX11Test, AWiggleOfTwoPixelsSelects) {
    const QPoint b = globalTileCentre(named("B"));
    QStringList steps = moveTo(b);
    steps << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
          << QStringLiteral("0.1");
    // Both points lie 2 pixels from the press, one to the right and one below, so the gesture has
    // to stay a click.
    steps << moveTo(b + QPoint(2, 0)) << moveTo(b + QPoint(0, 2));
    steps << QStringLiteral("mouseup") << QStringLiteral("1");
    gesture(steps);
    EXPECT_TRUE(test::waitUntil([&] { return filters->selectedFilter() == named("B"); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }));
    EXPECT_EQ(order(), "ABC");
}

// Tips that show a plain popover at the column, as the tips side's view would be shown.
class PopoverTips : public SidebarTips {
  public:
    bool allowsTips() const override { return true; }
    bool isFiltersTipCurrent() const override { return true; }
    // The answers above are constant, so there is never a change to report and the handler can be
    // dropped.
    void setChangeHandler(std::function<void()>) override {}
    void invalidateFiltersTip() override {}
    void showFiltersTip(const QRect& rect) override {
        // The popover is built on the first request and reused later; until then host stays null,
        // which tells the test whether a tip was ever asked for.
        if (!host) {
            auto* label = new QLabel(QStringLiteral("Filters\nChoose a filter to narrow the list."));
            label->setMargin(12);
            host = std::make_unique<PopoverHost>(label);
        }
        host->showRelativeTo(owner, QRectF(rect), PopoverHost::Edge::Right);
    }
    void hideFiltersTip() override {
        // Hiding may be requested before any tip was shown.
        if (host) {
            host->hide();
        }
    }
    // Not owned; it has to be set before the first showFiltersTip(), which passes it on as the
    // popover's anchor.
    QWidget* owner = nullptr;
    std::unique_ptr<PopoverHost> host;
};

TEST_F(SidebarX11Test, ScreenshotOfTheFiltersTipBesideTheColumn) {
    auto tips = std::make_shared<PopoverTips>();
    tips->owner = window.get();
    auto* tipped = new SidebarView(filters.get(), tips, window.get());
    tipped->setFixedWidth(44);
    window->layout()->addWidget(tipped);
    view->hide();
    tipped->show();
    // Qt applies layout changes through posted events, so the new column gets its geometry here,
    // before updateTip() relies on it.
    QApplication::processEvents();
    tipped->updateTip();
    ASSERT_TRUE(tips->host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tips->host.get()));
    QTest::qWait(300);  // no event says the tip is drawn on the screen
    // Covers both windows plus a 10-pixel margin on each side; window id 0 below grabs from the
    // whole screen, so the popover's separate window is included.
    const QRect area = window->frameGeometry().united(tips->host->frameGeometry()).adjusted(-10, -10, 10, 10);
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString folder = QStringLiteral(QB_SCREENSHOT_DIR);
    // QPixmap::save() doesn't create directories; mkpath() also succeeds if the folder already
    // exists.
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/sidebar-filters-tip.png")));
    // The tip's leading edge is right of the column.
    EXPECT_GE(tips->host->frameGeometry().left(), tipped->mapToGlobal(QPoint(tipped->width(), 0)).x());
}

}  // namespace
}  // namespace quenbrook
