// One keystroke in the search field, from the text reaching the items list model to the items table
// painted with the new rows, on 10,000 items with their icons already made (offscreen); beside it the
// items manager's refilter alone, with its result copied out. The ratio shows what the list model, the
// table's update and one paint add to a keystroke.
#include "BenchRatios.h"
#include "StoredItemsFixture.h"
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

constexpr int kItems = bench::kStoredItems;
using bench::waitFor;

struct Fixture : bench::StoredItems {
    std::unique_ptr<ItemsManagerWrapper> wrapper;

    Fixture() {
        ItemsManagerWrapper::Environment env = wrapperEnvironment();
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

const QStringList& kTyped = bench::typedTexts();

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
    bench::refilterAlone(state, *fixture().manager);
}
BENCHMARK(BM_ManagerRefilterAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Settings go to a folder of the run's own, never the user's.
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::UserDefaults::resetStandard();
    const int result =
        bench::runWithRatios(argc, argv, {{"BM_KeystrokeToPaintedTable", "BM_ManagerRefilterAlone"}});
    sharedFixture.reset();
    return result;
}
