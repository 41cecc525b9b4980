/*
 * Checks how index-setting rows are inserted, read back as dictionaries and rule sets, announced,
 * bookmarked and rewritten, using a data model rooted in a temporary home. The shared fixture
 * builds a new home, model and UI context for each test; tests add rows through its helper, call
 * the model and compare what comes back. New rows sit unsaved in the UI context until something
 * saves them, so tests that read through other contexts save first. Bookmark refreshes finish
 * later and are awaited by polling captured log messages. A parameterized fixture reuses the same
 * setup for the application folder cases.
 */
#include "DataModelTestSupport.h"
#include "InMemoryDataModel.h"

#include "CaseNames.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/files/Bookmark.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace quenbrook;
using test::waitUntil;

namespace {

class RuleRows : public ::testing::Test {
  protected:
    void SetUp() override {
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral(".local/share/Quenbrook")));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
        // null ui.
        ASSERT_NE(model->uiContext(), nullptr);
        ui = model->uiContext().get();
    }

    // Returns the absolute path under the temporary home. The check is EXPECT rather than ASSERT
    // because gtest's fatal assertions can only be used in functions that return void. An existing
    // folder also passes, since mkpath succeeds on it.
    QString makeFolder(const QString& relative) {
        const QString path = home.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Inserts into the UI context without saving. Passing a null QString is how the tests make a
    // row that has no value.
    IndexSettings* row(qint32 type, const QString& value) {
        return model->insertSettingType(type, value, ui);
    }

    void save() { model->saveContextToPersistentStore(model->uiContext(), nullptr); }

    // Declared before model because members are destroyed in reverse order: the model goes first,
    // while the directory it was given still exists.
    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    // A borrowed pointer taken from the model, so it must not be used after model is reset.
    platform::ManagedObjectContext* ui = nullptr;
};

TEST_F(RuleRows, InsertedRowsCarryTypeAndValueInOrder) {
    const auto rows = model->insertSettingsOfType(
        IndexSettingsTypeExcludedExtension,
        {QStringLiteral("log"), QStringLiteral("tmp"), QStringLiteral("bak")}, ui);
    ASSERT_EQ(rows.size(), 3u);
    QStringList values;
    for (IndexSettings* r : rows) {
        EXPECT_EQ(r->typeValue(), IndexSettingsTypeExcludedExtension);
        values << r->value();
    }
    EXPECT_EQ(values, (QStringList{"log", "tmp", "bak"}));
    EXPECT_TRUE(ui->hasChanges());  // nothing saves on its own
}

TEST_F(RuleRows, WatchedFoldersAreTheRowsOfTypeZero) {
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Pictures"));
    // Lies below a watched folder, so a lookup that went by path instead of by type would return
    // it and fail the test.
    row(IndexSettingsTypeExcludedPath, QStringLiteral("~/Pictures/private"));
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("/usr/share/applications"));
    QStringList values;
    for (IndexSettings* r : model->watchedFoldersInMOC(ui)) {
        values << r->value();
    }
    // Sorting keeps this test independent of fetch order; '/' sorts before '~'.
    values.sort();
    EXPECT_EQ(values, (QStringList{"/usr/share/applications", "~/Pictures"}));
}

TEST_F(RuleRows, DictionaryHoldsNullBookmarkAndNothingWithoutValue) {
    IndexSettings* folder = row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Pictures"));
    const std::optional<QVariantMap> rule = folder->dictionaryIndexSettings();
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->value(QStringLiteral("type")).toInt(), 0);
    EXPECT_EQ(rule->value(QStringLiteral("value")).toString(), QStringLiteral("~/Pictures"));
    // Presence is checked separately because value() also gives a null variant for a key that is
    // absent.
    ASSERT_TRUE(rule->contains(QStringLiteral("bookmark")));
    EXPECT_TRUE(rule->value(QStringLiteral("bookmark")).isNull());

    // rule is a copy taken earlier, so the dictionary has to be requested again to show the new
    // bookmark.
    folder->setBookmark(QByteArray("data"));
    EXPECT_EQ(folder->dictionaryIndexSettings()->value(QStringLiteral("bookmark")).toByteArray(),
              QByteArray("data"));

    IndexSettings* empty = row(IndexSettingsTypeExcludedSubstring, QString());
    EXPECT_FALSE(empty->dictionaryIndexSettings().has_value());
}

