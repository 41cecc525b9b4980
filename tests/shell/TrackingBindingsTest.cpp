/*
 * Runs TrackingBindings between a data model stored on disk, the two monitors and the bookmark
 * layer, within a temporary home. Tests insert setting rows through the UI context, save them, and
 * then post the rules notification, sync folder access or load the URL filter cache, and check
 * what arrives on the other side. Some results arrive later than the call that asks for them, so
 * those tests wait for a visible change before comparing. The map of recorded moves is shared by
 * the whole process and is cleared before and after a test.
 */
#include "WaitFor.h"
#include "shell/TrackingBindings.h"

#include "LogCapture.h"
#include "RecordingEventSink.h"
#include "TempHome.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"
#include "model/WatchedFolderAccess.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/Bookmark.h"
#include "platform/files/RecentlyUsed.h"
#include "platform/files/RecordedMoveMap.h"
#include "tracking/FSEventsMonitor.h"
#include "tracking/QBSpotlightMonitor.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quenbrook;
using platform::Bookmark;
using test::waitUntil;

namespace {

// Holds one bound set of model, monitors and bookmarks. The bindings get a raw model pointer and
// references to the monitors, so SetUp builds these first and TearDown unbinds before it destroys
// the monitors.
class TrackingBindingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A move left over from an earlier test in the same process could send a bookmark to the
        // wrong folder.
        platform::RecordedMoveMap::shared().clear();
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
        configuration.inMemory = false;
        model = std::make_unique<ZMDataModel>(configuration);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use ui
        // without checking it.
        ASSERT_NE(model->uiContext(), nullptr);
        ui = model->uiContext().get();

        QFile list(home.filePath(QStringLiteral("recently-used.xbel")));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // A valid list without entries, so no recent files reach the monitor.
        list.write("<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n</xbel>\n");
        list.close();
        recent = std::make_unique<platform::RecentlyUsed>(list.fileName());
        fileSystemMonitor = std::make_unique<FSEventsMonitor>();
        fileSystemMonitor->setEventSink(std::make_shared<test::RecordingEventSink>());
        // An empty answer keeps the tests independent of which program is active on the desktop.
        fileSystemMonitor->setActiveApplicationProvider([] { return QString(); });
        spotlightMonitor = std::make_unique<QBSpotlightMonitor>(recent.get());
        spotlightMonitor->setEventSink(std::make_shared<test::RecordingEventSink>());
        spotlightMonitor->setActiveApplicationProvider([] { return QString(); });
        bookmarks =
            TrackingBindings::bindMonitorsToDataModel(model.get(), *fileSystemMonitor, *spotlightMonitor);
    }

    void TearDown() override {
        TrackingBindings::unbind(model.get());
        // This monitor was given a raw pointer to recent, so it goes before that object does.
        spotlightMonitor.reset();
        fileSystemMonitor.reset();
        platform::RecordedMoveMap::shared().clear();
    }

    QString makeFolder(const QString& relative) {
        const QString path = home.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // A watched-folder row for `path` in "~" form, with a bookmark when asked.
    IndexSettings* watch(const QString& path, bool withBookmark) {
        IndexSettings* row = model->insertSettingType(IndexSettingsTypeWatchedFolder, QString(), ui);
        row->setPathURL(QUrl::fromLocalFile(path));
        if (withBookmark) {
            row->addSecureBookmarkForURL(QUrl::fromLocalFile(path));
        }
        return row;
    }

    void save() { model->saveContextToPersistentStore(model->uiContext(), nullptr); }

    // Looks a row up by its stored value, so pass "~/Projects" and not the full path. With no
    // matching row the result is empty.
    QByteArray storedBookmark(const QString& value) {
        for (IndexSettings* row : model->watchedFoldersInMOC(ui)) {
            if (row->value() == value) {
                return row->bookmark();
            }
        }
        return {};
    }

    // Declared first and so destroyed last: the model's store and the recently-used list lie below
    // this folder.
    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    platform::ManagedObjectContext* ui = nullptr;
    std::unique_ptr<platform::RecentlyUsed> recent;
    std::unique_ptr<FSEventsMonitor> fileSystemMonitor;
    std::unique_ptr<QBSpotlightMonitor> spotlightMonitor;
    std::shared_ptr<QBURLBookmarks> bookmarks;
};

