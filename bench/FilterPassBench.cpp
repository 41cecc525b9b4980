// The full filter pass: every item's membership in every filter brought up to date on the shared
// child and saved into the UI context, over 10,000 and 20,000 items and 20 filters (two sizes, so
// the rows show how the cost grows). Beside it, the same fitness
// tests applied to the same values held in plain maps, with no store: the floor the pass stands on;
// and the two timed back to back in each iteration, whose ratio holds on a busy machine too. The
// process keeps to one CPU, so the pass's worker and the plain maps' main thread share it.
// Then a lookup of 10,000 paths among those items, beside one membership test over all the paths
// and beside a hash-set filter of every item.
#include "BenchRatios.h"
#include "PinnedCpu.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/ZMDataModel.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

constexpr int kItems = 20000;
constexpr int kFilters = 20;

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<ZMDataModel> model;
    std::vector<Filter*> filters;
};

Fixture* gFixture = nullptr;
Fixture* gHalfFixture = nullptr;

// The store of 10,000 or of 20,000 items.
Fixture& fixtureOf(const benchmark::State& state) {
    return state.range(0) == kItems ? *gFixture : *gHalfFixture;
}

// Rule kinds and values cycled over the filters, so that the tests differ in what they read.
void addFilters(Fixture& fixture) {
    struct Rule {
        qint32 type;
        const char* value;
        bool flaggedOnly;
        bool links;
    };
    const Rule rules[] = {
        {FilterAttribute::IncludedFolder, "/home/user/Documents", false, false},
        {FilterAttribute::ExcludedFolder, "/home/user/Downloads", false, true},
        {FilterAttribute::Extension, "pdf", false, false},
        {FilterAttribute::TextInFileName, "report", false, false},
        {FilterAttribute::TextInTag, "red", false, false},
        {-1, "", true, true},
        {FilterAttribute::TextInPage, "cat", false, true},
        {FilterAttribute::SourceApplication, "Browser", false, true},
    };
    ManagedObjectContext* ui = fixture.model->uiContext().get();
    for (int f = 0; f < kFilters; ++f) {
        const Rule& rule = rules[f % 8];
        Filter* filter =
            fixture.model->insertFilterWithTitle(QStringLiteral("Filter %1").arg(f), QString(), ui);
        filter->setFlaggedValue(rule.flaggedOnly);
        filter->setIncludesLinks(rule.links);
        if (rule.type >= 0) {
            filter->addAttributesObject(
                fixture.model->insertAttributeType(rule.type, QString::fromLatin1(rule.value), ui));
        }
        fixture.filters.push_back(filter);
    }
}

void addItems(Fixture& fixture, int count) {
    ManagedObjectContext* ui = fixture.model->uiContext().get();
    const char* folders[] = {"/home/user/Documents", "/home/user/Documents/Work", "/home/user/Downloads",
                             "/home/user/Pictures"};
    const char* extensions[] = {"pdf", "txt", "jpg", "md", "docx"};
    for (int i = 0; i < count; ++i) {
        FileItem* item = nullptr;
        if (i % 5 == 4) {
            item = FileItem::fileItemWithURLString(
                QStringLiteral("https://site%1.example/page/%2").arg(i % 13).arg(i),
                i % 2 ? QStringLiteral("Cat news %1").arg(i) : QStringLiteral("Weather %1").arg(i), ui);
            item->setSourceApplicationName(i % 3 ? QStringLiteral("Browser") : QStringLiteral("Mail"));
        } else {
            item = FileItem::insertInManagedObjectContext(ui);
            const QString extension = QString::fromLatin1(extensions[i % 5]);
            const QString name =
                QStringLiteral("%1-%2.%3").arg(i % 9 ? "notes" : "report").arg(i).arg(extension);
            const QString folder = QString::fromLatin1(folders[i % 4]);
            item->setFilename(name);
            item->setFullpath(folder + QLatin1Char('/') + name);
            item->setFolder(folder);
            item->setExtension(extension);
            item->setUti(QStringLiteral("public.data"));
            item->setItemType(QString(FileItem::kItemTypeFile));
            if (i % 6 == 0) {
                item->setOpenTags(QStringLiteral("red\nwork"));
            }
        }
        item->setFlaggedValue(i % 11 == 0);
    }
}

// Runs one pass and waits for its completion on the child's queue.
void runPass(Fixture& fixture) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    fixture.model->processAllFileItemsWithFilters(fixture.filters, [done] { done->set_value(); });
    finished.wait();
}

// Drops what the UI context holds; the filters go with its objects, so they are looked up again.
void resetUIContext(Fixture& fixture) {
    ManagedObjectContext* ui = fixture.model->uiContext().get();
    ui->reset();
    for (Filter*& filter : fixture.filters) {
        filter = dynamic_cast<Filter*>(ui->existingObjectWithID(filter->ManagedObject::objectID()));
    }
}

