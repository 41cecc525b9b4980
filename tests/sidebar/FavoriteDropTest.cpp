/*
 * Checks what the favorites list does with two sorts of drop: files let go over one favorite, and
 * favorites or listed items dropped to reorder or add. Desktop entries are written during static
 * initialization, before a test body runs. Each drop test then builds its items through the
 * fixture, asks the drop object for an operation and only afterwards performs the drop, with the
 * same data. File drops end in recorders held by the fixture, except in one test that launches a
 * real helper process and reads back its arguments. Reorder and add drops are judged by the names
 * the list shows once queued work has settled.
 */
#include "CaseNames.h"
#include "DesktopEntryFixture.h"
#include "FavoritesTestSupport.h"
#include "TestPaths.h"
#include "platform/desktop/AppRegistry.h"
#include "sidebar/FavoritesDragDropSupport.h"

#include <QMimeData>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// Serves as the entry's file name without its suffix, as its Name value and as the name of its
// record, so the identifier reported by a drop can be compared with it directly.
const QString kNotesID = QStringLiteral("org.example.Notes");

// Each of these path helpers calls install() again. The entries written at startup are found later
// only because root() names the same folder for the whole run.
QString applicationsFolder() {
    return test::DesktopEntryFixture::install().root() + QStringLiteral("/data/applications/");
}
QString downloadsFolder() {
    return test::DesktopEntryFixture::install().root() + QStringLiteral("/Downloads/");
}
// The path is put unquoted into an Exec line, so it has to stay free of spaces and of characters
// that Exec treats specially.
QString recordFile(const QString& id) {
    return test::DesktopEntryFixture::install().root() + QStringLiteral("/records/") + id +
           QStringLiteral(".nul");
}

// Creates the parent folders and overwrites an older entry. ASSERT_TRUE needs a function that
// returns void, and on failure it leaves only this function, not its caller.
void writeEntry(const QString& path, const QString& id, const QString& exec, const QString& mimeTypes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The three-argument arg() fills all markers in one pass, so percent signs inside the values,
    // such as the %F of a command line, are written as they are.
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nMimeType=%3\n")
                   .arg(id, exec, mimeTypes)
                   .toUtf8());
}

// Entries GIO must see before anything asks it: written before the tests start.
const bool kEntriesWritten = [] {
    // The private data directories hide the system's: the MIME database is linked in, so files have
    // their types (by name) as on a desktop.
    QFile::link(QStringLiteral("/usr/share/mime"),
                test::DesktopEntryFixture::install().root() + QStringLiteral("/dirs/data/mime"));
    // The helper's path comes from the build as a macro. In the Exec lines below, %F stands for
    // the dropped files as separate arguments, so one launch receives the whole drop. Each entry
    // names its own record file, which keeps a launch of one from being taken for a launch of
    // another.
    const QString helper = QStringLiteral(QB_TEST_HELPER);
    // Takes text files (and, by inheritance, C sources); records its arguments NUL-separated.
    writeEntry(applicationsFolder() + kNotesID + QStringLiteral(".desktop"), kNotesID,
               helper + QStringLiteral(" record-args0 ") + recordFile(kNotesID) + QStringLiteral(" %F"),
               QStringLiteral("text/plain;"));
    // The same entry downloaded: never run by a drop.
    writeEntry(downloadsFolder() + kNotesID + QStringLiteral(".desktop"), kNotesID,
               helper + QStringLiteral(" record-args0 ") + recordFile(QStringLiteral("downloaded")) +
                   QStringLiteral(" %F"),
               QStringLiteral("text/plain;"));
    // Lists text files but takes no files on its command line.
    writeEntry(applicationsFolder() + QStringLiteral("org.example.NoFiles.desktop"),
               QStringLiteral("NoFiles"),
               helper + QStringLiteral(" record-args0 ") + recordFile(QStringLiteral("nofiles")),
               QStringLiteral("text/plain;"));
    // The constant exists for the sake of its initializer, which does the writing. It uses
    // kNotesID, which is ready by then because constants in one file are initialized in the order
    // they are defined.
    return true;
}();

// The caller owns the result and keeps it alive across the drop calls, which get a bare pointer to
// it.
std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// One recorded call of transferItems; a drop that is refused must leave none.
struct Transfer {
    QList<QUrl> sources;
    QUrl folder;
    bool copy = false;
};
// One recorded call of openWithApplication: all files of a drop belong in a single call, not one
// call per file.
struct Opened {
    QStringList uris;
    QString identifier;
};

