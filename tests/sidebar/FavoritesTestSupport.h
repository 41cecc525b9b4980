/*
 * Sets up a temporary home, an in-memory data model and two models over it, the favorites and the
 * items list, for tests that need both together. Both work on the same context, so an item made by
 * page() or file() can be marked as a favorite and shown in the list. Tests change state through
 * makeFavorite() or showItems(), call settle() when work was left on the main queue, and read the
 * result with listedNames(). The two models point into the data model, so they go first at the
 * end.
 */
#pragma once

#include "FakeItemsListSource.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "items/ItemsManagerWrapper.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "sidebar/FavoritesManagerWrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace quenbrook::test {

// A data model in memory with the favorites model and an items list model over it, whose shown items
// the test sets. Throttled reloads run on the next pass of the main queue.
class FavoritesFixture : public ::testing::Test {
  protected:
    // A fatal check here returns before the later members exist, so favorites, source and
    // itemsManager stay null if the model has no context.
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        FavoritesManagerWrapper::Environment env;
        env.context = ui;
        env.dataModel = model.get();
        favorites = std::make_unique<FavoritesManagerWrapper>(std::move(env));

        source = std::make_shared<FakeItemsListSource>();
        ItemsManagerWrapper::Environment items;
        items.itemsManager = source;
        items.mainWindowIsVisible = [] { return true; };
        items.observe = false;
        items.dataModel = model.get();
        items.defaults = &platform::UserDefaults::standard();
        // The delay is ignored: a reload put off by any time is ready at the next pass, and a test
        // only has to let the queue run.
        items.throttleScheduler = [](double, std::function<void()> block) {
            platform::DispatchQueue::main().async(std::move(block));
        };
        itemsManager = std::make_unique<ItemsManagerWrapper>(std::move(items));
    }
    void TearDown() override {
        itemsManager.reset();
        favorites.reset();
        // Blocks still queued may reach into the data model, so they run out before it is
        // destroyed.
        ASSERT_TRUE(drainMainQueue());
        model.reset();
    }

    FileItem* page(const QString& name) {
        return FileItem::fileItemWithURLString(QStringLiteral("https://example.org/") + name, name, ui.get());
    }
    FileItem* file(const QString& path) {
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }
    QString makeFolder(const QString& name) {
        const QString path = home.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QString makeFile(const QString& path, const QByteArray& bytes = "x") {
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
        return path;
    }
    void makeFavorite(FileItem* item) {
        model->setFavorite(true, item);
        // The change is pending in the context until this call, so it comes before the reload that
        // should find it.
        ui->processPendingChanges();
        favorites->reload();
    }
    // The items the items list shows.
    void showItems(std::vector<FileItem*> items) {
        source->items = std::move(items);
        itemsManager->refresh();
        // Waits until the shown list equals the given one, order included, so pass the items in
        // the order the manager ends with.
        ASSERT_TRUE(waitUntil([&] { return itemsManager->filteredItems() == source->items; }));
    }
    // Lets queued favorite changes, their saves and the reload they cause run.
    void settle() {
        ASSERT_TRUE(drainMainQueue());
        // A change run by the first drain can queue a further block, such as its save; the second
        // drain is there for that.
        ASSERT_TRUE(drainMainQueue());
        favorites->reload();
    }
    QStringList listedNames() const {
        QStringList names;
        for (FileItem* item : favorites->favoriteItems()) {
            names << item->displayName();
        }
        return names;
    }

    // Declared first so that it is destroyed last, after everything that works on its folders.
    TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::unique_ptr<FavoritesManagerWrapper> favorites;
    std::shared_ptr<FakeItemsListSource> source;
    std::unique_ptr<ItemsManagerWrapper> itemsManager;
};

}  // namespace quenbrook::test