TEST_F(TrackingBindingsTest, StoredRulesReachBothMonitorsThroughTheRulesNotification) {
    const QString projects = makeFolder(QStringLiteral("Projects"));
    const QString photos = makeFolder(QStringLiteral("Photos"));
    watch(projects, true);
    watch(photos, false);
    model->insertSettingType(IndexSettingsTypeExcludedPath, QStringLiteral("~/Projects/build"), ui);
    model->insertSettingType(IndexSettingsTypeURLExcludePattern, QStringLiteral("*.ads.example"), ui);
    save();

    model->postNotificationForMonitorsWithIndexSettings();
    // Both paths must have arrived before the exact comparison, which also checks that they keep
    // the order of insertion.
    ASSERT_TRUE(waitUntil([&] { return fileSystemMonitor->monitoredPaths().size() == 2; }));
    EXPECT_EQ(fileSystemMonitor->monitoredPaths(), (QStringList{"~/Projects", "~/Photos"}));
    ASSERT_NE(fileSystemMonitor->stream(), nullptr);
    // The monitor keeps the "~" form, but its stream watches full paths. The excluded path appears
    // in neither list.
    EXPECT_EQ(fileSystemMonitor->stream()->folders(), (QStringList{projects, photos}));
    ASSERT_TRUE(waitUntil([&] { return recent->searchScopes().size() == 2; }));
    EXPECT_EQ(recent->searchScopes(), (QStringList{projects, photos}));

    // A folder moved while the event stream watched: the scope follows the bookmark to its new place.
    const QString moved = makeFolder(QStringLiteral("Archive")) + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().rename(projects, moved));
    // The rename changes the disk alone. Recording the move by hand plays the part of the event
    // stream, so the bookmark can lead from the old path to the new one.
    platform::RecordedMoveMap::shared().recordMove(projects, moved);
    model->postNotificationForMonitorsWithIndexSettings();
    // The number of scopes is 2 before and after the move, so the wait looks for the new path; a
    // wait on the size would end at once with the old scopes.
    ASSERT_TRUE(waitUntil([&] { return recent->searchScopes().contains(moved); }));
    // The moved folder keeps its first place, and Photos, which has no bookmark, is still found by
    // its path.
    EXPECT_EQ(recent->searchScopes(), (QStringList{moved, photos}));
}

TEST_F(TrackingBindingsTest, FolderAccessSyncReadsTheRowsThroughTheBookmarkLayer) {
    const QString projects = makeFolder(QStringLiteral("Projects"));
    watch(projects, true);
    // This folder is not created on disk, which makes it the one that fails.
    watch(home.filePath(QStringLiteral("Unplugged")), false);
    save();

    ASSERT_NE(model->bookmarks(), nullptr);
    // Sync returns true even though one folder cannot be reached; the failure is reported per path
    // instead.
    EXPECT_TRUE(model->bookmarks()->syncAccessWithDatabase());
    // Mind the two forms: bookmarks() holds full paths, including the unreachable one, while
    // pathsThatFail() holds values in "~" form.
    EXPECT_EQ(bookmarks->bookmarks(), (QSet<QString>{projects, home.filePath(QStringLiteral("Unplugged"))}));
    EXPECT_EQ(bookmarks->pathsThatFail(), QSet<QString>{QStringLiteral("~/Unplugged")});
    // What failed is what the data model's folder access reports to the settings window.
    EXPECT_TRUE(model->bookmarks()->hasFailedURLs());
    EXPECT_TRUE(model->bookmarks()->failedForPath(QStringLiteral("~/Unplugged")));
    EXPECT_FALSE(model->bookmarks()->failedForPath(QStringLiteral("~/Projects")));
    // One access is open for the reachable folder and none for the one that failed, so there is
    // nothing to end for the latter.
    EXPECT_EQ(Bookmark::accessCount(projects), 1);
    EXPECT_EQ(Bookmark::accessCount(home.filePath(QStringLiteral("Unplugged"))), 0);

    // Syncing again ends the access before it starts it again; the unreachable folder keeps its row.
    EXPECT_TRUE(bookmarks->syncAccessWithDatabase());
    // A sync that started access without ending the earlier one would give 2 here, and the single
    // end below would then leave 1 open.
    EXPECT_EQ(Bookmark::accessCount(projects), 1);
    EXPECT_EQ(model->allWatchedFoldersWithBooksmarks().size(), 2);

    model->bookmarks()->endAccessForAllURLs();
    EXPECT_EQ(Bookmark::accessCount(projects), 0);
}

