// One keystroke in the search field, from the text reaching the items list model to the items table
// painted with the new rows, on 10,000 items with their icons already made (offscreen); beside it the
// items manager's refilter alone, with its result copied out. The ratio shows what the list model, the
// table's update and one paint add to a keystroke.
#include "BenchRatios.h"
#include "items/FileItemIcons.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/MainWindowFocusRouter.h"
#include "items/ui/ItemsListView.h"
#include "items/ui/ItemsTableView.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

constexpr int kItems = 10000;

void waitFor(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<QBItemsManager> manager;
    std::unique_ptr<ItemsManagerWrapper> wrapper;

    Fixture() {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = dir.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ManagedObjectContext* ui = model->uiContext().get();
        for (int i = 0; i < kItems; ++i) {
            FileItem* item = nullptr;
            if (i % 5 == 4) {
                item = FileItem::fileItemWithURLString(
                    QStringLiteral("https://site-%1.example/a/%2").arg(i % 300).arg(i),
                    QStringLiteral("Article %1").arg(i), ui);
            } else {
                item = FileItem::insertInManagedObjectContext(ui);
                const QString name = QStringLiteral("document-%1.txt").arg(i);
                item->setFilename(name);
                item->setFullpath(QStringLiteral("/home/user/Documents/p-%1/").arg(i % 97) + name);
                item->setFolder(QStringLiteral("/home/user/Documents/p-%1").arg(i % 97));
            }
            item->setModDate(QDateTime::currentDateTimeUtc().addSecs(-i * 61));
        }
        std::atomic<bool> saved{false};
        model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
        waitFor([&] { return saved.load(); });

        QBItemsManager::Services services;
        services.dataModel = model.get();
        services.observeApplication = false;
        services.pathTest = [](const QString&, const QBIndexSettings&, QBFileManager&, ManagedObjectContext*,
                               bool) { return true; };
        manager = std::make_unique<QBItemsManager>(services);

        ItemsManagerWrapper::Environment env;
        env.itemsManager = ItemsListSource::forItemsManager(manager.get());
        env.mainWindowIsVisible = [] { return true; };
        env.dataModel = model.get();
        env.context = model->uiContext().get();
        env.menuBarOwningApplication = [] { return QString(); };
        env.observeApplicationActivation = [](QObject*, std::function<void()>) {};
        wrapper = std::make_unique<ItemsManagerWrapper>(std::move(env));
        waitFor([&] { return wrapper->itemsVersion() > 0; });

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        list = new ItemsListView(
            wrapper.get(), &router, [] {}, window.get());
        layout->addWidget(list);
        window->resize(420, 700);
        window->show();
        waitFor([&] { return list->tableView() != nullptr; });
        // Warm icons: every item's icon is made once before any timing.
        for (FileItem* item : wrapper->filteredItems()) {
            benchmark::DoNotOptimize(FileItemIcons::shared().icon(item));
        }
        QCoreApplication::processEvents();
    }

    // The table's rows as they are painted now.
    void paintNow() {
        if (ItemsTableView* table = list->tableView()) {
            table->viewport()->repaint();
        }
    }

    MainWindowFocusRouter router;
    std::unique_ptr<QWidget> window;
    ItemsListView* list = nullptr;
};

// Made on first use and dropped before the application goes.
std::unique_ptr<Fixture> sharedFixture;

Fixture& fixture() {
    if (!sharedFixture) {
        sharedFixture = std::make_unique<Fixture>();
    }
    return *sharedFixture;
}

const QStringList kTyped{
    QStringLiteral("d"),       QStringLiteral("do"),      QStringLiteral("doc"), QStringLiteral("docu"),
    QStringLiteral("article"), QStringLiteral("site-12"), QStringLiteral("x"),   QString()};

void BM_KeystrokeToPaintedTable(benchmark::State& state) {
    Fixture& f = fixture();
    static int i = 0;  // across runs, so a run never starts with the text the last one ended with
    for (auto _ : state) {
        const qint64 before = f.wrapper->itemsVersion();
        const int reloads = f.list->reloadCount();
        f.wrapper->setTextFilter(kTyped[i++ % kTyped.size()]);
        waitFor([&] { return f.wrapper->itemsVersion() > before; });
        // The list's update runs on the next pass after the published change.
        waitFor([&] { return f.list->reloadCount() > reloads || f.list->tableView() == nullptr; });
        f.paintNow();
    }
    state.counters["shown"] = static_cast<double>(f.wrapper->filteredItems().size());
}
BENCHMARK(BM_KeystrokeToPaintedTable)->Unit(benchmark::kMillisecond);

void BM_ManagerRefilterAlone(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        bool done = false;
        f.manager->setTextFilter(kTyped[i++ % kTyped.size()], [&] { done = true; });
        waitFor([&] { return done; });
        auto copy = f.manager->filteredItems();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ManagerRefilterAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Settings go to a folder of the run's own, never the user's.
    QTemporaryDir home;
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        qputenv(name, home.path().toLocal8Bit());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::UserDefaults::resetStandard();
    const int result =
        bench::runWithRatios(argc, argv, {{"BM_KeystrokeToPaintedTable", "BM_ManagerRefilterAlone"}});
    sharedFixture.reset();
    return result;
}