// Reading expands a leading tilde and writing puts it back. With a home of /tmp/h, "~/Movies"
// reads as /tmp/h/Movies, and setting /tmp/h/Videos stores "~/Videos". A path outside the home,
// such as /srv/media, is stored unchanged.
TEST_F(RuleRows, PathURLExpandsAgainstTheRealHomeAndSetPathURLAbbreviates) {
    IndexSettings* movies = row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Movies"));
    EXPECT_EQ(movies->pathURL(), QUrl::fromLocalFile(home.path() + QStringLiteral("/Movies")));

    movies->setPathURL(QUrl::fromLocalFile(home.path() + QStringLiteral("/Videos")));
    EXPECT_EQ(movies->value(), QStringLiteral("~/Videos"));
    movies->setPathURL(QUrl::fromLocalFile(QStringLiteral("/srv/media")));
    EXPECT_EQ(movies->value(), QStringLiteral("/srv/media"));
}

TEST_F(RuleRows, SecureBookmarkOnlyForWatchedFolders) {
    // The folder has to exist on disk, so that the missing bookmark on the excluded row can only
    // be due to its type.
    const QString folder = makeFolder(QStringLiteral("Projects"));
    const QUrl url = QUrl::fromLocalFile(folder);

    IndexSettings* excluded = row(IndexSettingsTypeExcludedPath, QStringLiteral("~/Projects"));
    excluded->addSecureBookmarkForURL(url);
    EXPECT_TRUE(excluded->bookmark().isNull());

    IndexSettings* watched = row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Projects"));
    watched->addSecureBookmarkForURL(url);
    const auto bookmark = platform::Bookmark::fromData(watched->bookmark());
    ASSERT_TRUE(bookmark.has_value());
    const auto resolution = bookmark->resolve();
    EXPECT_TRUE(resolution.reachable);
    EXPECT_EQ(resolution.path, folder);
}

TEST_F(RuleRows, FailedBookmarkIsLoggedAndLeavesNone) {
    IndexSettings* watched = row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Gone"));
    // An old bookmark is set first to show that a failed attempt clears it instead of leaving
    // stale data behind.
    watched->setBookmark(QByteArray("old"));
    test::LogCapture log;
    // This folder is never created, which is what makes the bookmark fail.
    const QUrl url = QUrl::fromLocalFile(home.filePath(QStringLiteral("Gone")));
    watched->addSecureBookmarkForURL(url);
    EXPECT_TRUE(watched->bookmark().isNull());
    // Only the prefix is compared, because the error text that follows it is not fixed by this
    // test.
    EXPECT_TRUE(log.containsPrefix(
        QStringLiteral("Couldn't create secure bookmark for URL: %1. Error: ").arg(url.toString())));
}

TEST_F(RuleRows, WatchedFoldersMapHasEachValueOnce) {
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Pictures"));
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Pictures"))->setBookmark(QByteArray("b"));
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("/usr/share/applications"));
    row(IndexSettingsTypeWatchedFolder, QString());
    row(IndexSettingsTypeExcludedPath, QStringLiteral("~/Pictures/x"));

    const QVariantMap folders = model->allWatchedFoldersWithBooksmarks();
    // QMap returns its keys in ascending order, so no sort is needed. Five rows give two keys: the
    // duplicate folds into one, and the row without a value and the excluded path add none.
    EXPECT_EQ(folders.keys(), (QStringList{"/usr/share/applications", "~/Pictures"}));
    EXPECT_TRUE(folders.value(QStringLiteral("/usr/share/applications")).isNull());
    // Only the key is checked, since the two "~/Pictures" rows differ in bookmark and the test
    // does not settle which one is kept.
    EXPECT_TRUE(folders.contains(QStringLiteral("~/Pictures")));
}

