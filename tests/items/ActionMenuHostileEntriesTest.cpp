// The item action menu of files whose applications have hostile desktop entries (a 64 MB entry, an
// icon declaring 5,600 x 5,600 pixels): the main thread keeps serving its loop while the Open With
// submenu is filled. Its own executable, since the entries fix GLib's XDG folders for the process.
#include "DesktopEntryFixture.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "items/QBActionMenuBuilder.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/MainLoopBlockWatch.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// GIO reads the XDG variables once: point them at the fixture before anything asks.
const test::DesktopEntryFixture& desktopEntries = test::DesktopEntryFixture::installWithHostileEntries();

class HostileEntriesMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
    }

    FileItem* fileItem(const QString& name) {
        const QString path = home.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }

    // The Open With submenu of the file's menu once filled, with the longest time the main thread went
    // without serving its loop meanwhile (the menu's own building included).
    std::pair<std::shared_ptr<ActionMenu>, double> openWithOf(const QString& name) {
        FileItem* item = fileItem(name);
        platform::MainLoopBlockWatch watch;
        watch.start();
        const auto menu = QBActionMenuBuilder::menuForFileItems({item});
        EXPECT_NE(menu, nullptr);
        const ActionMenuEntry* openWith = menu ? menu->entryWithKey(QStringLiteral("OPEN WITH")) : nullptr;
        EXPECT_NE(openWith, nullptr);
        if (!openWith || !openWith->submenu) {
            return {};
        }
        const auto submenu = openWith->submenu;
        const bool filled = test::waitUntil(
            [&] {
                return submenu->entries.empty() ||
                       submenu->entries.front().titleKey != QLatin1String("GATHERING INFO");
            },
            30000);
        EXPECT_TRUE(filled);
        watch.stop();
        return {submenu, watch.longestBlockMilliseconds()};
    }

    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
};

// The 64 MB entry is listed for text files: it is never read, so the list is empty, and the main
// thread never waits for it.
TEST_F(HostileEntriesMenu, AHugeEntryHoldsNeitherTheMenuNorTheMainThread) {
    const auto [submenu, longestBlock] = openWithOf(QStringLiteral("notes.txt"));
    ASSERT_NE(submenu, nullptr);
    EXPECT_TRUE(submenu->outline().isEmpty()) << submenu->outline().join(u',').toStdString();
    EXPECT_LT(longestBlock, 500.0);
}

// The entry whose icon declares a huge picture is listed without an icon; the other keeps its own.
TEST_F(HostileEntriesMenu, AHugeIconIsNeverDecoded) {
    const auto [submenu, longestBlock] = openWithOf(QStringLiteral("report.pdf"));
    ASSERT_NE(submenu, nullptr);
    ASSERT_EQ(submenu->outline(),
              (QStringList{QStringLiteral("PDF Viewer"), QStringLiteral("-"), QStringLiteral("Huge Icon")}));
    EXPECT_FALSE(submenu->entries[0].icon.isNull());
    EXPECT_TRUE(submenu->entries[2].icon.isNull());
    EXPECT_LT(longestBlock, 500.0);
}

}  // namespace
