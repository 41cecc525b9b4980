#pragma once

#include "FakeItemsListSource.h"
#include "FakePreviewPanel.h"
#include "InMemoryDataModel.h"
#include "ManualClock.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "items/ItemsHostWindow.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/MainWindowFocusRouter.h"
#include "items/PreviewPanel.h"
#include "items/ui/ItemsListView.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "sidebar/FavoritesManagerWrapper.h"
#include "sidebar/FilterManagerWrapper.h"
#include "sidebar/ui/FavoritesView.h"
#include "sidebar/ui/SidebarView.h"
#include "window/ui/MainWindowView.h"
#include "window/ui/ToolbarSearchField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenbrook::test {

using FakeItemsSource = FakeItemsListSource;

// The items table as the window reaches it through the router: takes the focus, picks its fallback row
// when none is selected, and leaves every key to the window (as the table leaves Left and Right).
class FakeItemsTable : public QWidget, public ItemsTableFocusTarget {
  public:
    explicit FakeItemsTable(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("FakeItemsTable"));
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(100, 100);
    }
    void focusItemsTable(bool selectLast) override {
        focusRequests.push_back(selectLast);
        setFocus(Qt::OtherFocusReason);
        if (selectedRow < 0 && rowCount > 0) {
            selectedRow = selectLast ? rowCount - 1 : 0;
        }
    }
    void renameItem(FileItem*) override {}

    std::vector<bool> focusRequests;
    int rowCount = 5;
    int selectedRow = -1;
};

// The controller as the window's keys reach it.
class FakeMainWindowServices : public ItemsHostWindow {
  public:
    QWidget* mainWindow() const override { return nullptr; }
    bool isMainWindowVisible() const override { return true; }
    void hideMainWindowAnimated(bool animated) override { windowHides.push_back(animated); }
    void showMainWindowRepositioning(bool) override {}
    bool takeNeedsInitialItemsFocus() override { return false; }
    void hideMainWindowAndApplication(bool animated) override { applicationHides.push_back(animated); }

    std::vector<bool> windowHides;
    std::vector<bool> applicationHides;
};

// The window around the view; it sees exactly the key presses the view left unhandled.
class HostWindow : public QWidget {
  public:
    void keyPressEvent(QKeyEvent* event) override {
        unhandledKeys.push_back(event->key());
        event->accept();
    }
    std::vector<int> unhandledKeys;
};