TEST_F(RuleRows, DictionariesListEveryRowWithAValueInFetchOrder) {
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Pictures"));
    row(IndexSettingsTypeExcludedSubstring, QString());
    row(IndexSettingsTypeExcludedSubstring, QStringLiteral(".Trash"));
    row(IndexSettingsTypeBlockedURLSource, QStringLiteral("Mail"));
    row(IndexSettingsTypeURLAllowPattern, QStringLiteral("*.example.org"));
    save();

    QStringList seen;
    for (const QVariant& item : model->indexSettingsAsDictionaries()) {
        const QVariantMap rule = item.toMap();
        seen << QStringLiteral("%1:%2")
                    .arg(rule.value(QStringLiteral("type")).toInt())
                    .arg(rule.value(QStringLiteral("value")).toString());
        EXPECT_TRUE(rule.contains(QStringLiteral("bookmark")));
    }
    // The literal numbers pin the numeric values of the type constants as well as the order. Type
    // 3 appears once because its other row has no value.
    EXPECT_EQ(seen, (QStringList{"0:~/Pictures", "3:.Trash", "5:Mail", "7:*.example.org"}));
}

TEST_F(RuleRows, RuleSetKeepsTheFileRulesOnly) {
    // The trailing slash is deliberate: the rule set is expected to hold "~/Work" without it.
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Work/"));
    row(IndexSettingsTypeExcludedPath, QStringLiteral("~/Work/tmp"));
    row(IndexSettingsTypeExcludedExtension, QStringLiteral("log"));
    row(IndexSettingsTypeExcludedSubstring, QStringLiteral(".git"));
    row(IndexSettingsTypeAllowedSubstring, QStringLiteral("keep"));
    // This row and the URL pattern after it must not turn up in any of the lists checked below.
    row(IndexSettingsTypeBlockedURLSource, QStringLiteral("Mail"));
    row(IndexSettingsTypeURLExcludePattern, QStringLiteral("*"));
    // A row without a value is left out of excludedPaths and reported by its object URI, so the
    // URI is kept for the log check.
    IndexSettings* valueless = row(IndexSettingsTypeExcludedPath, QString());
    const QString uri = valueless->objectID().uriRepresentation();

    test::LogCapture log;
    const QBIndexSettings settings = model->indexSettingsObjectFromMOC(ui);
    EXPECT_EQ(settings.includedFolders(), QStringList{"~/Work"});
    EXPECT_EQ(settings.excludedPaths(), QStringList{"~/Work/tmp"});
    EXPECT_EQ(settings.excludedExtensions(), QStringList{"log"});
    EXPECT_EQ(settings.excludedSubstrings(), QStringList{".git"});
    EXPECT_EQ(settings.whitelistSubstrings(), QStringList{"keep"});
    EXPECT_TRUE(log.messages().contains(QStringLiteral("ERROR: nil value for index setting: %1").arg(uri)));

    // The short-lived child sees the same rows once they are in the UI context's parent chain.
    save();
    EXPECT_EQ(model->indexSettingsObject().excludedExtensions(), QStringList{"log"});
    // And the shared child on its own queue.
    QStringList fromChild;
    // The call waits for the lambda to finish, so fromChild is filled before it is compared.
    model->childContext()->performAndWait([&] {
        fromChild = model->indexSettingsObjectFromMOC(model->childContext().get()).includedFolders();
    });
    EXPECT_EQ(fromChild, QStringList{"~/Work"});
}

