// One keystroke in the main window's search field, from the key press to the items list model's
// published list, on 10,000 items, with the real window and its controller (offscreen). Beside it the
// same new text handed to the list model directly; the ratio shows what the window adds to a keystroke.
#include "BenchRatios.h"
#include "BenchWindow.h"
#include "StoredItemsFixture.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"
#include "window/QBMainWindowController.h"
#include "window/ui/MainWindowAssembly.h"
#include "window/ui/QBMainWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

constexpr int kItems = bench::kStoredItems;
using bench::waitFor;

struct Fixture : bench::StoredItems {
    std::unique_ptr<MainWindowAssembly> window;
    QLineEdit* searchField = nullptr;

    Fixture() {
        window = std::make_unique<MainWindowAssembly>(bench::windowOptionsOver(manager, model.get()));
        window->controller()->showMainWindow();
        waitFor([&] { return window->itemsManager()->itemsVersion() > 0; });
        searchField = window->window()->findChild<QLineEdit*>();
        if (searchField) {
            searchField->setFocus();
        }
    }
};

// Made at first use, ended before the application object: the window must not outlive it.
std::unique_ptr<Fixture>& fixtureStorage() {
    static std::unique_ptr<Fixture> shared;
    return shared;
}

Fixture& fixture() {
    if (!fixtureStorage()) {
        fixtureStorage() = std::make_unique<Fixture>();
    }
    return *fixtureStorage();
}

// Typing "docu", deleting it again, then "x" and deleting it: every key changes the text.
const std::vector<Qt::Key> kKeys{Qt::Key_D,         Qt::Key_O,         Qt::Key_C,         Qt::Key_U,
                                 Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace,
                                 Qt::Key_X,         Qt::Key_Backspace};

void BM_SearchFieldKeystrokeToPublishedList(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.searchField) {
        state.SkipWithError("the main window has no search field");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const qint64 before = f.window->itemsManager()->itemsVersion();
        QTest::keyClick(f.searchField, kKeys[i++ % kKeys.size()]);
        waitFor([&] { return f.window->itemsManager()->itemsVersion() > before; });
    }
    // Back to the empty field for the next run.
    f.searchField->clear();
    waitFor([&] { return f.window->itemsManager()->textFilter().isEmpty(); });
    state.counters["shown"] = static_cast<double>(f.window->itemsManager()->filteredItems().size());
}
BENCHMARK(BM_SearchFieldKeystrokeToPublishedList)->Unit(benchmark::kMillisecond);

// The same texts handed to the list model directly.
void BM_ListModelTextAlone(benchmark::State& state) {
    Fixture& f = fixture();
    const QStringList texts{QStringLiteral("d"),   QStringLiteral("do"),
                            QStringLiteral("doc"), QStringLiteral("docu"),
                            QStringLiteral("doc"), QStringLiteral("do"),
                            QStringLiteral("d"),   QString(),
                            QStringLiteral("x"),   QString()};
    std::size_t i = 0;
    for (auto _ : state) {
        const qint64 before = f.window->itemsManager()->itemsVersion();
        f.window->itemsManager()->setTextFilter(texts[i++ % texts.size()]);
        waitFor([&] { return f.window->itemsManager()->itemsVersion() > before; });
    }
    f.window->itemsManager()->setTextFilter(QString());
}
BENCHMARK(BM_ListModelTextAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Settings go to a folder of the run's own, never the user's; the window draws offscreen.
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::UserDefaults::resetStandard();
    const int status = bench::runWithRatios(
        argc, argv, {{"BM_SearchFieldKeystrokeToPublishedList", "BM_ListModelTextAlone"}});
    fixtureStorage().reset();
    return status;
}
