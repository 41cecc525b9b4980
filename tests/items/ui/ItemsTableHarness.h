/*
 * Sets up an in-memory model, a fake list source and a wrapper for each test, and swaps the shared
 * preview panel for a fake. Items made by the helpers reach the list through publish, which runs
 * the completion block the fake source has been holding, and select then sets the wrapper's
 * selection. The service callbacks write to one record that tests read, apart from two fields that
 * tests set to steer the drop answer. Tests of the coordinator alone can skip showWindow; the
 * table and coordinator accessors need it first.
 */
#pragma once

// A harness window for the items table: a search field above the items list, a fake main window
// controller and preview panel, and coordinator services that record instead of acting.

#include "../../model/DataModelTestSupport.h"
#include "FakePreviewPanel.h"
#include "ModelCheck.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "items/ItemsHostWindow.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/ItemsTableModel.h"
#include "items/MainWindowFocusRouter.h"
#include "items/PreviewPanel.h"
#include "items/ui/ItemsListView.h"
#include "items/ui/ItemsTableCoordinator.h"
#include "items/ui/ItemsTableView.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenbrook::test {

class FakeListSource : public ItemsListSource {
  public:
    // Holds the completion block instead of calling it, so a test decides when a refresh finishes;
    // publish runs the newest one.
    void refreshWithCompletionBlock(Block block) override { pending.push_back(std::move(block)); }
    std::vector<FileItem*> filteredItems() const override { return items; }
    unsigned totalFilteredCount() const override { return static_cast<unsigned>(items.size()); }
    void noteSelectionChangeTo(const IndexSet&) override { ++selectionNotes; }
    // Completes at once and leaves the items as they are, so a text filter has no effect on the
    // rows here.
    void setTextFilter(const QString&, Block completion) override { completion(); }
    int sortType() const override { return 0; }
    void setSortType(int) override {}
    int itemTypeFilter() const override { return 0; }
    void setItemTypeFilter(int) override {}
    QString appBundleID() const override { return {}; }
    void setAppBundleID(const QString&) override {}

    std::vector<FileItem*> items;
    std::vector<Block> pending;
    int selectionNotes = 0;
};

class FakeMainWindowServices : public ItemsHostWindow {
  public:
    QWidget* mainWindow() const override { return window; }
    bool isMainWindowVisible() const override { return window != nullptr && window->isVisible(); }
    void hideMainWindowAnimated(bool animated) override {
        hides.push_back(animated);
        if (window != nullptr) {
            window->hide();
        }
    }
    void showMainWindowRepositioning(bool reposition) override {
        shows.push_back(reposition);
        if (window != nullptr) {
            window->show();
        }
    }
    bool takeNeedsInitialItemsFocus() override {
        ++focusAsks;
        // Answers with the flag and clears it: the first call gives true and later ones false
        // until a test sets it again.
        const bool needed = needsInitialItemsFocus;
        needsInitialItemsFocus = false;
        return needed;
    }

    // Borrowed from the harness, which sets it in showWindow and deletes the window itself.
    QWidget* window = nullptr;
    bool needsInitialItemsFocus = true;
    int focusAsks = 0;
    std::vector<bool> hides;
    std::vector<bool> shows;
};

// The harness's top-level window; records the keys that reach it.
class HarnessWindow : public QWidget {
  public:
    std::vector<int> keysReached;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A key gets here when the focused child leaves it unhandled, since Qt then passes it to
        // the parent widget.
        keysReached.push_back(event->key());
        QWidget::keyPressEvent(event);
    }
};

// What the coordinator was asked to do.
struct Recorded {
    std::vector<std::pair<FileItem*, bool>> opened;  // item, directly
    std::vector<QList<QUrl>> revealed;
    std::vector<std::pair<QStringList, QStringList>> trashed;
    QStringList removedFolders;
    std::vector<QStringList> dropTests;
    std::vector<QStringList> added;
    std::vector<int> renameRows;
    int beeps = 0;
    std::vector<FileItem*> doubleClicked;
    // Input, not a record: this and the path list steer testDroppedPaths. False means no answer at
    // all; otherwise one listed path makes the drop allowed.
    bool rulesAvailable = true;
    QStringList trackablePaths;
};

