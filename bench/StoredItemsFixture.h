// Items stored in an in-memory data model (10,000 of a plain mix unless a benchmark asks for another
// number or mix), an items manager over them, and the environment an items list model needs: the
// common ground of the items manager, list, table and search-field benchmarks.
#pragma once

#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>

namespace quenbrook::bench {

// Settings, data and caches of the run go to a folder of its own, never the user's.
inline void useTemporaryHome(const QTemporaryDir& home) {
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        qputenv(name, home.path().toLocal8Bit());
    }
}

// What a user types into the search field, one keystroke after another, ending with an empty field.
inline const QStringList& typedTexts() {
    static const QStringList texts{
        QStringLiteral("d"),       QStringLiteral("do"),      QStringLiteral("doc"), QStringLiteral("docu"),
        QStringLiteral("article"), QStringLiteral("site-12"), QStringLiteral("x"),   QString()};
    return texts;
}

constexpr int kStoredItems = 10000;

inline void waitFor(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Makes the store's item number `i` in `context`.
using ItemMaker = std::function<FileItem*(int i, platform::ManagedObjectContext* context)>;

// Every fifth item a web page on one of 300 sites, the rest files in 97 folders, one minute apart.
inline FileItem* plainItem(int i, platform::ManagedObjectContext* ui) {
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
    return item;
}

// Saves what the UI context holds to the store and waits for it.
inline void saveUIContext(ZMDataModel& model) {
    std::atomic<bool> saved{false};
    model.saveContextToPersistentStore(model.uiContext(), [&] { saved = true; });
    waitFor([&] { return saved.load(); });
}

// A data model in memory, its data folder in `dir`, with `count` items made by `make`, saved.
inline std::unique_ptr<ZMDataModel> storedModel(const QTemporaryDir& dir, int count,
                                                const ItemMaker& make = plainItem) {
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = dir.filePath(QStringLiteral("data"));
    configuration.inMemory = true;
    auto model = std::make_unique<ZMDataModel>(configuration);
    platform::ManagedObjectContext* ui = model->uiContext().get();
    for (int i = 0; i < count; ++i) {
        make(i, ui);
    }
    saveUIContext(*model);
    return model;
}

// An items manager over `model` for which every path passes (no file is looked at).
inline std::unique_ptr<QBItemsManager> managerPassingEveryPath(ZMDataModel& model) {
    QBItemsManager::Services services;
    services.dataModel = &model;
    services.observeApplication = false;
    services.pathTest = [](const QString&, const QBIndexSettings&, FileManager&,
                           platform::ManagedObjectContext*, bool) { return true; };
    return std::make_unique<QBItemsManager>(services);
}

// `count` stored items (by default the plain mix above) and an items manager over them.
struct StoredItems {
    QTemporaryDir dir;
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<QBItemsManager> manager;

    explicit StoredItems(int count = kStoredItems, const ItemMaker& make = plainItem)
        : model(storedModel(dir, count, make)), manager(managerPassingEveryPath(*model)) {}

    // What an items list model over these items needs; the main window counts as visible.
    ItemsManagerWrapper::Environment wrapperEnvironment() const {
        ItemsManagerWrapper::Environment env;
        env.itemsManager = ItemsListSource::forItemsManager(manager.get());
        env.mainWindowIsVisible = [] { return true; };
        env.dataModel = model.get();
        env.context = model->uiContext().get();
        env.menuBarOwningApplication = [] { return QString(); };
        env.observeApplicationActivation = [](QObject*, std::function<void()>) {};
        return env;
    }
};

// The reference row: the items manager's refilter alone, its result copied out as the list model
// copies it.
inline void refilterAlone(benchmark::State& state, QBItemsManager& manager) {
    int i = 0;
    for (auto _ : state) {
        bool done = false;
        manager.setTextFilter(typedTexts()[i++ % typedTexts().size()], [&] { done = true; });
        waitFor([&] { return done; });
        auto copy = manager.filteredItems();
        benchmark::DoNotOptimize(copy);
    }
}

}  // namespace quenbrook::bench