// The real view with stand-in columns and a fake items table, in an active window.
class MainWindowViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::UserDefaults::standard().registerDefaults(
            {{QString(kFavoritesVisibleKey.name), true}, {QString(kFadeOutKey.name), true}});
        model = makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        source = std::make_shared<FakeItemsSource>();
        ItemsManagerWrapper::Environment env;
        env.itemsManager = source;
        env.mainWindowIsVisible = [] { return true; };
        env.dataModel = model.get();
        env.defaults = &platform::UserDefaults::standard();
        env.menuBarOwningApplication = [] { return QString(); };
        env.observeApplicationActivation = [](QObject*, std::function<void()>) {};
        env.skipOnceEventsForPaths = [](const QStringList&) {};
        env.throttleScheduler = [](double, std::function<void()> block) {
            platform::DispatchQueue::main().async(std::move(block));
        };
        wrapper = std::make_unique<ItemsManagerWrapper>(std::move(env));
        services = std::make_shared<FakeMainWindowServices>();
        ItemsHostWindow::setShared(services);
        PreviewPanel::setShared(nullptr);
        buildWindow();
    }

    void TearDown() override {
        host.reset();
        scratch.reset();
        other.reset();
        ItemsHostWindow::setShared(nullptr);
        PreviewPanel::setShared(nullptr);
        drainMainQueue();
        wrapper.reset();
        if (model) {
            drainDataModel(*model);
        }
        model.reset();
    }

    void buildWindow() {
        host = std::make_unique<HostWindow>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        FilterManagerWrapper::Environment filterEnvironment;
        filterEnvironment.dataModel = model.get();
        filterEnvironment.context = ui;
        filterManager = new FilterManagerWrapper(std::move(filterEnvironment), false, host.get());
        view = new MainWindowView(wrapper.get(), filterManager, host.get());
        layout->addWidget(view);
        // Beside whatever the list shows itself, outside its layout, so it stays on screen.
        table = new FakeItemsTable(view->itemsListView());
        table->setGeometry(0, 0, 200, 200);
        table->show();
        table->raise();
        view->focusRouter().setItemsTable(table, table);
        for (const QString& name : {QStringLiteral("Reports"), QStringLiteral("Downloads")}) {
            model->setFavorite(true, FileItem::fileItemWithURLString(
                                         QStringLiteral("https://example.org/") + name, name, ui.get()));
        }
        ui->processPendingChanges();
        view->favoritesManager()->reload();
        host->resize(700, 500);
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        settle();
    }

    // The filters of the sidebar, in order, loaded into the window's filter model.
    std::vector<Filter*> makeFilters(int count) {
        std::vector<Filter*> filters;
        for (int i = 0; i < count; ++i) {
            filters.push_back(
                model->insertFilterWithTitle(QStringLiteral("Filter %1").arg(i + 1), QString(), ui.get()));
        }
        view->filterManager().loadFilters();
        return filters;
    }

    // A filter the sidebar does not list: one of another context.
    Filter* makeUnlistedFilter() {
        if (!scratch) {
            scratch = model->newMainChildContext();
        }
        return model->insertFilterWithTitle(QStringLiteral("Unlisted"), QString(), scratch.get());
    }

    // Runs the events until the condition holds, the slides and delays moving on the test's clock: a
    // wait in these tests costs no real time beyond the window system's own.
    bool waitUntil(const std::function<bool()>& condition) { return clock.advanceUntil(condition); }

    // Lets the column slides end and everything queued run.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !view->isAnimating(); }));
        ASSERT_TRUE(drainMainQueue());
        ASSERT_TRUE(drainMainQueue());
    }

    void focusPanel(std::optional<FocusedPanel> panel) {
        if (panel) {
            view->setFocusedPanel(panel);
        } else {
            view->searchField()->setFocus(Qt::OtherFocusReason);
        }
        ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == panel; }));
        ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == panel; }));
    }

    // The panel that holds the application's focus widget, by where that widget sits.
    std::optional<FocusedPanel> panelOfFocusWidget() const {
        QWidget* focus = QApplication::focusWidget();
        auto inside = [focus](QWidget* panel) { return focus == panel || panel->isAncestorOf(focus); };
        if (focus == nullptr) {
            return std::nullopt;
        }
        if (inside(view->sidebar())) {
            return FocusedPanel::sidebar;
        }
        if (inside(view->itemsListView())) {
            return FocusedPanel::main;
        }
        if (inside(view->favoritesPanel())) {
            return FocusedPanel::favorites;
        }
        return std::nullopt;
    }

    // A key press where the application's focus is, as the keyboard would deliver it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : host.get();
        QTest::keyClick(target, key, modifiers);
    }
    void pressRepeat(Qt::Key key, const QString& text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : host.get();
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text, true);
        QApplication::sendEvent(target, &event);
    }
    // Another window of the program, active, with the focus in its text field.
    QLineEdit* showOtherWindow() {
        other = std::make_unique<QWidget>();
        auto* edit = new QLineEdit(other.get());
        other->show();
        other->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(other.get()));
        edit->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == edit; }));
        return edit;
    }
    bool reachedHost(int key) const {
        return std::find(host->unhandledKeys.begin(), host->unhandledKeys.end(), key) !=
               host->unhandledKeys.end();
    }

    TempHome home;
    ManualClock clock;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::shared_ptr<FakeItemsSource> source;
    std::unique_ptr<ItemsManagerWrapper> wrapper;
    std::shared_ptr<FakeMainWindowServices> services;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<QWidget> other;
    MainWindowView* view = nullptr;
    FilterManagerWrapper* filterManager = nullptr;
    std::shared_ptr<platform::ManagedObjectContext> scratch;
    FakeItemsTable* table = nullptr;
};

}  // namespace quenbrook::test
