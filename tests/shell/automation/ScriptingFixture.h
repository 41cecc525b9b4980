/*
 * Constructing the fixture opens a data model under a temporary home and fills the process-wide
 * scripting services with lambdas; destroying it empties them again. Calls that would change
 * something are only logged, while item and filter lookups run real fetches against the store.
 * Tests seed the store through the make helpers, which save on the UI context. Listing items goes
 * through a snapshot that is filled by the refresh service, so a refresh has to come before
 * reading it.
 */
#pragma once

#include "InMemoryDataModel.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "shell/automation/ScriptingServices.h"

#include "TempHome.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenbrook::test {

// A store in memory with the scripting services bound to stand-ins for the index processor and the
// items manager that record what they were asked.
class ScriptingFixture {
  public:
    struct AddPathCall {
        QString path, source, callbackURL, displayPath, bundleID;
        bool operator==(const AddPathCall&) const = default;
    };

    // The lambdas capture this and the services are shared by the whole process, so a second live
    // fixture would replace the bindings of the first.
    ScriptingFixture() {
        model = makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        ui = model->uiContext();

        ScriptingServices& services = ScriptingServices::shared();
        services = {};
        services.addPath = [this](const QString& path, const QString& source, const QString& callbackURL,
                                  const QString& displayPath, const QString& bundleID) {
            addPathCalls.push_back({path, source, callbackURL, displayPath, bundleID});
            calls << QStringLiteral("addPath");
        };
        services.addPaths = [this](const QStringList& paths) {
            addPathsCalls.push_back(paths);
            calls << QStringLiteral("addPaths");
        };
        // Only the call is logged; the stored items and the snapshot stay as they were.
        services.removeAllItems = [this] { calls << QStringLiteral("removeAllItems"); };
        services.refreshForAppleScript = [this] {
            calls << QStringLiteral("refreshForAppleScript");
            snapshot = newestFirst(ui.get(), 0);
        };
        // Items saved after the last refresh do not appear here, and before the first refresh the
        // list is empty.
        services.allItemsForAppleScript = [this] { return snapshot; };
        services.itemForAppleScriptAtIndex = [this](qsizetype index) -> FileItem* {
            // With three items in the snapshot, index 2 is the last that answers; -1 and 3 both
            // give nullptr.
            return index >= 0 && size_t(index) < snapshot.size() ? snapshot[size_t(index)] : nullptr;
        };
        services.selectedItems = [this] { return selection; };
        services.dateSortDescriptors = [] {
            return std::vector<platform::SortDescriptor>{{QStringLiteral("modDate"), false}};
        };
        services.dataModel = [this] { return model.get(); };
        services.itemsSortedWithLimit = [](const std::vector<platform::SortDescriptor>& sort, unsigned limit,
                                           platform::ManagedObjectContext* moc) {
            platform::FetchRequest request = FileItem::requestAll();
            request.sortDescriptors = sort;
            request.fetchLimit = int(limit);
            return cast<FileItem>(moc->fetch(request));
        };
        // Filtering happens after the sorted fetch, so the active filters keep their ascending
        // position order.
        services.activeFilters = [](platform::ManagedObjectContext* moc) {
            platform::FetchRequest request = Filter::requestAllSortedBy(QStringLiteral("position"), true);
            std::vector<Filter*> active;
            for (Filter* filter : cast<Filter>(moc->fetch(request))) {
                if (filter->activeValue()) {
                    active.push_back(filter);
                }
            }
            return active;
        };
    }

    // Drops the lambdas before the members they reach through this are destroyed.
    ~ScriptingFixture() { ScriptingServices::shared() = {}; }

    template <typename T>
    static std::vector<T*> cast(const std::vector<platform::ManagedObject*>& objects) {
        std::vector<T*> out;
        for (platform::ManagedObject* object : objects) {
            // An object of another type becomes a nullptr entry, so the result has as many entries
            // as the input.
            out.push_back(dynamic_cast<T*>(object));
        }
        return out;
    }

    static std::vector<FileItem*> newestFirst(platform::ManagedObjectContext* moc, int limit) {
        platform::FetchRequest request = FileItem::requestAllSortedBy(QStringLiteral("modDate"), false);
        request.fetchLimit = limit;
        return cast<FileItem>(moc->fetch(request));
    }

    // `count` saved items "/files/item-<i>.txt", item i used i minutes after a fixed moment, stored in
    // a shuffled order so that the store's order is not the date order.
    std::vector<FileItem*> makeItems(int count) {
        std::vector<FileItem*> items(size_t(count), nullptr);
        for (int step = 0; step < count; ++step) {
            // For a count of 5 the order is 0, 2, 4, 1, 3. A count of 14 would give only 0 and 7,
            // leaving the other slots null.
            const int i = (step * 7) % count;  // count is not a multiple of 7 in the tests
            FileItem* item = FileItem::insertInManagedObjectContext(ui.get());
            item->setFullpath(QStringLiteral("/files/item-%1.txt").arg(i));
            item->setFilename(QStringLiteral("item-%1.txt").arg(i));
            item->setModDate(base.addSecs(60 * i));
            // Slots follow i and not the insertion order, so the returned list runs from oldest to
            // newest.
            items[size_t(i)] = item;
        }
        EXPECT_TRUE(ui->save());
        return items;
    }

    // The active value is not set here; a test that depends on it has to set it itself.
    Filter* makeFilter(const QString& title, int position, const std::vector<FileItem*>& members) {
        Filter* filter = Filter::insertInManagedObjectContext(ui.get());
        filter->setTitle(title);
        filter->setPositionValue(position);
        filter->addFileItems(members);
        EXPECT_TRUE(ui->save());
        return filter;
    }

    const QDateTime base = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // Declared before the model and its context, so the directory outlives both on destruction.
    TempHome home;
    std::unique_ptr<ZMDataModel> model;
    ZMDataModel::ContextPtr ui;
    std::vector<FileItem*> snapshot;
    std::vector<FileItem*> selection;
    std::vector<AddPathCall> addPathCalls;
    std::vector<QStringList> addPathsCalls;
    // One log across services, which lets a test check the order of different calls; lookups leave
    // no entry.
    QStringList calls;
};

}  // namespace quenbrook::test
