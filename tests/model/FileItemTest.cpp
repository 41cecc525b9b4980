/*
 * Checks the text that ordered JSON values print, then how file and web items behave once inserted
 * into an in-memory data model. The item tests share a fixture that gives each test a new
 * temporary home, a temporary folder for real files, a fake clock and the model's UI context.
 * Items are inserted bare or created from a URL, changed through setters or by renaming folders on
 * disk, and then read back. Error presentation and icon cache clearing run through static hooks on
 * FileItem, so a test that installs a lambda over its own locals takes it out again before it
 * ends. Cases that need user attributes, folder birth times or a rename within one file system
 * report a skip where the machine can't offer them.
 */
#include "FakeClock.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "TestPaths.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/FileInfo.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/files/Trash.h"
#include "platform/foundation/OrderedJSON.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

using namespace quenbrook;
using platform::OrderedJSON;

namespace {

// Zero point of modDate in the JSON form, which counts seconds from this UTC instant. A date 60500
// ms later therefore stands for 60.5.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// Gives the raw bytes with no newline translation. A file that can't be opened yields an empty
// array, so callers check for emptiness first and a missing golden file does not show up as a
// confusing text difference.
QByteArray readGolden(const char* name) {
    QFile file(QDir(QStringLiteral(QB_MODEL_GOLDEN_DIR)).filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- ordered JSON writer --------------------------------------------------------------------------

TEST(OrderedJSON, WritesValuesInTheirOwnForm) {
    // Expected values are the exact compact bytes. Numbers JSON can't express become null, and
    // negative zero loses its sign. The two stringOrNull rows differ only in the string's
    // nullness: QString() prints null, while a string built from an empty literal is empty but not
    // null and prints a pair of quotes.
    const std::vector<std::tuple<const char*, OrderedJSON, QByteArray>> cases{
        {"null", OrderedJSON::null(), "null"},
        {"true", OrderedJSON::boolean(true), "true"},
        {"integral number", OrderedJSON::number(60), "60"},
        {"fraction", OrderedJSON::number(60.5), "60.5"},
        {"negative", OrderedJSON::number(-1234.25), "-1234.25"},
        {"negative zero", OrderedJSON::number(-0.0), "0"},
        {"not finite", OrderedJSON::number(qInf()), "null"},
        {"slash escaped", OrderedJSON::string(QStringLiteral("/a/b")), "\"\\/a\\/b\""},
        {"quote and backslash", OrderedJSON::string(QStringLiteral("a\"b\\c")), "\"a\\\"b\\\\c\""},
        {"controls", OrderedJSON::string(QStringLiteral("\t\n\r\b\f") + QChar(1)),
         "\"\\t\\n\\r\\b\\f\\u0001\""},
        {"non-ASCII as UTF-8", OrderedJSON::string(QStringLiteral("é€")), "\"\xc3\xa9\xe2\x82\xac\""},
        {"null string", OrderedJSON::stringOrNull(QString()), "null"},
        {"empty string", OrderedJSON::stringOrNull(QLatin1String("")), "\"\""},
        {"empty object", OrderedJSON::object(), "{}"},
        {"empty array", OrderedJSON::array(), "[]"},
        {"keys keep their order",
         OrderedJSON::object(
             {{QStringLiteral("z"), OrderedJSON::number(1)}, {QStringLiteral("a"), OrderedJSON()}}),
         "{\"z\":1,\"a\":null}"},
    };
    for (const auto& [name, value, expected] : cases) {
        EXPECT_EQ(value.toJson(), expected) << name;
    }
}

TEST(OrderedJSON, PrettyPrintsNestedContainers) {
    // Containers are filled from the inside out and then moved into their parent, so each one must
    // be complete before the move; the moved-from variable is not used again.
    OrderedJSON inner = OrderedJSON::object();
    inner.append(QStringLiteral("b"), OrderedJSON::boolean(false));
    OrderedJSON array = OrderedJSON::array();
    array.append(OrderedJSON::number(1));
    array.append(std::move(inner));
    OrderedJSON outer = OrderedJSON::object();
    outer.append(QStringLiteral("list"), std::move(array));
    // The pretty form indents by two spaces per level and puts a space on both sides of the colon.
    // The object inside the list sits at level two, so its own key starts after six spaces.
    EXPECT_EQ(outer.toJson(FileItem::jsonFormat()),
              QByteArray("{\n  \"list\" : [\n    1,\n    {\n      \"b\" : false\n    }\n  ]\n}"));
    // An append of the wrong shape is refused with false: a number takes no elements, and an array
    // takes no keyed members.
    EXPECT_FALSE(OrderedJSON::number(1).append(OrderedJSON()));
    EXPECT_FALSE(OrderedJSON::array().append(QStringLiteral("k"), OrderedJSON()));
}

// ---- items in the data model ------------------------------------------------------------------------

class FileItems : public ::testing::Test {
  protected:
    // A fatal assertion here keeps the test body from running, so the tests can use the context
    // and the temporary folder without checking them again.
    void SetUp() override {
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        ASSERT_TRUE(files.isValid());
    }

    // Inserts without reading anything from disk and without saving. The item belongs to the
    // context, and the tests never free the pointer.
    FileItem* newItem() { return FileItem::insertInManagedObjectContext(ui.get()); }

    // Creates missing parents too, so "Here/Music" needs no separate call for "Here". An existing
    // folder also counts as success.
    QString makeFolder(const QString& relative) {
        const QString path = files.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // The parent folder must already exist. The file is closed when the local goes out of scope,
    // so its contents are on disk before the caller creates an item from the path.
    QString makeFile(const QString& relative, const QByteArray& contents = "x") {
        const QString path = files.filePath(relative);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    // The folder must exist, since the item is built from it. The favorite flag has to be set
    // before the bookmark is asked for: on an item that is no favorite, ensureFavoriteBookmark
    // stores nothing, and the later refresh would have nothing to follow.
    FileItem* favoriteFolder(const QString& path) {
        FileItem* item = FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
        EXPECT_NE(item, nullptr);
        item->setIsFavoriteValue(true);
        item->ensureFavoriteBookmark();
        EXPECT_FALSE(item->bookmark().isEmpty());
        return item;
    }

    // Members are destroyed in reverse order, so the context and the model are released before the
    // clock and the temporary directories they were set up with.
    test::TempHome home;
    test::FakeClock clock;
    QTemporaryDir files;
    std::unique_ptr<ZMDataModel> model;
    ZMDataModel::ContextPtr ui;
};

// ---- JSON form ------------------------------------------------------------------------------------

TEST_F(FileItems, JSONFormEqualsTheGoldenFiles) {
    struct Case {
        const char* golden;
        std::function<void(FileItem*)> fill;
    };
    // The second item puts the awkward content in one place: quotes inside an address, a line
    // break and a non-ASCII letter in the display path, an extension that is empty but not null,
    // and a date with half a second.
    const std::vector<Case> cases{
        {"file-item.json",
         [](FileItem* item) {
             item->setFilename(QStringLiteral("Report.pdf"));
             item->setExtension(QStringLiteral("pdf"));
             item->setFullpath(QStringLiteral("/home/ann/Documents/Report.pdf"));
             item->setUti(QStringLiteral("com.adobe.pdf"));
             item->setModDate(kReferenceDate.addSecs(60));
         }},
        {"web-item.json",
         [](FileItem* item) {
             item->setItemType(QString(FileItem::kItemTypeURL));
             item->setBundleID(QStringLiteral("org.example.Browser"));
             item->setExtension(QLatin1String(""));
             item->setFlaggedValue(true);
             item->setFullpath(QStringLiteral("https://example.org/a?q=\"x\""));
             item->setUti(QStringLiteral("public.url"));
             item->setModDate(kReferenceDate.addMSecs(60500));
             item->setSourceApplicationName(QStringLiteral("Browser"));
             item->setSourceApplicationCallbackURL(QStringLiteral("browser://tab/7"));
             item->setSourceDisplayPath(QStringLiteral("Tab é\n2"));
         }},
    };
    for (const Case& c : cases) {
        FileItem* item = newItem();
        c.fill(item);
        const QByteArray golden = readGolden(c.golden);
        ASSERT_FALSE(golden.isEmpty()) << c.golden;
        // The comparison is byte for byte, so key order, spacing and a newline at the end of the
        // golden file all count, not only the values.
        EXPECT_EQ(item->encode().toJson(FileItem::jsonFormat()), golden) << c.golden;
    }
}

TEST_F(FileItems, JSONKeysAreMissingOrNullAsTheirKindSays) {
    FileItem* item = newItem();  // nothing set but what insertion sets
    const OrderedJSON json = item->encode();
    ASSERT_TRUE(json.isObject());
    QStringList keys;
    // members() is dereferenced directly, which is why the check that the value is an object has
    // to be fatal.
    for (const auto& [key, value] : *json.members()) {
        keys << key;
    }
    // Seven keys are written for a bare item, in this order. The source application keys are left
    // out altogether until they have a value, while bundleID stays and carries null.
    EXPECT_EQ(keys,
              (QStringList{"filename", "bundleID", "extension", "flagged", "fullpath", "uti", "modDate"}));
    // The compact form has no space around the colon, so a key and its value can be searched as
    // one piece of text.
    const QByteArray text = json.toJson();
    EXPECT_TRUE(text.contains("\"bundleID\":null")) << text.constData();
    EXPECT_TRUE(text.contains("\"flagged\":false")) << text.constData();
    EXPECT_TRUE(text.contains("\"fullpath\":\"\"")) << text.constData();
    // The insertion date of the fake clock, as seconds since the reference date.
    EXPECT_TRUE(
        text.contains(QByteArray("\"modDate\":") + QByteArray::number(kReferenceDate.secsTo(clock.now()))))
        << text.constData();

    // An empty source name is a value; a removed info key is none.
    item->setSourceApplicationName(QLatin1String(""));
    // Setting a value and then a null string checks removal, not merely that an untouched key is
    // missing.
    item->setSourceApplicationCallbackURL(QStringLiteral("x"));
    item->setSourceApplicationCallbackURL(QString());
    EXPECT_TRUE(item->encode().toJson().contains("\"sourceApplicationName\":\"\""));
    EXPECT_FALSE(item->encode().toJson().contains("sourceApplicationCallbackURL"));
}

// The ten keys are taken to be numbered 0 to 9 without gaps, since the loop casts the counter.
// Each name must lead back to its own key; the near misses below differ by case, by a trailing
// space or by being a number or property name, and none is accepted.
TEST(FileItemCodingKeys, OnlyExactNamesAreKeys) {
    for (int i = 0; i < 10; ++i) {
        const auto key = static_cast<FileItem::CodingKeys>(i);
        EXPECT_EQ(FileItem::codingKeyFromString(FileItem::codingKeyName(key)), key);
    }
    for (const char* name : {"", "Filename", "filename ", "moddate", "0", "info"}) {
        EXPECT_FALSE(FileItem::codingKeyFromString(QString::fromLatin1(name)).has_value()) << name;
    }
}

// ---- names, paths and creation ------------------------------------------------------------------------

TEST_F(FileItems, DisplayNamesFallBackInOrder) {
    // A null pointer in a row stands for a null string, an empty literal for an empty one, so both
    // kinds of "nothing" are tried.
    struct Case {
        const char* name;
        bool web;
        const char* filename;
        const char* title;
        const char* source;
        const char* fullpath;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"file with name", false, "Report", nullptr, nullptr, "/a/b.txt", "Report"},
        {"file without name", false, "", nullptr, nullptr, "/a/b.txt", "b.txt"},
        {"file with nothing", false, nullptr, nullptr, nullptr, nullptr, "Unnamed File"},
        {"file with empty strings", false, "", nullptr, nullptr, "", "Unnamed File"},
        {"web with title", true, nullptr, "Title", "https://x.org", "https://x.org", "Title"},
        {"web without title", true, nullptr, "", "https://x.org", "p", "https://x.org"},
        {"web with path only", true, nullptr, nullptr, "", "p", "p"},
        {"web with nothing", true, nullptr, nullptr, nullptr, nullptr, "Untitled Link"},
    };
    const auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
    for (const Case& c : cases) {
        FileItem* item = newItem();
        if (c.web) {
            item->setItemType(QString(FileItem::kItemTypeURL));
        }
        // For a null name the setter is not called at all, so the item keeps the filename it has
        // from insertion.
        if (c.filename) {
            item->setFilename(text(c.filename));
        }
        item->setUrlTitle(text(c.title));
        item->setSourceURL(text(c.source));
        item->setFullpath(text(c.fullpath));
        EXPECT_EQ(item->displayName(), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST_F(FileItems, WebItemsSortByTitleOrAddressAndOpenTheirCallback) {
    FileItem* untitled =
        FileItem::fileItemWithURLString(QStringLiteral("https://Example.org/Page"), QString(), ui.get());
    // Without a title the address becomes the sort key, in lower case, while the display name
    // keeps the address as it was given.
    EXPECT_EQ(untitled->sortFileName(), QStringLiteral("https://example.org/page"));
    EXPECT_EQ(untitled->displayName(), QStringLiteral("https://Example.org/Page"));
    EXPECT_TRUE(untitled->isURLItem());
    EXPECT_EQ(untitled->fileItemType(), 1);
    EXPECT_TRUE(untitled->filename().isNull());
    EXPECT_EQ(untitled->uti(), QStringLiteral("public.url"));
    EXPECT_EQ(untitled->modDate(), clock.now());
    EXPECT_EQ(untitled->url(), QUrl(QStringLiteral("https://Example.org/Page")));
    EXPECT_EQ(untitled->openURL(), untitled->url());

    FileItem* titled =
        FileItem::fileItemWithURLString(QStringLiteral("https://x.org"), QStringLiteral("My Page"), ui.get());
    EXPECT_EQ(titled->sortFileName(), QStringLiteral("my page"));
    // A callback address takes precedence over the page's own address when the item is opened, and
    // it is also what pathForHookmark returns.
    titled->setSourceApplicationCallbackURL(QStringLiteral("app://open/1"));
    EXPECT_EQ(titled->openURL(), QUrl(QStringLiteral("app://open/1")));
    EXPECT_EQ(titled->pathForHookmark(), QStringLiteral("app://open/1"));
    // A callback that is no usable address is ignored, and opening falls back to the page itself.
    titled->setSourceApplicationCallbackURL(QStringLiteral("not a url"));
    EXPECT_EQ(titled->openURL(), QUrl(QStringLiteral("https://x.org")));

    // A malformed address still gives an item; only its url() is invalid, so callers must test the
    // URL and not the item.
    FileItem* broken = FileItem::fileItemWithURLString(QStringLiteral("http://[bad"), QString(), ui.get());
    EXPECT_FALSE(broken->url().isValid());
}

TEST_F(FileItems, FilenameSetsTheSortKey) {
    FileItem* item = newItem();
    item->setFilename(QStringLiteral("MiXeD Ünï.TXT"));
    // Lowercasing covers letters outside ASCII as well: Ü becomes ü in the sort key.
    EXPECT_EQ(item->sortFileName(), QStringLiteral("mixed ünï.txt"));
    EXPECT_EQ(item->fileItemType(), 0);
}

TEST_F(FileItems, CreationFromAFileFillsEveryField) {
    const QString path = makeFile(QStringLiteral("Notes.Md"));
    // Returns false where the file system has no user attributes. The rest of the test does not
    // depend on tags, so only the tag check is skipped.
    const bool tagged = platform::FileInfo::writeTags(path, {QStringLiteral("Red"), QStringLiteral("Work")});
    FileItem* item = FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->fullpath(), path);
    EXPECT_EQ(item->folder(), files.path());
    EXPECT_EQ(item->extension(), QStringLiteral("Md"));
    EXPECT_EQ(item->filename(), QStringLiteral("Notes.Md"));
    EXPECT_EQ(item->sortFileName(), QStringLiteral("notes.md"));
    EXPECT_EQ(item->itemType(), QStringLiteral("file"));
    // The item keeps the file's own modification time, not the time of the fake clock that web
    // items get.
    EXPECT_EQ(item->modDate(), QFileInfo(path).lastModified().toUTC());
    EXPECT_FALSE(item->uti().isEmpty());
    EXPECT_EQ(item->url(), QUrl::fromLocalFile(path));
    EXPECT_FALSE(item->pointsToFolder());
    if (tagged) {
        // Tags are kept in lower case, in the order written, with one newline between them.
        EXPECT_EQ(item->openTags(), QStringLiteral("red\nwork"));
    } else {
        std::cout << "[ SKIPPED  ] tags: this file system keeps no user attributes\n";
    }

    // The added slash checks that a folder URL with a trailing separator is stored without it.
    FileItem* folder =
        FileItem::fileItemWithURL(QUrl::fromLocalFile(makeFolder(QStringLiteral("Dir")) + "/"), ui.get());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->fullpath(), files.filePath(QStringLiteral("Dir")));
    EXPECT_TRUE(folder->pointsToFolder());
    EXPECT_EQ(folder->openTags(), QStringLiteral(""));
    // A null QString compares equal to an empty one, so the line above can't tell them apart. A
    // folder read without finding tags must hold an empty string, not null.
    EXPECT_FALSE(folder->openTags().isNull());
}

TEST_F(FileItems, CreationFromAMissingFileInsertsNothing) {
    EXPECT_EQ(
        FileItem::fileItemWithURL(QUrl::fromLocalFile(files.filePath(QStringLiteral("gone"))), ui.get()),
        nullptr);
    // A web address is refused by this creation path; web items come from fileItemWithURLString.
    EXPECT_EQ(FileItem::fileItemWithURL(QUrl(QStringLiteral("https://x.org")), ui.get()), nullptr);
    // The count shows that the failed attempts left no half-filled item in the context.
    EXPECT_EQ(ui->count(FileItem::requestAll()), 0);
}

TEST_F(FileItems, AFailedPreparationIsPresentedAndDeletesTheItem) {
    std::vector<platform::Error> presented;
    // The lambda holds a reference to a local, so it is removed right after the call it is meant
    // to observe.
    FileItem::setErrorPresentation([&](const platform::Error& error) { presented.push_back(error); });
    FileItem* item = newItem();
    EXPECT_FALSE(item->prepareWithURL(QUrl::fromLocalFile(files.filePath(QStringLiteral("gone")))));
    FileItem::setErrorPresentation({});
    EXPECT_EQ(presented.size(), 1u);
    // The item was never saved, so its deletion may show on the object or only in the context's
    // count. The line after this one settles that nothing remains.
    EXPECT_TRUE(item->isDeleted() || ui->count(FileItem::requestAll()) == 0);
    EXPECT_EQ(ui->count(FileItem::requestAll()), 0);
}

TEST_F(FileItems, DistinctSourceApplicationNamesOfWebItemsOnly) {
    const auto web = [&](const QString& name) {
        FileItem* item =
            FileItem::fileItemWithURLString(QStringLiteral("https://x.org"), QString(), ui.get());
        item->setSourceApplicationName(name);
    };
    // "beta" goes in first and twice, yet the result lists it once and after "Alpha". Empty and
    // null names add nothing, and the name set on a file item is left out even though the same
    // attribute is filled.
    web(QStringLiteral("beta"));
    web(QStringLiteral("Alpha"));
    web(QStringLiteral("beta"));
    web(QLatin1String(""));
    web(QString());
    newItem()->setSourceApplicationName(QStringLiteral("Files Only"));
    EXPECT_EQ(FileItem::distinctSourceApplicationNamesInContext(ui.get()),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));
}

// ---- favorites ----------------------------------------------------------------------------------------

TEST_F(FileItems, RefreshIsANoOpWithoutABookmarkOrForWebItems) {
    FileItem* web = FileItem::fileItemWithURLString(QStringLiteral("https://x.org"), QString(), ui.get());
    web->setIsFavoriteValue(true);
    // Being a favorite is not enough: a web item has no folder to follow, so no bookmark is
    // stored.
    web->ensureFavoriteBookmark();
    EXPECT_TRUE(web->bookmark().isEmpty());
    EXPECT_FALSE(web->refreshFavoriteLocation());

    FileItem* plain =
        FileItem::fileItemWithURL(QUrl::fromLocalFile(makeFolder(QStringLiteral("P"))), ui.get());
    plain->ensureFavoriteBookmark();  // not a favorite
    EXPECT_TRUE(plain->bookmark().isEmpty());
    EXPECT_FALSE(plain->refreshFavoriteLocation());

    FileItem* unmoved = favoriteFolder(makeFolder(QStringLiteral("Q")));
    const QByteArray bookmark = unmoved->bookmark();
    // False here means that nothing had to change, not that the refresh failed; the stored
    // bookmark stays the same byte for byte.
    EXPECT_FALSE(unmoved->refreshFavoriteLocation());
    EXPECT_EQ(unmoved->bookmark(), bookmark);
}

TEST_F(FileItems, AFavoriteFolderRenamedBesideItselfIsFollowed) {
    const QString oldPath = makeFolder(QStringLiteral("Projects"));
    FileItem* item = favoriteFolder(oldPath);
    const QString newPath = files.filePath(QStringLiteral("Projects 2025"));
    ASSERT_TRUE(QDir().rename(oldPath, newPath));
    // A renamed folder is recognized by its identity, which needs the file system's birth times.
    // Without them the folder can't be told from another one, so the test is skipped.
    if (!platform::FileIdentity::ofFolder(newPath)) {
        GTEST_SKIP() << "this file system reports no birth times, so a folder has no identity";
    }
    EXPECT_TRUE(item->refreshFavoriteLocation());
    // The path, the name and the parent are updated together; the parent is unchanged because the
    // rename stayed within the same folder.
    EXPECT_EQ(item->fullpath(), newPath);
    EXPECT_EQ(item->filename(), QStringLiteral("Projects 2025"));
    EXPECT_EQ(item->folder(), files.path());
    EXPECT_FALSE(item->isDeleted());
    // Once followed, the new bookmark resolves in place.
    EXPECT_FALSE(item->refreshFavoriteLocation());
}

TEST_F(FileItems, AFavoriteFolderReplacedUnderItsNameIsDropped) {
    const QString path = makeFolder(QStringLiteral("Inbox"));
    FileItem* item = favoriteFolder(path);
    if (!item->storedFolderIdentity()) {
        GTEST_SKIP() << "this file system reports no birth times, so a folder has no identity";
    }
    ASSERT_TRUE(QDir(path).removeRecursively());
    // The path exists again but belongs to a different folder. Its stored identity no longer
    // matches, so the favorite is removed instead of being pointed at the newcomer.
    makeFolder(QStringLiteral("Inbox"));
    // The refresh returns false although the item is now gone. A caller can't read false as "still
    // there" and has to check before using the item again.
    EXPECT_FALSE(item->refreshFavoriteLocation());
    EXPECT_EQ(ui->count(FileItem::requestAll()), 0);
}

TEST_F(FileItems, AFavoriteMovedElsewhereIsFollowedOnlyThroughRecordedMoves) {
    const QString oldPath = makeFolder(QStringLiteral("Here/Music"));
    FileItem* item = favoriteFolder(oldPath);
    // Only "There" is created; "Tunes" must not exist yet, because the rename brings the folder to
    // that name.
    const QString newPath = makeFolder(QStringLiteral("There")) + QStringLiteral("/Tunes");
    ASSERT_TRUE(QDir().rename(oldPath, newPath));
    // Not beside its old place: without the move it is out of reach, and nothing changes.
    EXPECT_FALSE(item->refreshFavoriteLocation());
    EXPECT_EQ(item->fullpath(), oldPath);
    platform::RecordedMoveMap moves;
    // The move map supplies the link between the two places, so the same refresh that just found
    // nothing now reaches the folder.
    moves.recordMove(oldPath, newPath);
    EXPECT_TRUE(item->refreshFavoriteLocation(&moves));
    EXPECT_EQ(item->fullpath(), newPath);
    EXPECT_EQ(item->folder(), files.filePath(QStringLiteral("There")));
    EXPECT_EQ(item->filename(), QStringLiteral("Tunes"));
}

TEST_F(FileItems, AFavoriteMovedIntoTheTrashKeepsItsPath) {
    const QString path = makeFolder(QStringLiteral("Old"));
    FileItem* item = favoriteFolder(path);
    const QString trashFiles = QDir(platform::Trash::homeTrashDirectory()).filePath(QStringLiteral("files"));
    // A rename does not create missing parents, so the Trash's files folder has to be there first.
    ASSERT_TRUE(QDir().mkpath(trashFiles));
    const QString trashed = QDir(trashFiles).filePath(QStringLiteral("Old"));
    if (!QDir().rename(path, trashed)) {
        GTEST_SKIP() << "the temporary folder and the Trash are on different file systems";
    }
    platform::RecordedMoveMap moves;
    // The move is recorded on purpose: the refresh could follow it, and it still has to leave a
    // favorite alone when the destination lies in the Trash.
    moves.recordMove(path, trashed);
    const QByteArray bookmark = item->bookmark();
    EXPECT_FALSE(item->refreshFavoriteLocation(&moves));
    EXPECT_EQ(item->fullpath(), path);
    EXPECT_EQ(item->bookmark(), bookmark);
    EXPECT_FALSE(item->isDeleted());
}

// ---- pasteboard ---------------------------------------------------------------------------------------

TEST_F(FileItems, PasteboardRoundTripGivesTheSameObject) {
    FileItem* file =
        FileItem::fileItemWithURL(QUrl::fromLocalFile(makeFile(QStringLiteral("a b.txt"))), ui.get());
    FileItem* web = FileItem::fileItemWithURLString(QStringLiteral("https://x.org/p"), QString(), ui.get());
    // Saved first so both items have stored identifiers; the unsaved case is tried separately at
    // the end.
    ASSERT_TRUE(ui->save());

    const std::unique_ptr<QMimeData> data = FileItem::mimeDataForItems({file, web});
    EXPECT_EQ(
        FileItem::writableTypesForPasteboard(),
        (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("com.zellmoor.quenbrook.itemid")}));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_EQ(data->urls(), (QList<QUrl>{file->url(), web->url()}));
    // Reading gives back the very same objects in the order they were written, not copies or fresh
    // lookups with equal fields.
    EXPECT_EQ(FileItem::itemsFromMimeData(data.get(), ui.get()), (std::vector<FileItem*>{file, web}));
    EXPECT_EQ(FileItem::itemFromPasteboardValue(file->identifier().toUtf8(), ui.get()), file);

    // Unsaved items are found too.
    FileItem* fresh = newItem();
    EXPECT_EQ(FileItem::itemsFromMimeData(FileItem::mimeDataForItems({fresh}).get(), ui.get()),
              std::vector<FileItem*>{fresh});
}

TEST_F(FileItems, PasteboardReadingNeverYieldsAWrongOrNewObject) {
    FileItem* deleted = newItem();
    FileItem* kept = newItem();
    Filter* filter = Filter::insertInManagedObjectContext(ui.get());
    ASSERT_TRUE(ui->save());
    // The identifier is taken while the item still exists; after the deletion it names an object
    // that is gone.
    const QString deletedURI = deleted->identifier();
    ui->deleteObject(deleted);
    ASSERT_TRUE(ui->save());

    // Both bad identifiers start from a valid one and change a single part, so each is refused for
    // that part alone and not for its general shape.
    QString foreignStore = kept->identifier();
    const auto parts = platform::ManagedObjectID::parseURI(foreignStore);
    ASSERT_TRUE(parts.has_value());
    foreignStore.replace(parts->storeUUID, QStringLiteral("00000000-0000-4000-8000-000000000000"));
    QString unknownKey = kept->identifier();
    unknownKey.replace(QRegularExpression(QStringLiteral("p\\d+$")), QStringLiteral("p999999"));

    // The filter row is a valid identifier of a live object, but of another entity. The garbage
    // row gives its length of 10 because it starts with a zero byte, which would otherwise end the
    // string at once.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"deleted item", deletedURI.toUtf8()},
        {"filter", filter->objectID().uriRepresentation().toUtf8()},
        {"other store", foreignStore.toUtf8()},
        {"unknown key", unknownKey.toUtf8()},
        {"file URL", QUrl::fromLocalFile(QStringLiteral("/tmp/x")).toEncoded()},
        {"garbage", QByteArray("\x00\xff garbage", 10)},
        {"empty", QByteArray()},
    };
    const int before = ui->count(FileItem::requestAll());
    for (const auto& [name, value] : cases) {
        EXPECT_EQ(FileItem::itemFromPasteboardValue(value, ui.get()), nullptr) << name;
        // Each value is also read through mime data, so the list reader is held to the same rule:
        // it skips what it can't resolve and returns an empty list.
        QMimeData data;
        data.setData(QString(FileItem::kItemIDPasteboardType), value);
        EXPECT_TRUE(FileItem::itemsFromMimeData(&data, ui.get()).empty()) << name;
    }
    // An unchanged count shows that looking up an unknown key does not insert a placeholder.
    EXPECT_EQ(ui->count(FileItem::requestAll()), before);

    // Plain file lists carry no item.
    QMimeData plain;
    plain.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
    EXPECT_TRUE(FileItem::itemsFromMimeData(&plain, ui.get()).empty());
}

// ---- non-stored state -----------------------------------------------------------------------------

TEST_F(FileItems, IconCacheIsClearedWhenFieldsComeFromTheFile) {
    int clears = 0;
    // The counter is a local captured by reference, so the hook is taken out as soon as the item
    // has been created.
    FileItem::setIconCacheClearer([&](FileItem*) { ++clears; });
    FileItem* item =
        FileItem::fileItemWithURL(QUrl::fromLocalFile(makeFile(QStringLiteral("i.txt"))), ui.get());
    FileItem::setIconCacheClearer({});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(clears, 2);  // on insertion and after preparation
    item->setLastHookTestDate(clock.now());
    EXPECT_EQ(item->lastHookTestDate(), clock.now());
}

// Whether an item has hook items and when it was last tested share one word: each keeps its value
// whatever is done to the other, and both are forgotten when the item turns into a fault.
TEST_F(FileItems, HookItemsAndTheLastHookTestKeepTheirValuesSideBySide) {
    FileItem* item = newItem();
    EXPECT_FALSE(item->hasHookItems());
    EXPECT_FALSE(item->lastHookTestDate().isValid());
    const QDateTime tested = QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC);
    // One day and one millisecond before the epoch, 1969-12-30 23:59:59.999. A negative count must
    // survive sharing a word with the flag, as must the odd milliseconds of the other date.
    const QDateTime before1970 = QDateTime::fromMSecsSinceEpoch(-86400001, Qt::UTC);
    item->setHasHookItems(true);
    item->setLastHookTestDate(tested);
    EXPECT_TRUE(item->hasHookItems());
    EXPECT_EQ(item->lastHookTestDate(), tested);
    item->setHasHookItems(false);
    EXPECT_EQ(item->lastHookTestDate(), tested);
    item->setLastHookTestDate(before1970);
    EXPECT_FALSE(item->hasHookItems());
    EXPECT_EQ(item->lastHookTestDate(), before1970);
    item->setHasHookItems(true);
    // An invalid date clears the time but leaves the flag set, so "never tested" has its own form
    // and does not borrow the flag's.
    item->setLastHookTestDate(QDateTime());
    EXPECT_TRUE(item->hasHookItems());
    EXPECT_FALSE(item->lastHookTestDate().isValid());
    item->setLastHookTestDate(tested);
    // Saved before the refresh, so the item has no pending changes when it turns into a fault.
    // Saving alone does not keep these two values: they are not part of the stored attributes.
    ASSERT_TRUE(ui->save());
    ui->refreshObject(item, false);
    EXPECT_FALSE(item->hasHookItems());
    EXPECT_FALSE(item->lastHookTestDate().isValid());
}

}  // namespace