// Waits until the shared child has run every block queued on it so far: a save of the UI context
// reaches the child as a merge queued on its worker (a performAndWait on the child runs on the calling
// thread and does not wait for that queue). False when that took longer than a minute.
bool waitForChildQueue(Fixture& fixture) {
    const ZMDataModel::ContextPtr child = fixture.model->childContext();
    return child && child->waitForQueuedBlocks(std::chrono::minutes(1));
}

// Every item out of every filter, saved to the store, whatever an earlier benchmark left there. The
// shared child takes in that save on its queue; it is waited for here, so the timed pass that follows
// on the same queue is the pass alone. False when the child did not take it in.
bool clearMemberships(Fixture& fixture) {
    ManagedObjectContext* ui = fixture.model->uiContext().get();
    for (platform::ManagedObject* object : ui->fetch(FileItem::requestAll())) {
        auto* item = static_cast<FileItem*>(object);
        for (const platform::ManagedObjectID& id : item->toManyIDs(FileItemRelationships::filters())) {
            if (auto* filter = dynamic_cast<Filter*>(ui->existingObjectWithID(id))) {
                item->removeFiltersObject(filter);
            }
        }
    }
    ui->save();
    const bool taken = waitForChildQueue(fixture);
    resetUIContext(fixture);
    return taken;
}

// Every membership changes: each run starts from a store where no item is in any filter, in whatever
// order the benchmarks run.
void BM_FilterPass_DataModel(benchmark::State& state) {
    Fixture& fixture = fixtureOf(state);
    ManagedObjectContext* ui = fixture.model->uiContext().get();
    size_t changedItems = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!clearMemberships(fixture)) {
            state.SkipWithError("the shared child did not take in the cleared memberships");
            break;
        }
        state.ResumeTiming();
        runPass(fixture);
        state.PauseTiming();
        changedItems = ui->updatedObjects().size();
        if (changedItems == 0) {
            state.SkipWithError("the pass changed no membership");
        }
        resetUIContext(fixture);
        state.ResumeTiming();
    }
    state.counters["changedObjects"] = static_cast<double>(changedItems);
}

// Memberships already right: the pass reads and tests everything and changes nothing.
void BM_FilterPassSettled_DataModel(benchmark::State& state) {
    Fixture& fixture = fixtureOf(state);
    runPass(fixture);
    fixture.model->uiContext()->save();
    // The child's merge of that save would otherwise run inside the first timed pass.
    if (!waitForChildQueue(fixture)) {
        state.SkipWithError("the shared child did not take in the saved memberships");
        return;
    }
    for (auto _ : state) {
        runPass(fixture);
    }
    const size_t changed = fixture.model->uiContext()->updatedObjects().size();
    if (changed != 0) {
        state.SkipWithError("the settled pass changed memberships");
    }
    state.counters["changedObjects"] = static_cast<double>(changed);
}

// The same tests over the same values in plain maps, membership kept in a bit table: the values are
// copied out of the UI context and the tests built once, outside any timing.
class PlainMapsPass {
  public:
    explicit PlainMapsPass(Fixture& fixture) {
        ManagedObjectContext* ui = fixture.model->uiContext().get();
        for (platform::ManagedObject* object : ui->fetch(FileItem::requestAll())) {
            QVariantMap map;
            for (const QString& key : Filter::keysForFilterFitnessBlock()) {
                map.insert(key, object->value(key));
            }
            values_.push_back(std::move(map));
        }
        for (Filter* filter : fixture.filters) {
            tests_.push_back(filter->filterFitnessBlock());
        }
        members_.resize(values_.size() * tests_.size());
    }

    // Every item tested by every filter; answers how many memberships there are.
    size_t run() {
        size_t count = 0;
        for (size_t i = 0; i < values_.size(); ++i) {
            for (size_t f = 0; f < tests_.size(); ++f) {
                const bool member = tests_[f](values_[i]);
                members_[i * tests_.size() + f] = member;
                count += member;
            }
        }
        benchmark::DoNotOptimize(count);
        return count;
    }

  private:
    std::vector<QVariantMap> values_;
    std::vector<Filter::FitnessBlock> tests_;
    std::vector<bool> members_;
};