// Puts recorders in place of the two services a drop acts through, so a test can see what would
// have been moved or opened without it happening.
class FavoriteFileDropTest : public test::FavoritesFixture {
  protected:
    void SetUp() override {
        FavoritesFixture::SetUp();
        // The recorders capture the fixture, so a target must not outlive it. The tests keep their
        // targets in local variables, which are gone before the fixture is.
        services.transferItems = [this](const QList<QUrl>& sources, const QUrl& folder, bool copy) {
            transfers.push_back({sources, folder, copy});
        };
        services.openWithApplication = [this](const QStringList& uris, const QString& id) {
            opened.push_back({uris, id});
        };
    }
    // Gives null for a favorite that takes no files. The services are handed over here, so a test
    // that changes them does so before calling this.
    std::unique_ptr<FavoriteFileDropTarget> targetFor(FileItem* item) {
        return FavoriteFileDropTarget::make(
            item, favorites.get(), [this](bool on) { highlights.push_back(on); }, services);
    }

    FavoriteDropServices services;
    std::vector<Transfer> transfers;
    std::vector<Opened> opened;
    // Holds every highlight report in order. Tests compare the whole sequence, so a repeated
    // report fails as surely as a missing one.
    std::vector<bool> highlights;
};

// ---- which favorites take file drops ----

TEST_F(FavoriteFileDropTest, OnlyFoldersAndApplicationsTakeFiles) {
    FileItem* folder = file(makeFolder(QStringLiteral("Target")));
    FileItem* app = file(applicationsFolder() + kNotesID + QStringLiteral(".desktop"));
    FileItem* document = file(makeFile(home.filePath(QStringLiteral("note.txt"))));
    FileItem* web = page(QStringLiteral("site"));
    // Checked before the refusals below, where a null item could pass for a favorite that takes no
    // files.
    ASSERT_TRUE(folder && app && document && web);
    auto folderTarget = targetFor(folder);
    auto appTarget = targetFor(app);
    ASSERT_TRUE(folderTarget);
    ASSERT_TRUE(appTarget);
    EXPECT_EQ(folderTarget->kind(), FavoriteFileDropTarget::Kind::folder);
    EXPECT_EQ(appTarget->kind(), FavoriteFileDropTarget::Kind::application);
    // A document and a web page get no target at all. The downloaded entry in the table below is
    // different: it has a target, which refuses the drop.
    EXPECT_FALSE(targetFor(document));
    EXPECT_FALSE(targetFor(web));
}

// ---- the drops, one table ----

enum class Over { folder, application, downloadedApplication, applicationWithoutFileArguments };

// One row of the table: the situation in the first fields, the expected outcome in the last three.
// CaseNameOf is given each row to name its test.
struct FileDropCase {
    const char* name;
    Over over;
    QStringList files;  // names under the home; a name with "://" is taken as a URL as it is
    // What the source of the drag permits; a result other than IgnoreAction has to be one of
    // these.
    Qt::DropActions possible;
    Qt::KeyboardModifiers modifiers;
    // Marks a different favorite as the dragged one, not the favorite under the pointer.
    bool favoriteBeingDragged;
    bool targetDeleted;
    // Also settles the highlight: any value but IgnoreAction means it must have been lit.
    Qt::DropAction expectedOperation;
    bool expectedDrop;
    bool expectedCopy;  // for a folder drop that happened
};

class FavoriteFileDropTable : public FavoriteFileDropTest,
                              public ::testing::WithParamInterface<FileDropCase> {};

