// One keystroke in the search field, from the text reaching the items list model to its published
// list, on 10,000 items; beside it the items manager's refilter alone, with its result copied out as
// the model copies it. The ratio shows what the model adds to a keystroke.
#include "BenchRatios.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>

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
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

const QStringList kTyped{
    QStringLiteral("d"),       QStringLiteral("do"),      QStringLiteral("doc"), QStringLiteral("docu"),
    QStringLiteral("article"), QStringLiteral("site-12"), QStringLiteral("x"),   QString()};

void BM_KeystrokeToPublishedList(benchmark::State& state) {
    Fixture& f = fixture();
    static int i = 0;  // across runs, so a run never starts with the text the last one ended with
    for (auto _ : state) {
        const qint64 before = f.wrapper->itemsVersion();
        f.wrapper->setTextFilter(kTyped[i++ % kTyped.size()]);
        waitFor([&] { return f.wrapper->itemsVersion() > before; });
    }
    state.counters["shown"] = static_cast<double>(f.wrapper->filteredItems().size());
}
BENCHMARK(BM_KeystrokeToPublishedList)->Unit(benchmark::kMillisecond);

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
    QCoreApplication app(argc, argv);
    platform::UserDefaults::resetStandard();
    return bench::runWithRatios(argc, argv, {{"BM_KeystrokeToPublishedList", "BM_ManagerRefilterAlone"}});
}
