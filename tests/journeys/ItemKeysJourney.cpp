// The item keys of the main window, pressed as a person presses them: flag and unflag, add to and
// remove from the favorites, from the list and from the search field; copy.
#include "Journey.h"

using namespace quenbrook::journey;

namespace {

class ItemKeysJourney : public Journey {
  protected:
    bool waitForFlag(const QString& path, bool flagged) {
        return waitFor([&] {
            const QJsonObject item = entry(path);
            return !item.isEmpty() && item.value(QStringLiteral("flagged")).toBool() == flagged;
        });
    }
};

TEST_F(ItemKeysJourney, FlagFavoriteAndCopyTheSelectionWithTheKeys) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString older = addFile(QStringLiteral("Notes/journey-older.txt"));
    const QString newer = addFile(QStringLiteral("Notes/journey-newer.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(older).isEmpty() && !entry(newer).isEmpty(); }))
        << output().toStdString();

    // The search narrows the list to the two; Ctrl+2 puts the keyboard on the list, which selects its
    // first row: the newer one.
    activate(window);
    screenshot(QStringLiteral("item-keys-launch"));
    keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("journey-"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == newer;
    })) << selectedPath().toStdString();

    keys({QStringLiteral("ctrl+f")});
    EXPECT_TRUE(waitForFlag(newer, true)) << output().toStdString();
    keys({QStringLiteral("ctrl+alt+f")});
    EXPECT_TRUE(waitForFlag(newer, false)) << output().toStdString();

    // The keys are the window's: they work with the search field holding the keyboard too.
    keys({QStringLiteral("ctrl+slash")});
    keys({QStringLiteral("ctrl+f")});
    EXPECT_TRUE(waitForFlag(newer, true)) << output().toStdString();

    // Copy: the selection's file and its name, as other programs paste them.
    keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+c")});
    const QString uri = QUrl::fromLocalFile(newer).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(waitFor([&] { return clipboardText(QStringLiteral("text/uri-list")).contains(uri); }))
        << clipboardText(QStringLiteral("text/uri-list")).toStdString();
    EXPECT_EQ(clipboardText().trimmed(), QStringLiteral("journey-newer.txt"));

    // Ctrl+S adds the newest to the favorites; the older one goes in and out again.
    keys({QStringLiteral("ctrl+s")});
    keys({QStringLiteral("Down")});
    ASSERT_TRUE(waitFor([&] { return selectedPath() == older; })) << selectedPath().toStdString();
    keys({QStringLiteral("ctrl+s")});
    QThread::msleep(300);
    keys({QStringLiteral("ctrl+alt+s")});
    screenshot(QStringLiteral("item-keys"));
    QThread::msleep(500);
    quit();

    EXPECT_EQ(storeQuery(QStringLiteral("SELECT isFavorite FROM FileItem WHERE fullpath = '%1'").arg(newer)),
              QStringLiteral("1"));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT isFavorite FROM FileItem WHERE fullpath = '%1'").arg(older)),
              QStringLiteral("0"));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT flagged FROM FileItem WHERE fullpath = '%1'").arg(newer)),
              QStringLiteral("1"));
}

}  // namespace