// Asks for the operation twice, as a moving pointer would, then drops. The drop gets the same
// data, actions and modifiers, so its result can be held against the answer given before it.
TEST_P(FavoriteFileDropTable, DecidesAndActs) {
    const FileDropCase& c = GetParam();
    FileItem* favorite = nullptr;
    switch (c.over) {
        case Over::folder:
            favorite = file(makeFolder(QStringLiteral("Target")));
            break;
        case Over::application:
            favorite = file(applicationsFolder() + kNotesID + QStringLiteral(".desktop"));
            break;
        case Over::downloadedApplication:
            favorite = file(downloadsFolder() + kNotesID + QStringLiteral(".desktop"));
            break;
        case Over::applicationWithoutFileArguments:
            favorite = file(applicationsFolder() + QStringLiteral("org.example.NoFiles.desktop"));
            break;
    }
    ASSERT_NE(favorite, nullptr);
    makeFavorite(favorite);
    FileItem* other = page(QStringLiteral("other"));
    makeFavorite(other);
    // Made before another favorite is marked as dragged and before this one is deleted. Those rows
    // therefore show that the target looks at the state when it is asked, not when it was made.
    auto target = targetFor(favorite);
    ASSERT_TRUE(target);

    QList<QUrl> urls;
    for (const QString& name : c.files) {
        urls << (name.contains(QLatin1String("://")) ? QUrl(name)
                                                     : QUrl::fromLocalFile(makeFile(home.filePath(name))));
    }
    auto data = urlData(urls);
    if (c.favoriteBeingDragged) {
        favorites->setDraggedFavorite(other);
    }
    if (c.targetDeleted) {
        ui->deleteObject(favorite);
    }

    EXPECT_EQ(target->dropOperation(data.get(), c.possible, c.modifiers), c.expectedOperation);
    // Asked again on the next move: the same answer, and the highlight is reported once.
    EXPECT_EQ(target->dropOperation(data.get(), c.possible, c.modifiers), c.expectedOperation);
    const bool highlighted = c.expectedOperation != Qt::IgnoreAction;
    // An accepted drag leaves {true} after two questions. A refused one leaves an empty sequence:
    // with nothing lit, there is no false to report either.
    EXPECT_EQ(highlights, highlighted ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(target->performDrop(data.get(), c.possible, c.modifiers), c.expectedDrop);
    // Holds after a refused drop as well as after one that was carried out.
    EXPECT_FALSE(target->isDropTarget());

    const bool folder = c.over == Over::folder;
    // A folder drop may reach only transferItems and an application drop only openWithApplication;
    // a refusal reaches neither. Both checks are ASSERTs, so a wrong count ends the test before an
    // element is read, and before the url() of a deleted favorite is asked for.
    ASSERT_EQ(transfers.size(), folder && c.expectedDrop ? 1u : 0u);
    ASSERT_EQ(opened.size(), !folder && c.expectedDrop ? 1u : 0u);
    if (!transfers.empty()) {
        // The whole list is compared, so the files have to arrive together and in the order they
        // were dragged.
        EXPECT_EQ(transfers[0].sources, urls);
        EXPECT_EQ(transfers[0].folder, favorite->url());
        EXPECT_EQ(transfers[0].copy, c.expectedCopy);
    }
    if (!opened.empty()) {
        // Of the three entries only the installed one accepts drops in the table, so the
        // identifier is the same for each row that gets here.
        EXPECT_EQ(opened[0].identifier, kNotesID);
        // Only the number is compared here. The test that launches the helper checks the names
        // themselves, from the drop to the argument list.
        EXPECT_EQ(opened[0].uris.size(), urls.size());
    }
}

constexpr Qt::DropActions kCopyOrMove = Qt::CopyAction | Qt::MoveAction;
// The suffix matters: files get their type by name, and this one has to match the text/plain that
// all the written entries list.
const QStringList kOneText{QStringLiteral("a.txt")};

// With copy and move both possible, a plain folder drop moves; Ctrl makes the same drag a copy,
// and a source that permits only copying gives a copy without Ctrl. Application rows expect
// MoveAction too, although the files are only opened and nothing is transferred. One unsuitable
// file refuses the whole drop: a.txt is fine alone but not together with b.png. The main.c row
// passes because the C source type inherits from text/plain in the shared MIME database.
INSTANTIATE_TEST_SUITE_P(
    Drops, FavoriteFileDropTable,
    ::testing::Values(
        FileDropCase{"folder plain drop moves", Over::folder, kOneText, kCopyOrMove, Qt::NoModifier, false,
                     false, Qt::MoveAction, true, false},
        FileDropCase{"folder drop with Ctrl copies", Over::folder, kOneText, kCopyOrMove, Qt::ControlModifier,
                     false, false, Qt::CopyAction, true, true},
        FileDropCase{"folder drop from a copy only source copies", Over::folder, kOneText, Qt::CopyAction,
                     Qt::NoModifier, false, false, Qt::CopyAction, true, true},
        FileDropCase{"folder takes several files",
                     Over::folder,
                     {QStringLiteral("a.txt"), QStringLiteral("b.png")},
                     kCopyOrMove,
                     Qt::NoModifier,
                     false,
                     false,
                     Qt::MoveAction,
                     true,
                     false},
        FileDropCase{"folder refuses a web address",
                     Over::folder,
                     {QStringLiteral("https://example.org/x")},
                     kCopyOrMove,
                     Qt::NoModifier,
                     false,
                     false,
                     Qt::IgnoreAction,
                     false,
                     false},
        FileDropCase{"folder refuses files mixed with a web address",
                     Over::folder,
                     {QStringLiteral("a.txt"), QStringLiteral("https://example.org/x")},
                     kCopyOrMove,
                     Qt::NoModifier,
                     false,
                     false,
                     Qt::IgnoreAction,
                     false,
                     false},
        FileDropCase{"folder refuses while a favorite is dragged", Over::folder, kOneText, Qt::MoveAction,
                     Qt::NoModifier, true, false, Qt::IgnoreAction, false, false},
        FileDropCase{"a deleted favorite refuses", Over::folder, kOneText, kCopyOrMove, Qt::NoModifier, false,
                     true, Qt::IgnoreAction, false, false},
        FileDropCase{"application opens a text file it lists", Over::application, kOneText, kCopyOrMove,
                     Qt::NoModifier, false, false, Qt::MoveAction, true, false},
        FileDropCase{"application opens a type that inherits a listed one",
                     Over::application,
                     {QStringLiteral("main.c"), QStringLiteral("a.txt")},
                     kCopyOrMove,
                     Qt::NoModifier,
                     false,
                     false,
                     Qt::MoveAction,
                     true,
                     false},
        FileDropCase{"application refuses when one file is not its type",
                     Over::application,
                     {QStringLiteral("a.txt"), QStringLiteral("b.png")},
                     kCopyOrMove,
                     Qt::NoModifier,
                     false,
                     false,
                     Qt::IgnoreAction,
                     false,
                     false},
        FileDropCase{"a downloaded application entry takes nothing", Over::downloadedApplication, kOneText,
                     kCopyOrMove, Qt::NoModifier, false, false, Qt::IgnoreAction, false, false},
        FileDropCase{"an entry without file arguments takes nothing", Over::applicationWithoutFileArguments,
                     kOneText, kCopyOrMove, Qt::NoModifier, false, false, Qt::IgnoreAction, false, false}),
    test::CaseNameOf());

TEST_F(FavoriteFileDropTest, LeavingClearsTheHighlightOnce) {
    FileItem* folder = file(makeFolder(QStringLiteral("Target")));
    auto target = targetFor(folder);
    auto data = urlData({QUrl::fromLocalFile(makeFile(home.filePath(QStringLiteral("a.txt"))))});
    target->dropOperation(data.get(), kCopyOrMove, Qt::NoModifier);
    target->dropExited();
    // The second exit finds the highlight already off and reports nothing, so the sequence ends
    // with one false, not two.
    target->dropExited();
    EXPECT_EQ(highlights, (std::vector<bool>{true, false}));
}

TEST_F(FavoriteFileDropTest, ATargetDeletedDuringTheDragDropsItsHighlight) {
    FileItem* folder = file(makeFolder(QStringLiteral("Target")));
    auto target = targetFor(folder);
    auto data = urlData({QUrl::fromLocalFile(makeFile(home.filePath(QStringLiteral("a.txt"))))});
    EXPECT_EQ(target->dropOperation(data.get(), kCopyOrMove, Qt::NoModifier), Qt::MoveAction);
    ui->deleteObject(folder);
    // The refusal itself has to put out the highlight, as dropExited() is not called here. In the
    // table's row for a deleted favorite nothing was lit before the deletion, so nothing is
    // reported there.
    EXPECT_EQ(target->dropOperation(data.get(), kCopyOrMove, Qt::NoModifier), Qt::IgnoreAction);
    EXPECT_EQ(highlights, (std::vector<bool>{true, false}));
}

// ---- no shell: the files reach the application as they are ----

TEST_F(FavoriteFileDropTest, DroppedFileNamesReachTheApplicationAsSingleArgumentsWithoutAShell) {
    services.openWithApplication = {};  // the program's own: GIO, argv
    QDir work(home.filePath(QStringLiteral("work")));
    QDir().mkpath(work.path());
    const QString previous = QDir::currentPath();
    // A shell would run the touch in one of the names below, and a relative x would land in its
    // working folder. An empty folder makes such a file easy to notice.
    QDir::setCurrent(work.path());
    // An older record would satisfy the wait below at once, with the arguments of an earlier
    // launch.
    QFile::remove(recordFile(kNotesID));

    FileItem* app = file(applicationsFolder() + kNotesID + QStringLiteral(".desktop"));
    auto target = targetFor(app);
    ASSERT_TRUE(target);
    // Each name holds something a shell would split on or interpret: a space, both kinds of quote,
    // a semicolon, a command substitution, a line break. The last is why the record separates
    // arguments with NUL, which cannot occur in a file name.
    const QStringList names{QStringLiteral("with space.txt"), QStringLiteral("quote\"s'.txt"),
                            QStringLiteral("semi;colon.txt"), QStringLiteral("$(touch x).txt"),
                            QStringLiteral("new\nline.txt")};
    QList<QUrl> urls;
    QStringList paths;
    for (const QString& name : names) {
        // Kept in drop order, because the recorded arguments are compared with this list as a
        // whole.
        paths << makeFile(home.filePath(QStringLiteral("drop/") + name));
        urls << QUrl::fromLocalFile(paths.constLast());
    }
    auto data = urlData(urls);
    ASSERT_NE(target->dropOperation(data.get(), kCopyOrMove, Qt::NoModifier), Qt::IgnoreAction);
    ASSERT_TRUE(target->performDrop(data.get(), kCopyOrMove, Qt::NoModifier));

    QStringList recorded;
    // The helper runs as a process of its own, so its record may be absent or half written when
    // performDrop() returns. Polling goes on until enough arguments are there.
    ASSERT_TRUE(test::waitUntil([&] {
        QFile record(recordFile(kNotesID));
        if (!record.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray bytes = record.readAll();
        // Every poll starts afresh, as the one before may have read an unfinished record.
        recorded.clear();
        for (const QByteArray& part : bytes.split('\0')) {
            // A NUL after the last argument makes split() add an empty part: "a", NUL, "b", NUL
            // gives "a", "b" and "".
            if (!part.isEmpty()) {
                recorded << QString::fromUtf8(part);
            }
        }
        // Too many arguments also end the wait. If the name with a space were split, five files
        // would give six parts, and the comparison below would fail with both lists shown instead
        // of the wait timing out.
        return recorded.size() >= paths.size();
    }));
    EXPECT_EQ(recorded, paths);
    // Both folders are searched for the file that the command substitution would have made.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("x"))));
    QDir::setCurrent(previous);
}

// The two entries share their file name, Name and MimeType, so the folder they lie in is what
// tells them apart.
TEST_F(FavoriteFileDropTest, TheSameEntryInDownloadsIsNoApplication) {
    EXPECT_EQ(platform::AppRegistry::identifierForEntryFile(applicationsFolder() + kNotesID +
                                                            QStringLiteral(".desktop")),
              std::optional<QString>(kNotesID));
    EXPECT_EQ(platform::AppRegistry::identifierForEntryFile(downloadsFolder() + kNotesID +
                                                            QStringLiteral(".desktop")),
              std::nullopt);
}

// ---- reorder and add, one table ----

enum class Dragged { favorite, listItem, twoListItems, unlistedFile };

// Operation and drop result are separate expectations: a favorite dropped where it already is
// shows MoveAction during the drag, yet performDrop() returns false because nothing changed.
struct MoveDropCase {
    const char* name;
    Dragged dragged;
    // Null in the rows for two items and for an unlisted file, which choose their own data and do
    // not read it.
    const char* draggedName;  // a favorite of A B C, or a shown item N
    const char* target;       // null: the end zone
    Qt::DropAction expectedOperation;
    bool expectedDrop;
    // The displayed names joined without a separator, so "CAB" means C, then A, then B.
    const char* expectedOrder;
};

class FavoriteMoveDropTable : public test::FavoritesFixture,
                              public ::testing::WithParamInterface<MoveDropCase> {};

TEST_P(FavoriteMoveDropTable, ReordersOrAdds) {
    const MoveDropCase& c = GetParam();
    std::map<QString, FileItem*> byName;
    for (const char* name : {"A", "B", "C"}) {
        FileItem* item = page(QLatin1String(name));
        makeFavorite(item);
        byName[QLatin1String(name)] = item;
    }
    FileItem* n = page(QStringLiteral("N"));
    FileItem* m = page(QStringLiteral("M"));
    byName[QStringLiteral("N")] = n;
    // A is shown along with N and M, so the row that drags it as a list item is refused for being
    // a favorite already and not for being absent from the list.
    showItems({n, m, byName[QStringLiteral("A")]});

    std::vector<bool> targeted;
    // The target name has to be a key of the map: an unknown one would give null, which means the
    // end zone. The callback refers to the vector above, which is declared first and so outlives
    // the destination.
    FavoriteMoveDropDestination destination(favorites.get(), itemsManager.get(),
                                            c.target ? byName[QLatin1String(c.target)] : nullptr,
                                            [&](bool on) { targeted.push_back(on); });
    QMimeData data;
    switch (c.dragged) {
        case Dragged::favorite:
            // A favorite and a list item carry the same kind of URL. This mark is what tells them
            // apart: A dragged as a favorite moves, A dragged as a list item is refused.
            favorites->setDraggedFavorite(byName[QLatin1String(c.draggedName)]);
            data.setUrls({byName[QLatin1String(c.draggedName)]->url()});
            break;
        case Dragged::listItem:
            data.setUrls({byName[QLatin1String(c.draggedName)]->url()});
            break;
        case Dragged::twoListItems:
            // N comes first, and it is the one the row expects to be added.
            data.setUrls({n->url(), m->url()});
            break;
        case Dragged::unlistedFile:
            // The file exists on disk, so the refusal comes from there being no shown item for it.
            data.setUrls({QUrl::fromLocalFile(makeFile(home.filePath(QStringLiteral("elsewhere.txt"))))});
            break;
    }
    // Entering and moving must give the same answer, while the callback runs at most once for
    // both.
    EXPECT_EQ(destination.dragEntered(&data), c.expectedOperation);
    EXPECT_EQ(destination.dragUpdated(&data), c.expectedOperation);
    // A drag refused where it enters lights nothing up.
    EXPECT_EQ(targeted, std::vector<bool>(c.expectedOperation != Qt::IgnoreAction ? 1 : 0, true));
    EXPECT_EQ(destination.performDrop(&data), c.expectedDrop);
    EXPECT_EQ(favorites->draggedFavorite(), nullptr) << "cleared in every case";
    // After a refused drag the vector is still empty before the drop, so back() relies on
    // performDrop() reporting false even then.
    EXPECT_EQ(targeted.back(), false) << "put out in every case";
    // Has to come before the names are read, since a change reaches the list only after queued
    // work has run.
    settle();
    EXPECT_EQ(listedNames().join(QString()), QLatin1String(c.expectedOrder));
}

// Reordering shows MoveAction and adding shows CopyAction. Dropping C on A puts C in front of it,
// CAB; dropping N on B gives ANBC, and on the end zone ABCN. A dropped on B already stands
// directly before it, so the order stays ABC.
INSTANTIATE_TEST_SUITE_P(
    Drops, FavoriteMoveDropTable,
    ::testing::Values(
        MoveDropCase{"favorite before another", Dragged::favorite, "C", "A", Qt::MoveAction, true, "CAB"},
        MoveDropCase{"favorite to the end", Dragged::favorite, "A", nullptr, Qt::MoveAction, true, "BCA"},
        MoveDropCase{"favorite before the one after it changes nothing", Dragged::favorite, "A", "B",
                     Qt::MoveAction, false, "ABC"},
        MoveDropCase{"last favorite to the end changes nothing", Dragged::favorite, "C", nullptr,
                     Qt::MoveAction, false, "ABC"},
        MoveDropCase{"list item before a favorite is inserted there", Dragged::listItem, "N", "B",
                     Qt::CopyAction, true, "ANBC"},
        MoveDropCase{"list item on the end zone is added last", Dragged::listItem, "N", nullptr,
                     Qt::CopyAction, true, "ABCN"},
        MoveDropCase{"a list item that is a favorite already is refused", Dragged::listItem, "A", nullptr,
                     Qt::IgnoreAction, false, "ABC"},
        MoveDropCase{"of two list items only the first is added", Dragged::twoListItems, nullptr, nullptr,
                     Qt::CopyAction, true, "ABCN"},
        MoveDropCase{"a file the list does not show is refused", Dragged::unlistedFile, nullptr, nullptr,
                     Qt::IgnoreAction, false, "ABC"},
        MoveDropCase{"a file the list does not show is refused before a favorite too", Dragged::unlistedFile,
                     nullptr, "B", Qt::IgnoreAction, false, "ABC"}),
    test::CaseNameOf());

}  // namespace
