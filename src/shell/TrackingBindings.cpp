/*
 * Joins the file monitors, the folder bookmarks and the URL capture filter to one data model by
 * handing each of them small adapters and callbacks. Folder rows go from the model through a data
 * source to the bookmark sync, which in turn is wrapped and installed as the model's own
 * bookmarks. Bookmark resolution and the event stream use the same move map, so a move recorded by
 * one can be followed by the other. The adapters and callbacks keep plain pointers to the model
 * and do not own it, so it has to outlive their use.
 */
#include "shell/TrackingBindings.h"

#include "kit/logging/Log.h"
#include "model/IndexSettings.h"
#include "model/WatchedFolderAccess.h"
#include "model/ZMDataModel.h"
#include "platform/files/Bookmark.h"
#include "platform/files/RecordedMoveMap.h"
#include "tracking/FSEventsMonitor.h"
#include "tracking/QBSpotlightMonitor.h"

#include <QFileInfo>

namespace quenbrook {

using platform::ManagedObjectContext;

namespace {

class DataModelFolderSource : public QBURLBookmarks::DataSource {
  public:
    explicit DataModelFolderSource(ZMDataModel* model) : model_(model) {}

    std::vector<std::pair<QString, std::optional<QByteArray>>> allWatchedFoldersWithBooksmarks() override {
        std::vector<std::pair<QString, std::optional<QByteArray>>> folders;
        const QVariantMap map = model_->allWatchedFoldersWithBooksmarks();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // A null value becomes nullopt, which keeps a folder without a bookmark apart from one
            // whose bookmark data is empty.
            folders.emplace_back(it.key(), it.value().isNull()
                                               ? std::nullopt
                                               : std::optional<QByteArray>(it.value().toByteArray()));
        }
        return folders;
    }

    void refreshBookmarkForURL(const QString& path) override {
        // The sync works with plain paths while the model takes URLs, hence the conversion.
        model_->refreshBookmarkForURL(QUrl::fromLocalFile(path));
    }

    bool removeWatchedFolders(const QStringList& paths) override {
        bool removed = false;
        // Waits for the block, because the lambda writes to the local `removed` by reference. Each
        // row whose value is in `paths` is deleted, so duplicate rows for one folder go together.
        model_->performBlockOnUIAndWait([&](ZMDataModel* model, ManagedObjectContext* moc) {
            for (IndexSettings* row : model->watchedFoldersInMOC(moc)) {
                if (paths.contains(row->value())) {
                    moc->deleteObject(row);
                    removed = true;
                }
            }
        });
        // With no matching row nothing is saved, and false tells the caller that the stored rows
        // are as before.
        if (!removed) {
            return false;
        }
        // No error is collected here; success is judged below by whether the master context still
        // has unsaved changes. As `pending` starts out true, a model without a master context
        // counts as not saved.
        model_->saveContextToPersistentStore(model_->uiContext(), nullptr);
        // A failed level leaves its changes behind; the store was written when none are left.
        bool pending = true;
        if (const auto root = model_->masterContext()) {
            root->performAndWait([&] { pending = root->hasChanges(); });
        }
        return !pending;
    }

  private:
    ZMDataModel* model_;
};

// What the data model keeps as its bookmarks: the folder-access sync and what it found failing.
class FolderAccessOfDataModel : public WatchedFolderAccess {
  public:
    // Shares ownership of the sync with the caller of bindMonitorsToDataModel, so the model and
    // that caller see the same failed folders.
    explicit FolderAccessOfDataModel(std::shared_ptr<QBURLBookmarks> bookmarks)
        : bookmarks_(std::move(bookmarks)) {}
    bool syncAccessWithDatabase() override { return bookmarks_->syncAccessWithDatabase(); }
    void endAccessForAllURLs() override { bookmarks_->endAccessForAllURLs(); }
    bool hasFailedURLs() const override { return bookmarks_->hasFailedURLs(); }
    bool failedForPath(const QString& path) const override { return bookmarks_->failedForPath(path); }

  private:
    std::shared_ptr<QBURLBookmarks> bookmarks_;
};

}  // namespace

