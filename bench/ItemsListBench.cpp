// One keystroke in the search field, from the text reaching the items list model to its published
// list, on 10,000 items; beside it the items manager's refilter alone, with its result copied out as
// the model copies it. The ratio shows what the model adds to a keystroke.
#include "BenchRatios.h"
#include "StoredItemsFixture.h"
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

constexpr int kItems = bench::kStoredItems;
using bench::waitFor;

struct Fixture : bench::StoredItems {
    std::unique_ptr<ItemsManagerWrapper> wrapper;

    Fixture() {
        ItemsManagerWrapper::Environment env = wrapperEnvironment();
        wrapper = std::make_unique<ItemsManagerWrapper>(std::move(env));
        waitFor([&] { return wrapper->itemsVersion() > 0; });
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

const QStringList& kTyped = bench::typedTexts();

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
    bench::refilterAlone(state, *fixture().manager);
}
BENCHMARK(BM_ManagerRefilterAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Settings go to a folder of the run's own, never the user's.
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QCoreApplication app(argc, argv);
    platform::UserDefaults::resetStandard();
    return bench::runWithRatios(argc, argv, {{"BM_KeystrokeToPublishedList", "BM_ManagerRefilterAlone"}});
}