TEST_F(RuleRows, NotificationsCarryTheRules) {
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Pictures"));
    row(IndexSettingsTypeURLExcludePattern, QStringLiteral("*.ads.example"));
    save();

    // The observers below append to these lists by reference, so the lists are declared first and
    // outlive t1 and t2.
    QList<platform::Notification> monitors, changed;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(QString(kMonitorsShouldUpdateFromIndexSettingsNotification), nullptr,
                                 nullptr, [&](const platform::Notification& n) { monitors << n; });
    auto t2 = center.addObserver(QStringLiteral("IndexSettingsChangedNotification"), nullptr, nullptr,
                                 [&](const platform::Notification& n) { changed << n; });
    model->postNotificationForMonitorsWithIndexSettings();
    model->postIndexSettingsChangedNotification();

    // Checked straight after posting with no wait, so delivery must be complete when the post
    // calls return. The fatal form protects the indexing that follows.
    ASSERT_EQ(monitors.size(), 1);
    EXPECT_EQ(monitors[0].object, model.get());
    EXPECT_EQ(monitors[0].userInfo.value(QStringLiteral("Rules")).toList(),
              model->indexSettingsAsDictionaries());
    // Guards against the comparison above passing with two empty lists.
    EXPECT_EQ(monitors[0].userInfo.value(QStringLiteral("Rules")).toList().size(), 2);
    ASSERT_EQ(changed.size(), 1);
    // Unlike the monitor notification, this one carries neither sender nor rules, so a listener
    // has to read the settings itself.
    EXPECT_EQ(changed[0].object, nullptr);
    EXPECT_TRUE(changed[0].userInfo.isEmpty());
}

