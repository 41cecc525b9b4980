#include "tracking/QBURLBookmarks.h"

#include "TempHome.h"
#include "kit/StringUtils.h"
#include "model/TrackingConstants.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

struct FakeSource : QBURLBookmarks::DataSource {
    std::vector<std::pair<QString, std::optional<QByteArray>>> folders;
    QStringList refreshed;
    QStringList removed;
    std::vector<std::pair<QString, std::optional<QByteArray>>> allWatchedFoldersWithBooksmarks() override {
        return folders;
    }
    void refreshBookmarkForURL(const QString& path) override { refreshed << path; }
    bool removeWatchedFolders(const QStringList& paths) override {
        removed << paths;
        return true;
    }
};

struct FakeAccess : QBURLBookmarks::FolderAccess {
    // Holds expanded paths, not the "~" form; a path missing from the set counts as readable.
    QSet<QString> unreadable;
    QStringList operations;
    bool canRead(const QString& path) override { return !unreadable.contains(path); }
    bool startAccessing(const QString& path) override {
        operations << QStringLiteral("start ") + path;
        return canRead(path);
    }
    void stopAccessing(const QString& path) override { operations << QStringLiteral("stop ") + path; }
};

class QBURLBookmarksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        source = std::make_shared<FakeSource>();
        access = std::make_shared<FakeAccess>();
        bookmarks = std::make_unique<QBURLBookmarks>(
            source,
            [](const QByteArray& data, bool& stale, QString& error) -> QString {
                if (data == "broken") {
                    error = QStringLiteral("gone");
                    return {};
                }
                // The text up to the first colon is a tag and the rest is the path:
                // "stale:/h/Moved" has its colon at 5, so mid(6) gives "/h/Moved" and stale
                // becomes true, while "ok:/h/Work" gives "/h/Work" and false.
                stale = data.startsWith("stale:");
                return QString::fromUtf8(data.mid(data.indexOf(':') + 1));
            },
            access);
        setupToken = platform::NotificationCenter::defaultCenter().addObserver(
            QString(kSetupTrackerSettingsNotification), nullptr, nullptr,
            [this](const platform::Notification& n) {
                setupPosts << n.userInfo.value(QString(kPathsUserInfoKey)).toStringList();
            });
    }
    QString home(const QString& rel) const {
        return stringByExpandingTildeInPathWithRealHome(QStringLiteral("~/") + rel);
    }

    test::TempHome tempHome;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<FakeAccess> access;
    std::unique_ptr<QBURLBookmarks> bookmarks;
    platform::ObserverToken setupToken;
    QList<QStringList> setupPosts;
};

TEST_F(QBURLBookmarksTest, UnreadableFolderIsReportedAndKept) {
    source->folders = {{QStringLiteral("~/Work"), std::nullopt}, {QStringLiteral("~/Drive"), std::nullopt}};
    access->unreadable = {home("Drive")};
    EXPECT_TRUE(bookmarks->syncAccessWithDatabase());
    // The failure is kept under the stored name, although the folder was made unreadable under its
    // expanded path.
    EXPECT_EQ(bookmarks->pathsThatFail(), QSet<QString>{QStringLiteral("~/Drive")});
    EXPECT_TRUE(bookmarks->failedForPath(QStringLiteral("~/Drive")));
    EXPECT_TRUE(source->removed.isEmpty());
    ASSERT_EQ(setupPosts.size(), 1);
    EXPECT_EQ(setupPosts[0], QStringList{QStringLiteral("~/Drive")});

    // Back again: the next sync finds it readable and forgets the failure.
    access->unreadable.clear();
    EXPECT_TRUE(bookmarks->syncAccessWithDatabase());
    EXPECT_FALSE(bookmarks->hasFailedURLs());
}

TEST_F(QBURLBookmarksTest, ResyncEndsAccessBeforeStartingItAgain) {
    source->folders = {{QStringLiteral("~/Work"), QByteArray("ok:") + home("Work").toUtf8()},
                       {QStringLiteral("~/Old"), QByteArray("stale:") + home("Moved").toUtf8()},
                       {QStringLiteral("~/Lost"), QByteArray("broken")}};
    ASSERT_TRUE(bookmarks->syncAccessWithDatabase());
    // A stale bookmark still resolves, so access goes to the place it leads to, and the refresh
    // names that place, not the stored "~/Old". The broken one adds no URL to the set below.
    EXPECT_EQ(source->refreshed, QStringList{home("Moved")});
    EXPECT_EQ(bookmarks->bookmarks(), (QSet<QString>{home("Work"), home("Moved")}));
    // Drops the starts of the first sync, so that the positions found below belong to the second.
    access->operations.clear();
    ASSERT_TRUE(bookmarks->syncAccessWithDatabase());
    for (const QString& url : {home("Work"), home("Moved")}) {
        const qsizetype stop = access->operations.indexOf(QStringLiteral("stop ") + url);
        const qsizetype start = access->operations.indexOf(QStringLiteral("start ") + url);
        // indexOf answers -1 for a missing entry, which would pass as smaller than start, so the
        // stop must be found first. A missing start fails the next check by itself.
        ASSERT_GE(stop, 0) << url.toStdString();
        EXPECT_LT(stop, start) << url.toStdString();
    }
}

TEST_F(QBURLBookmarksTest, NoFoldersMeansSetup) {
    EXPECT_FALSE(bookmarks->syncAccessWithDatabase());
    ASSERT_EQ(setupPosts.size(), 1);
    // The request to set up is posted even with nothing to name: one post, carrying an empty list.
    EXPECT_TRUE(setupPosts[0].isEmpty());
}

TEST_F(QBURLBookmarksTest, FoldersThatNeverFail) {
    for (const QString& folder : QBURLBookmarks::foldersThatNeverFail()) {
        source->folders.push_back({folder, std::nullopt});
        // Without a bookmark and unreadable, these folders are in the same state as "~/Drive" in
        // the first test, which did fail.
        access->unreadable.insert(stringByExpandingTildeInPathWithRealHome(folder));
    }
    EXPECT_TRUE(bookmarks->syncAccessWithDatabase());
    EXPECT_FALSE(bookmarks->hasFailedURLs());
    EXPECT_TRUE(setupPosts.isEmpty());
}

}  // namespace
