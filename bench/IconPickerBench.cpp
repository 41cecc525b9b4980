// Keystroke to list in the icon pickers: the emoji search over the whole shipped catalogue (with the
// picker's results grid updated) and the symbol filter over a full scan of the icon themes; plus the
// catalogue load and the theme scan as figures. References: a plain substring pass over the same texts.
#include "BenchRatios.h"

#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmojiPickerModel.h"
#include "filters/QBFilterIconPickerSelection.h"
#include "filters/QBSFSymbolPickerModel.h"
#include "filters/ui/QBEmojiPickerHostView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace quenbrook;

namespace {

// Polls the model while running the event loop, in slices of at most 10 ms, so that work arriving
// as events on this thread can go on during the wait. After 30 s it returns even if the model
// still reports loading, and the caller measures with what is there by then.
template <typename Model>
void waitForLoad(Model* model) {
    QElapsedTimer timer;
    timer.start();
    while (model->isLoading() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Growing prefixes, as typed one letter at a time. The benchmarks step through them with i++ %
// size: iterations 0 to 3 search "f", "fa", "fac" and "face", and iteration 4 starts again at "f",
// so each call gets a text different from the one before.
const QStringList kEmojiQueries = {QStringLiteral("f"), QStringLiteral("fa"), QStringLiteral("fac"),
                                   QStringLiteral("face")};
const QStringList kSymbolQueries = {QStringLiteral("f"), QStringLiteral("fo"), QStringLiteral("fol"),
                                    QStringLiteral("folder")};

// The view is shown and its catalogue loaded before the timed loop, so neither counts. The loop
// runs no events itself: the row holds what setSearchText does before it returns, not work left to
// posted events.
void BM_EmojiSearchKeystrokeWithGridUpdate(benchmark::State& state) {
    auto selection = std::make_shared<QBFilterIconPickerSelection>();
    QBEmojiPickerHostView view(selection, {}, {});
    view.resize(360, 420);
    view.show();
    waitForLoad(view.model());
    qsizetype i = 0;
    for (auto _ : state) {
        view.model()->setSearchText(kEmojiQueries.at(i++ % kEmojiQueries.size()));
    }
}
BENCHMARK(BM_EmojiSearchKeystrokeWithGridUpdate)->Unit(benchmark::kMillisecond);

// The search keys are flattened into one list first, so the loop times only the substring tests
// and the gathering of matches.
void BM_EmojiSearchPlainSubstringPass(benchmark::State& state) {
    QStringList keys;
    for (const QBEmojiCategory& category : QBEmojiPickerModel::loadDefaultCategories(QStringLiteral(":/"))) {
        for (const QBEmoji& emoji : category.emojis) {
            keys.append(emoji.searchKey);
        }
    }
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& query = kEmojiQueries.at(i++ % kEmojiQueries.size());
        QStringList found;
        for (const QString& key : keys) {
            if (key.contains(query, Qt::CaseInsensitive)) {
                found.append(key);
            }
        }
        // Keeps the optimizer from dropping the otherwise unused matches.
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_EmojiSearchPlainSubstringPass)->Unit(benchmark::kMillisecond);

void BM_SymbolFilterKeystroke(benchmark::State& state) {
    QBSFSymbolPickerModel model;
    waitForLoad(&model);
    // The count depends on the icon themes installed, so compare times between machines only with
    // this figure beside them.
    state.counters["names"] = double(model.allSymbols().size());
    qsizetype i = 0;
    for (auto _ : state) {
        model.setSearchText(kSymbolQueries.at(i++ % kSymbolQueries.size()));
    }
}
BENCHMARK(BM_SymbolFilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_SymbolFilterPlainSubstringPass(benchmark::State& state) {
    // Scanned once outside the loop; BM_IconThemeScan times this call by itself.
    const QStringList names = QBSFSymbolPickerModel::loadSymbolNames();
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& query = kSymbolQueries.at(i++ % kSymbolQueries.size());
        QStringList found;
        for (const QString& name : names) {
            if (name.contains(query, Qt::CaseInsensitive)) {
                found.append(name);
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SymbolFilterPlainSubstringPass)->Unit(benchmark::kMillisecond);

void BM_EmojiCatalogueLoad(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(QBEmojiPickerModel::loadDefaultCategories(QStringLiteral(":/")));
    }
}
BENCHMARK(BM_EmojiCatalogueLoad)->Unit(benchmark::kMillisecond);

void BM_IconThemeScan(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(QBSFSymbolPickerModel::loadSymbolNames());
    }
}
BENCHMARK(BM_IconThemeScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A private settings folder: the picker reads stored tones and uses.
    QTemporaryDir home;
    // Set before QApplication exists, as Qt picks its platform plugin while constructing it. A
    // platform chosen by the caller is kept.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Each pair names the measured benchmark, then its reference. The strings repeat the
    // registered function names, so a rename must be made here too.
    return bench::runWithRatios(
        argc, argv,
        {{"BM_EmojiSearchKeystrokeWithGridUpdate", "BM_EmojiSearchPlainSubstringPass"},
         {"BM_SymbolFilterKeystroke", "BM_SymbolFilterPlainSubstringPass"}});
}