TEST_F(RuleRows, RefreshBookmarkRenewsTheMatchingFolderAndSavesBelowTheRoot) {
    const QString folder = makeFolder(QStringLiteral("Projects"));
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Projects"));
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Other"));
    save();

    test::LogCapture log;
    // The URL is absolute and ends in a slash while the stored value is "~/Projects", so the match
    // must hold across both differences.
    model->refreshBookmarkForURL(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    // The refresh may finish after the call returns, and its log message is the signal that it is
    // done. The logged path keeps the slash from the URL.
    ASSERT_TRUE(waitUntil([&] {
        return log.messages().contains(QStringLiteral("Refreshed bookmark for path: %1/").arg(folder));
    }));

    QByteArray stored;
    for (IndexSettings* r : model->watchedFoldersInMOC(ui)) {
        if (r->value() == QLatin1String("~/Projects")) {
            stored = r->bookmark();
        } else {
            // The row that does not match must be left untouched.
            EXPECT_TRUE(r->bookmark().isNull());
        }
    }
    const auto bookmark = platform::Bookmark::fromData(stored);
    ASSERT_TRUE(bookmark.has_value());
    EXPECT_EQ(bookmark->resolve().path, folder);

    // Saved into the UI context's parent, not written to the store.
    bool rootHasChanges = false;
    // The flag is read through performAndWait so that the root context is accessed on its own
    // queue.
    model->masterContext()->performAndWait([&] { rootHasChanges = model->masterContext()->hasChanges(); });
    EXPECT_TRUE(rootHasChanges);
}

TEST_F(RuleRows, RefreshBookmarkWithoutMatchingRowStillSaves) {
    row(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Projects"));
    test::LogCapture log;
    model->refreshBookmarkForURL(QUrl::fromLocalFile(QStringLiteral("/nowhere")));
    ASSERT_TRUE(waitUntil(
        [&] { return log.messages().contains(QStringLiteral("Refreshed bookmark for path: /nowhere")); }));
    // The row was inserted without calling save(), so a clean UI context shows that the refresh
    // itself saved it.
    EXPECT_FALSE(ui->hasChanges());
}

TEST_F(RuleRows, FullPathExcludesAreRewrittenToTildeForm) {
    row(IndexSettingsTypeExcludedPath, home.path() + QStringLiteral("/Library/Caches"));
    row(IndexSettingsTypeExcludedPath, QStringLiteral("~/Dropbox/.dropbox.cache"));
    row(IndexSettingsTypeExcludedPath, QStringLiteral("/var/tmp"));
    // With a home of /tmp/h this is /tmp/hx/elsewhere, a sibling that merely shares the leading
    // characters. A bare string prefix test would wrongly turn it into "~x/elsewhere".
    row(IndexSettingsTypeExcludedPath, home.path() + QStringLiteral("x/elsewhere"));
    // A full path in a watched row must stay as it is, because only excluded paths are rewritten.
    row(IndexSettingsTypeWatchedFolder, home.path() + QStringLiteral("/Pictures"));
    save();

    model->fixFullPathExcludes();
    QStringList excluded, watched;
    // Type 1 values go to excluded and the rest to watched, which here means the single type 0
    // row.
    for (const QVariant& item : model->indexSettingsAsDictionaries()) {
        const QVariantMap rule = item.toMap();
        (rule.value(QStringLiteral("type")).toInt() == 1 ? excluded : watched)
            << rule.value(QStringLiteral("value")).toString();
    }
    EXPECT_EQ(excluded, (QStringList{"~/Library/Caches", "~/Dropbox/.dropbox.cache", "/var/tmp",
                                     home.path() + QStringLiteral("x/elsewhere")}));
    EXPECT_EQ(watched, QStringList{home.path() + QStringLiteral("/Pictures")});
}

struct CompanionCase {
    // Becomes part of the gtest test name, so it must be unique and hold no spaces or punctuation.
    const char* name;
    QStringList watched;
    bool companionFolderExists;
    QStringList expected;
};

// RuleRows already derives from testing::Test, so only the parameter interface is mixed in;
// TestWithParam would bring in a second Test base.
class CompanionApplications : public RuleRows, public ::testing::WithParamInterface<CompanionCase> {};

TEST_P(CompanionApplications, AddedOnlyBesideTheInstalledOnes) {
    const CompanionCase& c = GetParam();
    if (c.companionFolderExists) {
        makeFolder(QStringLiteral(".local/share/applications"));
    }
    for (const QString& value : c.watched) {
        row(IndexSettingsTypeWatchedFolder, value);
    }
    test::LogCapture log;
    model->addSystemApplicationsIfNeededWithMOC(ui);
    QStringList values;
    for (IndexSettings* r : model->watchedFoldersInMOC(ui)) {
        values << r->value();
    }
    // Left unsorted on purpose: an added companion must come after the rows that were already
    // there.
    EXPECT_EQ(values, c.expected);
    // Announced whenever the companion is missing beside the installed ones, even when the folder is.
    const bool needed = c.watched.contains(QStringLiteral("/usr/share/applications")) &&
                        !c.watched.contains(QStringLiteral("~/.local/share/applications"));
    // Comparing against needed works both ways, so a needless message fails as surely as a missing
    // one.
    EXPECT_EQ(log.messages().contains(QStringLiteral("Adding /System/Applications to path automatically")),
              needed);
}

// Values are matched as exact strings: "/usr/share/applications/" with its slash does not count as
// the installed folder, so nothing is added or logged. In InstalledOnlyCompanionMissing the
// message is logged, yet the list keeps its single entry because the folder does not exist.
INSTANTIATE_TEST_SUITE_P(
    Folders, CompanionApplications,
    ::testing::Values(
        CompanionCase{"NoWatchedFolders", {}, true, {}},
        CompanionCase{"InstalledOnly",
                      {"/usr/share/applications"},
                      true,
                      {"/usr/share/applications", "~/.local/share/applications"}},
        CompanionCase{
            "InstalledOnlyCompanionMissing", {"/usr/share/applications"}, false, {"/usr/share/applications"}},
        CompanionCase{"Both",
                      {"/usr/share/applications", "~/.local/share/applications"},
                      true,
                      {"/usr/share/applications", "~/.local/share/applications"}},
        CompanionCase{
            "CompanionOnly", {"~/.local/share/applications"}, true, {"~/.local/share/applications"}},
        CompanionCase{"NeitherButOthers", {"~/Pictures"}, true, {"~/Pictures"}},
        CompanionCase{"InstalledWithTrailingSlashIsNotTheSameValue",
                      {"/usr/share/applications/"},
                      true,
                      {"/usr/share/applications/"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