void BM_FilterPass_PlainMaps(benchmark::State& state) {
    PlainMapsPass plain(fixtureOf(state));
    size_t count = 0;
    for (auto _ : state) {
        count = plain.run();
    }
    state.counters["memberships"] = static_cast<double>(count);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pass where every membership changes and the plain maps timed back to back in each iteration
// (which one goes first alternates), so both sides of each ratio see the same load: on a busy machine
// the rows above, run seconds apart, each swing with the load and their ratio with them. The row's
// time is the pass's; "paired_ratio" is the median of the iterations' ratios, "plain_ms" the median
// of the plain side.
void BM_FilterPass_PairedWithPlainMaps(benchmark::State& state) {
    Fixture& fixture = fixtureOf(state);
    ManagedObjectContext* ui = fixture.model->uiContext().get();
    PlainMapsPass plain(fixture);
    std::vector<double> ratios;
    std::vector<double> plainSeconds;
    bool passFirst = true;
    for (auto _ : state) {
        if (!clearMemberships(fixture)) {
            state.SkipWithError("the shared child did not take in the cleared memberships");
            break;
        }
        double plainTime = 0.0;
        auto timePlain = [&] {
            const auto start = std::chrono::steady_clock::now();
            plain.run();
            plainTime = secondsSince(start);
        };
        if (!passFirst) {
            timePlain();
        }
        const auto start = std::chrono::steady_clock::now();
        runPass(fixture);
        const double passTime = secondsSince(start);
        if (passFirst) {
            timePlain();
        }
        passFirst = !passFirst;
        if (ui->updatedObjects().empty()) {
            state.SkipWithError("the pass changed no membership");
            break;
        }
        resetUIContext(fixture);
        state.SetIterationTime(passTime);
        ratios.push_back(passTime / plainTime);
        plainSeconds.push_back(plainTime);
    }
    state.counters["paired_ratio"] = bench::median(ratios);
    state.counters["plain_ms"] = bench::median(plainSeconds) * 1000.0;
}

// ---- lookups by path ----

// 10,000 paths, half of them stored, in no particular order.
QStringList lookupPaths() {
    QStringList paths;
    ManagedObjectContext* ui = gFixture->model->uiContext().get();
    int n = 0;
    for (platform::ManagedObject* object : ui->fetch(FileItem::requestAll())) {
        if (n++ % 4 == 0) {
            paths.append(object->value(FileItemAttributes::fullpath()).toString());
        }
    }
    while (paths.size() < 10000) {
        paths.append(QStringLiteral("/home/user/Elsewhere/missing-%1").arg(paths.size() * 7919 % 10007));
    }
    std::reverse(paths.begin(), paths.end());
    return paths;
}

void BM_ItemsWithPaths_DataModel(benchmark::State& state) {
    const QStringList paths = lookupPaths();
    ManagedObjectContext* ui = gFixture->model->uiContext().get();
    size_t found = 0;
    for (auto _ : state) {
        found = gFixture->model->itemsWithPaths(paths, ui).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

// The same answer through one membership test over all the paths, as a plain "IN" would.
void BM_ItemsWithPaths_OneMembershipTest(benchmark::State& state) {
    const QStringList paths = lookupPaths();
    ManagedObjectContext* ui = gFixture->model->uiContext().get();
    size_t found = 0;
    for (auto _ : state) {
        found = ui->fetch(FileItem::requestAllWithPredicate(
                              platform::Predicate::in(FileItemAttributes::fullpath(), paths)))
                    .size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

// The floor: every item fetched and kept when its path is in a hash set.
void BM_ItemsWithPaths_HashSet(benchmark::State& state) {
    const QStringList paths = lookupPaths();
    ManagedObjectContext* ui = gFixture->model->uiContext().get();
    size_t found = 0;
    for (auto _ : state) {
        const QSet<QString> wanted(paths.begin(), paths.end());
        found = 0;
        for (platform::ManagedObject* object : ui->fetch(FileItem::requestAll())) {
            found += wanted.contains(object->value(FileItemAttributes::fullpath()).toString());
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

BENCHMARK(BM_FilterPass_DataModel)
    ->Arg(kItems / 2)
    ->Arg(kItems)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_FilterPassSettled_DataModel)
    ->Arg(kItems / 2)
    ->Arg(kItems)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_FilterPass_PlainMaps)
    ->Arg(kItems / 2)
    ->Arg(kItems)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_FilterPass_PairedWithPlainMaps)
    ->Arg(kItems / 2)
    ->Arg(kItems)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_ItemsWithPaths_DataModel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ItemsWithPaths_OneMembershipTest)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ItemsWithPaths_HashSet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// A model in memory holding the filters and `items` items, saved.
void fill(Fixture& fixture, int items) {
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = fixture.folder.path();
    configuration.inMemory = true;
    fixture.model = std::make_unique<ZMDataModel>(configuration);
    addFilters(fixture);
    addItems(fixture, items);
    fixture.model->uiContext()->save();
}

int main(int argc, char** argv) {
    // The pass runs on the shared child's worker, the plain maps on this thread: both on one CPU.
    bench::pinToCurrentCpu();
    QCoreApplication app(argc, argv);
    Fixture fixture;
    fill(fixture, kItems);
    Fixture half;
    fill(half, kItems / 2);
    gFixture = &fixture;
    gHalfFixture = &half;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const int size : {kItems / 2, kItems}) {
        const std::string suffix = "/" + std::to_string(size) + "/iterations:10";
        pairs.emplace_back("BM_FilterPass_DataModel" + suffix, "BM_FilterPass_PlainMaps" + suffix);
        pairs.emplace_back("BM_FilterPassSettled_DataModel" + suffix, "BM_FilterPass_PlainMaps" + suffix);
    }
    pairs.emplace_back("BM_FilterPass_DataModel/" + std::to_string(kItems) + "/iterations:10",
                       "BM_FilterPass_DataModel/" + std::to_string(kItems / 2) + "/iterations:10");
    const int result = bench::runWithRatios(argc, argv, pairs);
    gFixture = nullptr;
    gHalfFixture = nullptr;
    fixture.model.reset();
    half.model.reset();
    Log::shared().flush();
    return result;
}