BookmarkResolver TrackingBindings::bookmarkResolver(const platform::MoveMap* moves) {
    if (!moves) {
        moves = &platform::RecordedMoveMap::shared();
    }
    // The lambda keeps the bare `moves` pointer, so a map passed in must live as long as the
    // resolver. Failure is an empty path with `error` filled in; on success `error` is left
    // untouched.
    return [moves](const QByteArray& data, bool& stale, QString& error) -> QString {
        stale = false;
        platform::Error failure;
        const std::optional<platform::Bookmark> bookmark = platform::Bookmark::fromData(data, &failure);
        if (!bookmark) {
            error = failure.message;
            return QString();
        }
        const platform::Bookmark::Resolution resolution = bookmark->resolve(moves);
        // An empty path counts as a failure even when marked reachable, since callers would take
        // it for one.
        if (!resolution.reachable || resolution.path.isEmpty()) {
            error = QStringLiteral("The folder %1 could not be found").arg(bookmark->path());
            return QString();
        }
        stale = resolution.stale;
        return resolution.path;
    };
}

std::shared_ptr<QBURLBookmarks::DataSource> TrackingBindings::folderDataSource(ZMDataModel* model) {
    return std::make_shared<DataModelFolderSource>(model);
}

URLFilteringCache::RuleStore TrackingBindings::ruleStore(ZMDataModel* model) {
    URLFilteringCache::RuleStore store;
    store.perform = [model](std::function<void()> block) {
        model->performBlock([block = std::move(block)](ZMDataModel*, ManagedObjectContext*) { block(); });
    };
    // Runs inside `perform`, so on the shared child's queue.
    store.fetchValues = [model](int type) -> std::variant<QList<std::optional<QString>>, platform::Error> {
        const ZMDataModel::ContextPtr child = model->childContext();
        // Returns an error rather than an empty list, so a store that is not open cannot be
        // mistaken for one without rules.
        if (!child) {
            return platform::Error(QString(URLFilteringCache::kLoadErrorDomain),
                                   static_cast<long>(URLFilteringCache::LoadError::invalidFetchRequest),
                                   QStringLiteral("The store is not open"));
        }
        platform::Error error;
        const auto rows = child->fetchAs<IndexSettings>(
            IndexSettings::requestAllWhere(IndexSettingsAttributes::type(), type), &error);
        if (!error.isNull()) {
            return error;
        }
        QList<std::optional<QString>> values;
        for (IndexSettings* row : rows) {
            const QString value = row->value();
            // A row with a null value keeps its place as nullopt, so three rows always give three
            // entries.
            values.append(value.isNull() ? std::nullopt : std::optional<QString>(value));
        }
        return values;
    };
    return store;
}

std::shared_ptr<QBURLBookmarks> TrackingBindings::bindMonitorsToDataModel(
    ZMDataModel* model, FSEventsMonitor& fileSystemMonitor, QBSpotlightMonitor& spotlightMonitor) {
    // Both monitors already reload on the rules notification the data model posts; what they need
    // besides is the bookmark layer and one move map shared by the stream and the resolution.
    platform::RecordedMoveMap& moves = platform::RecordedMoveMap::shared();
    // The empty deleter lets the monitor hold a shared_ptr to the shared map without ever freeing
    // it.
    fileSystemMonitor.setMoveMapSink(
        std::shared_ptr<platform::MoveMapSink>(&moves, [](platform::MoveMapSink*) {}));
    spotlightMonitor.setBookmarkResolver(bookmarkResolver(&moves));
    QBSpotlightMonitor::FirstImport firstImport;
    firstImport.pending = [model] { return model->recentlyUsedImportPending(); };
    firstImport.nothingToImport = [model] { model->recordRecentlyUsedImportDone(); };
    spotlightMonitor.setFirstImport(std::move(firstImport));

    // Uses the same map as the monitor's resolver above, so both resolve a moved folder from the
    // same recorded moves.
    auto bookmarks = std::make_shared<QBURLBookmarks>(folderDataSource(model), bookmarkResolver(&moves));
    model->setBookmarks(std::make_shared<FolderAccessOfDataModel>(bookmarks));
    URLFilteringCache::setRuleStore(ruleStore(model));
    return bookmarks;
}

std::shared_ptr<QBURLBookmarks> TrackingBindings::bindMonitorsToDataModel(ZMDataModel* model) {
    return bindMonitorsToDataModel(model, FSEventsMonitor::sharedFSEventsMonitor(),
                                   QBSpotlightMonitor::sharedSpotlightMonitor());
}

void TrackingBindings::unbind(ZMDataModel* model) {
    // An empty store replaces the callbacks that hold the model pointer. This happens even when
    // `model` is null, so the filter can be cut off without a model at hand.
    URLFilteringCache::setRuleStore({});
    if (model) {
        model->setBookmarks(nullptr);
    }
}

}  // namespace quenbrook