TEST_F(TrackingBindingsTest, ReplacedFolderGetsAFreshBookmarkStored) {
    const QString projects = makeFolder(QStringLiteral("Projects"));
    watch(projects, true);
    save();
    const QByteArray before = storedBookmark(QStringLiteral("~/Projects"));
    const auto original = Bookmark::fromData(before);
    ASSERT_TRUE(original.has_value());
    // Without a birth time the bookmark carries no identity to tell the new folder from the old
    // one at the same path, so staleness cannot be tested.
    if (!original->identity()) {
        GTEST_SKIP() << "the file system of the temporary home reports no birth times";
    }
    // Replaced by another folder of the same name: the bookmark resolves to the path, stale.
    ASSERT_TRUE(QDir(projects).removeRecursively());
    makeFolder(QStringLiteral("Projects"));

    // The capture must exist before the sync, or the message about the stale bookmark would be
    // missed.
    test::LogCapture log;
    EXPECT_TRUE(bookmarks->syncAccessWithDatabase());
    EXPECT_TRUE(log.contains(QStringLiteral("Bookmark data for url %1 is stale").arg(projects)));
    // The renewed bookmark may be stored after the sync has returned. Reading the row before this
    // message appears could still give the old data.
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains(QStringLiteral("Refreshed bookmark for path: %1").arg(projects)); }));
    const QByteArray after = storedBookmark(QStringLiteral("~/Projects"));
    ASSERT_NE(after, before);
    const auto renewed = Bookmark::fromData(after);
    ASSERT_TRUE(renewed.has_value());
    // Resolving the stored bytes afresh shows that they describe the new folder: reachable and no
    // longer stale.
    const Bookmark::Resolution resolution = renewed->resolve();
    EXPECT_TRUE(resolution.reachable);
    EXPECT_FALSE(resolution.stale);
    // Renewing the bookmark must not leave a second access open for the same folder.
    EXPECT_EQ(Bookmark::accessCount(projects), 1);
}

TEST_F(TrackingBindingsTest, RemovingUnreachableFoldersDeletesTheirRowsInTheStore) {
    const QString projects = makeFolder(QStringLiteral("Projects"));
    watch(projects, false);
    watch(home.filePath(QStringLiteral("Gone")), false);
    // Same value as the watched row but another type, so it shows whether removal goes by type as
    // well as by path.
    model->insertSettingType(IndexSettingsTypeExcludedPath, QStringLiteral("~/Gone"), ui);
    save();

    const auto source = TrackingBindings::folderDataSource(model.get());
    EXPECT_TRUE(source->removeWatchedFolders({QStringLiteral("~/Gone")}));
    EXPECT_EQ(model->allWatchedFoldersWithBooksmarks().keys(), QStringList{"~/Projects"});
    EXPECT_EQ(model->indexSettingsObjectFromMOC(ui).excludedPaths(), QStringList{"~/Gone"});
    // A path without a watched row gives false, so the result tells whether anything was removed.
    EXPECT_FALSE(source->removeWatchedFolders({QStringLiteral("~/Nothing")}));

    // Written to the store: a new data model on the same folder reads the same rows.
    model.reset();
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    configuration.inMemory = false;
    model = std::make_unique<ZMDataModel>(configuration);
    EXPECT_EQ(model->allWatchedFoldersWithBooksmarks().keys(), QStringList{"~/Projects"});
}

TEST_F(TrackingBindingsTest, URLRulesReachTheFilteringCache) {
    // Source names are compared in lower case: "Mail" is expected as "mail" in the snapshot.
    model->insertSettingType(IndexSettingsTypeBlockedURLSource, QStringLiteral("Mail"), ui);
    model->insertSettingType(IndexSettingsTypeURLExcludePattern, QStringLiteral("*.ads.example"), ui);
    // An empty pattern is dropped on loading, so two exclude rows give one expected pattern.
    model->insertSettingType(IndexSettingsTypeURLExcludePattern, QString(), ui);
    model->insertSettingType(IndexSettingsTypeURLAllowPattern, QStringLiteral("*.example.org"), ui);
    // A substring rule is no URL rule and must not show up in the snapshot.
    model->insertSettingType(IndexSettingsTypeExcludedSubstring, QStringLiteral(".Trash"), ui);
    save();

    const auto cache = URLFilteringCache::create(
        &URLFilteringCache::loadRulesSnapshot, [] { return true; }, platform::DispatchQueue::main());
    // The snapshot is an empty optional until the first load is done, and the assertion protects
    // the dereference below.
    ASSERT_TRUE(waitUntil([&] { return cache->currentSnapshot().has_value(); }));
    URLFilteringCache::Snapshot expected;
    expected.blockedSources = {QStringLiteral("mail")};
    expected.allowPatterns = {QStringLiteral("*.example.org")};
    expected.excludePatterns = {QStringLiteral("*.ads.example")};
    EXPECT_EQ(*cache->currentSnapshot(), expected);

    // A rule added later is seen after the cache reloads.
    model->insertSettingType(IndexSettingsTypeURLAllowPattern, QStringLiteral("docs.example.net"), ui);
    save();
    cache->invalidateCache();
    // The condition dereferences the snapshot right after the invalidation, so it needs one to be
    // present while the reload is still running.
    ASSERT_TRUE(waitUntil([&] { return cache->currentSnapshot()->allowPatterns.size() == 2; }));
    // The patterns keep the order in which their rows were added, the new one last.
    EXPECT_EQ(cache->currentSnapshot()->allowPatterns,
              (QStringList{QStringLiteral("*.example.org"), QStringLiteral("docs.example.net")}));
}

}  // namespace