inline platform::ManagedObjectID idOf(FileItem* item) {
    return static_cast<platform::ManagedObject*>(item)->objectID();
}

inline void drainMain() {
    // A block can post a Qt event whose handler queues another block, so one pass may not be
    // enough; three rounds cover short chains of this kind. A failed assertion here returns from
    // this function and not from the test that called it.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(drainMainQueue());
        QCoreApplication::processEvents();
    }
}

class ItemsTableHarness : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears settings left in the shared defaults by an earlier test before the wrapper is
        // given them.
        platform::UserDefaults::resetStandard();
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        source = std::make_shared<FakeListSource>();
        ItemsManagerWrapper::Environment env;
        env.itemsManager = source;
        env.mainWindowIsVisible = [] { return true; };
        env.context = nullptr;
        env.dataModel = model.get();
        env.defaults = &platform::UserDefaults::standard();
        env.menuBarOwningApplication = [] { return QString(); };
        env.observeApplicationActivation = [](QObject*, std::function<void()>) {};
        env.skipOnceEventsForPaths = [](const QStringList&) {};
        env.errorPresenter = std::make_shared<ScriptedPresenter>();
        // Drops the delay and queues the block directly, so draining the main queue is enough and
        // no real time has to pass.
        env.throttleScheduler = [](double, std::function<void()> block) {
            platform::DispatchQueue::main().async(std::move(block));
        };
        wrapper = std::make_unique<ItemsManagerWrapper>(std::move(env));
        panel = std::make_shared<FakePreviewPanel>();
        PreviewPanel::setShared(panel);
        windowServices = std::make_shared<FakeMainWindowServices>();
        // Made up front because opening a file for writing does not create its folder.
        QDir().mkpath(home.filePath(QStringLiteral("docs")));
        QDir().mkpath(home.filePath(QStringLiteral("other")));
    }

    void TearDown() override {
        // The order matters: the checker goes before the table model it watches, and the window
        // before the wrapper its list uses. Draining in between lets queued blocks run while the
        // wrapper still exists, and the model goes last because the wrapper was given a pointer to
        // it.
        modelCheck.reset();
        // Takes the search field and the list along as child widgets; deleting null does nothing
        // when showWindow was not called.
        delete window;
        window = nullptr;
        ItemsHostWindow::setShared(nullptr);
        PreviewPanel::setShared(nullptr);
        drainMain();
        wrapper.reset();
        drainMain();
        model.reset();
    }

    // Set before showWindow: rename requests reach the real row delegate instead of being recorded.
    bool realRename = false;

    // The callbacks capture the fixture, so a coordinator given them must not outlive the test.
    ItemsTableCoordinator::Services services() {
        ItemsTableCoordinator::Services s;
        s.openItem = [this](FileItem* item, bool directly) {
            rec.opened.emplace_back(item, directly);
            return true;
        };
        s.revealURLs = [this](const QList<QUrl>& urls) { rec.revealed.push_back(urls); };
        s.moveFilesToTrash = [this](const QStringList& files, const QStringList& pages) {
            rec.trashed.emplace_back(files, pages);
        };
        s.removeFilesInsideFolder = [this](const QString& folder) { rec.removedFolders << folder; };
        s.testDroppedPaths = [this](const QStringList& paths) -> std::optional<bool> {
            // Recorded before the answer is chosen, so the count shows how often the coordinator
            // asked, whatever came back.
            rec.dropTests.push_back(paths);
            if (!rec.rulesAvailable) {
                return std::nullopt;
            }
            for (const QString& path : paths) {
                if (rec.trackablePaths.contains(path)) {
                    return true;
                }
            }
            return false;
        };
        s.addPaths = [this](const QStringList& paths) { rec.added.push_back(paths); };
        s.beep = [this] { ++rec.beeps; };
        if (!realRename) {
            s.requestRowRename = [this](ItemsTableView*, const QModelIndex& index) {
                rec.renameRows.push_back(index.row());
            };
        }
        return s;
    }

    FileItem* fileItem(const QString& relative) {
        const QString path = home.filePath(relative);
        QFile file(path);
        // An existing file keeps its content; a new one gets one byte. The folder has to exist
        // already, as docs and other do.
        if (!file.exists()) {
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.close();
        }
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }
    FileItem* folderItem(const QString& relative) {
        QDir().mkpath(home.filePath(relative));
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(home.filePath(relative)), ui.get());
    }
    FileItem* webItem(const QString& address, const QString& title = QStringLiteral("Page")) {
        return FileItem::fileItemWithURLString(address, title, ui.get());
    }

    // Publishes a new result of the items manager and lets the list catch up.
    void publish(std::vector<FileItem*> items) {
        source->items = std::move(items);
        wrapper->refresh();
        ASSERT_FALSE(source->pending.empty());
        // Runs the newest held block, as the items manager would on finishing; older ones stay in
        // the vector and are not run again.
        source->pending.back()();
        drainMain();
    }

    void select(const std::vector<FileItem*>& items) {
        ItemsManagerWrapper::ItemIDs ids;
        for (FileItem* item : items) {
            ids.insert(idOf(item));
        }
        // Replaces the whole selection, so an empty vector clears it.
        wrapper->setSelectedItemIDs(ids);
        drainMain();
    }

    // The window: a search field above the list.
    void showWindow() {
        window = new HarnessWindow;
        auto* layout = new QVBoxLayout(window);
        search = new QLineEdit(window);
        layout->addWidget(search);
        router.searchField = search;
        list = new ItemsListView(
            wrapper.get(), &router, [this] { ++onFocusCalls; }, window);
        list->setCoordinatorServices(services());
        list->setOnDoubleClick([this](FileItem* item) { rec.doubleClicked.push_back(item); });
        layout->addWidget(list, 1);
        window->resize(420, 520);
        // The services know the window before it is shown, so code that asks for the main window
        // during showing finds this one.
        windowServices->window = window;
        ItemsHostWindow::setShared(windowServices);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        drainMain();
        checkModel();
    }

    // Brings the model checker up to date before handing out the table. The list is null until
    // showWindow has run, so that has to come first.
    ItemsTableView* table() const {
        checkModel();
        return list->tableView();
    }
    ItemsTableCoordinator* coordinator() const {
        checkModel();
        return list->coordinator();
    }

    // The list makes its table (and the table's model) once there are rows, and anew when the row size
    // changes: Qt's model checker follows whichever model the list has now.
    void checkModel() const {
        ItemsTableCoordinator* current = list ? list->coordinator() : nullptr;
        QAbstractItemModel* tableModel = current ? current->tableModel() : nullptr;
        // The stored pointer turns null when its model is destroyed, so a new model at the same
        // address is still seen as a change.
        if (tableModel != checkedModel.data()) {
            modelCheck.reset();
            checkedModel = tableModel;
            if (tableModel) {
                modelCheck = std::make_unique<ModelCheck>(tableModel);
            }
        }
    }

    TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::shared_ptr<FakeListSource> source;
    std::unique_ptr<ItemsManagerWrapper> wrapper;
    std::shared_ptr<FakePreviewPanel> panel;
    std::shared_ptr<FakeMainWindowServices> windowServices;
    MainWindowFocusRouter router;
    Recorded rec;
    HarnessWindow* window = nullptr;
    QLineEdit* search = nullptr;
    ItemsListView* list = nullptr;
    // Mutable because the const accessors renew the checker.
    mutable std::unique_ptr<ModelCheck> modelCheck;
    mutable QPointer<QAbstractItemModel> checkedModel;
    int onFocusCalls = 0;
};

}  // namespace quenbrook::test
