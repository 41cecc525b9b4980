// 10,000 items stored in an in-memory data model, an items manager over them, and the environment an
// items list model needs: the common ground of the list, table and search-field benchmarks.
#pragma once

#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>

namespace quenbrook::bench {

constexpr int kStoredItems = 10000;

inline void waitFor(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Every fifth item a web page on one of 300 sites, the rest files in 97 folders, one minute apart.
struct StoredItems {
    QTemporaryDir dir;
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<QBItemsManager> manager;

    StoredItems() {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = dir.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        platform::ManagedObjectContext* ui = model->uiContext().get();
        for (int i = 0; i < kStoredItems; ++i) {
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
        services.pathTest = [](const QString&, const QBIndexSettings&, QBFileManager&,
                               platform::ManagedObjectContext*, bool) { return true; };
        manager = std::make_unique<QBItemsManager>(services);
    }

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

}  // namespace quenbrook::bench
