/*
 * Checks what the item actions do once chosen: opening, revealing, copying, excluding, removing
 * and trashing, and how the "Open With" list is put together. Desktop entries written before the
 * tests start stand for installed applications; their command records its arguments, so a test
 * sees what was started. The fixture routes the handler's other effects into counters, lists and a
 * scripted presenter through `services`, which a test adjusts before it builds its handler. Much
 * of the work crosses the model's queue and the main queue, so tests wait for a sign of
 * completion, or call drain() before claiming that nothing more happened.
 */
#include "../model/DataModelTestSupport.h"
#include "CaseNames.h"
#include "DesktopEntryFixture.h"
#include "LogCapture.h"
#include "TestPaths.h"
#include "items/ItemsConstants.h"
#include "items/QBActionMenuBuilder.h"
#include "items/QBItemActionsHandler.h"
#include "kit/StringUtils.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/store/ManagedObjectContext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// Set up during static initialization. Variables of one file are initialized from top to bottom,
// so this has to stay above the entries below, which write into its folders.
const test::DesktopEntryFixture& desktopEntries = test::DesktopEntryFixture::install();

// A launcher among the installed applications: it records how it was started.
const QString launcherPath = [] {
    const QString path = desktopEntries.root() + QStringLiteral("/data/applications/qb-launcher.desktop");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The launcher takes no file argument, so its record file appearing is the whole proof
        // that it was started.
        file.write(
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Launcher\nExec=%1 record-args %2\n")
                .arg(QStringLiteral(QB_TEST_HELPER), desktopEntries.recordFile(QStringLiteral("launcher")))
                .toUtf8());
    }
    return path;
}();

// An installed application that runs in a terminal: it cannot start where no terminal program is found.
const bool terminalApplication = [] {
    // True only if the entry was really written; the test that needs it asserts this first.
    // QString::arg replaces numbered markers only, so %f stays in the entry as the desktop
    // format's placeholder for the file.
    QFile entry(desktopEntries.root() + QStringLiteral("/data/applications/qb-terminal.desktop"));
    return entry.open(QIODevice::WriteOnly) &&
           entry.write(
               QStringLiteral("[Desktop Entry]\nType=Application\nName=Terminal Editor\nExec=%1 "
                              "record-args %2 %f\nTerminal=true\n")
                   .arg(QStringLiteral(QB_TEST_HELPER), desktopEntries.recordFile(QStringLiteral("terminal")))
                   .toUtf8()) > 0;
}();

// Document applications for PDF files, the viewer the default in mimeapps.list. GIO and Qt need a
// MIME database under the fixture's data folder to tell a file's type by its name: the system's one,
// without the system's applications.
const bool documentApplications = [] {
    const QString data = desktopEntries.root() + QStringLiteral("/dirs/data");
    // Without the system's MIME cache no link is made, and the data folder stays as it is.
    if (QFileInfo(QStringLiteral("/usr/share/mime/mime.cache")).exists()) {
        QFile::link(QStringLiteral("/usr/share/mime"), data + QStringLiteral("/mime"));
    }
    const QString applications = desktopEntries.root() + QStringLiteral("/data/applications/");
    // Listed before the default, so only mimeapps.list makes the viewer the default.
    const std::pair<const char*, const char*> entries[] = {{"org.example.Zeta", "Zeta PDF"},
                                                           {"org.example.Acme", "acme Reader"},
                                                           {"org.example.Viewer", "Viewer"}};
    // Collects one line for all three applications:
    // application/pdf=org.example.Zeta.desktop;org.example.Acme.desktop;org.example.Viewer.desktop;
    // with the later default in last place.
    QByteArray cache = "application/pdf=";
    for (const auto& [id, name] : entries) {
        QFile entry(applications + QString::fromLatin1(id) + QStringLiteral(".desktop"));
        if (entry.open(QIODevice::WriteOnly)) {
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 record-args %3 "
                                       "%f\nMimeType=application/pdf;\n")
                            .arg(QString::fromLatin1(name), QStringLiteral(QB_TEST_HELPER),
                                 desktopEntries.recordFile(QString::fromLatin1(id)))
                            .toUtf8());
        }
        cache += QByteArray(id) + ".desktop;";
    }
    // Both files are opened for appending, to keep what the fixture has already put there. The
    // line for mimeapps.list therefore falls under whichever section that file ends with.
    QFile mimeinfo(applications + QStringLiteral("mimeinfo.cache"));
    QFile mimeapps(desktopEntries.root() + QStringLiteral("/config/mimeapps.list"));
    return mimeinfo.open(QIODevice::Append) && mimeinfo.write(cache + "\n") > 0 &&
           mimeapps.open(QIODevice::Append) &&
           mimeapps.write("application/pdf=org.example.Viewer.desktop\n") > 0;
}();

// Points the person's home (what "~" and the Trash's question mean) at a folder for one test.
class ScopedRealHome {
  public:
    explicit ScopedRealHome(const QString& path) { qputenv("QUENBROOK_REAL_HOME", path.toLocal8Bit()); }
    // The variable is removed, not put back to an earlier value, so one instance must not be
    // nested in another. A copy would remove it too early as well, hence the deleted copy
    // operations.
    ~ScopedRealHome() { qunsetenv("QUENBROOK_REAL_HOME"); }
    ScopedRealHome(const ScopedRealHome&) = delete;
    ScopedRealHome& operator=(const ScopedRealHome&) = delete;
};

class ItemActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = data.filePath(QStringLiteral("store"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        presenter = std::make_shared<test::ScriptedPresenter>();
        // The recording functions write into members of the fixture, so a test can compare them
        // after the handler has acted without touching the real clipboard, sound or file manager.
        services.dataModel = model.get();
        services.playTrashSound = [this] { ++sounds; };
        services.setClipboardText = [this](const QString& text) { clipboard << text; };
        services.revealURLs = [this](const QList<QUrl>& urls) { revealed.push_back(urls); };
        services.errorPresenter = presenter;
        // Tests wait for a record file to appear; one left by an earlier test would end that wait
        // at once.
        desktopEntries.clearRecords();
    }
    void TearDown() override {
        // Work still queued may use the model, so it has to finish before the model is destroyed.
        drain();
        model.reset();
    }

    // Lets the shared child and then the main queue finish what was queued on them.
    void drain() {
        // One round follows the path of a block through the model's queue and on to the main
        // queue. The second round covers work that the blocks of the first round queued in their
        // turn.
        for (int round = 0; round < 2; ++round) {
            // Shared with the queued blocks, because a block may still run after a wait that gave
            // up, when this round's variables are gone.
            auto drained = std::make_shared<std::atomic<bool>>(false);
            model->performBlock([drained](ZMDataModel*, platform::ManagedObjectContext*) {
                platform::DispatchQueue::main().async([drained] { *drained = true; });
            });
            ASSERT_TRUE(test::waitUntil([&] { return drained->load(); }));
        }
    }

    // The name may contain folders, which are created as needed. A failure to open is only an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    QString writeFile(const QString& name, const QByteArray& bytes = "x") {
        const QString path = files.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    FileItem* fileItem(const QString& path) {
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }

    // Declared before the model, so the folders are removed only after the model has been
    // destroyed.
    QTemporaryDir data;
    QTemporaryDir files;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::shared_ptr<test::ScriptedPresenter> presenter;
    QBItemActionsHandler::Services services;
    int sounds = 0;
    QStringList clipboard;
    // One element per call, so the outer size tells how often the file manager was asked and the
    // inner size how many files it was given.
    std::vector<QList<QUrl>> revealed;
};

struct OpenCase {
    const char* name;
    bool directly;
    const char* expectedArgument;
};
class OpenItemTest : public ItemActionsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenItemTest, CallbackUnlessDirectly) {
    auto* item =
        FileItem::fileItemWithURLString(QStringLiteral("custom:own-page"), QStringLiteral("Page"), ui.get());
    // The item now has two addresses, and the recorded argument shows which one was opened. The ?
    // and & in the callback check that it arrives whole, as a single argument.
    item->setSourceApplicationCallbackURL(QStringLiteral("custom:callback?id=1&x=y"));
    ASSERT_TRUE(QBItemActionsHandler::openItem(item, GetParam().directly, services));
    const QString record = QStringLiteral("custom-handler");
    // The handler application is a process of its own, so its record turns up some time after
    // openItem() has returned.
    ASSERT_TRUE(test::waitUntil([&] { return !desktopEntries.recordedArguments(record).isEmpty(); }));
    EXPECT_EQ(desktopEntries.recordedArguments(record),
              QStringList{QString::fromLatin1(GetParam().expectedArgument)});
}

INSTANTIATE_TEST_SUITE_P(Open, OpenItemTest,
                         ::testing::Values(OpenCase{"ByDefaultTheCallback", false,
                                                    "custom:callback?id=1&x=y"},
                                           OpenCase{"DirectlyItsOwnAddress", true, "custom:own-page"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemActionsTest, AnInstalledLauncherStartsItsCopyElsewhereNever) {
    auto* installed = fileItem(launcherPath);
    ASSERT_NE(installed, nullptr);
    ASSERT_TRUE(QBItemActionsHandler::openItem(installed, false, services));
    ASSERT_TRUE(
        test::waitUntil([] { return QFile::exists(desktopEntries.recordFile(QStringLiteral("launcher"))); }));

    // The first half left a record behind. It has to go, or the check at the end would find the
    // launcher started.
    desktopEntries.clearRecords();
    const QString downloaded = files.filePath(QStringLiteral("Downloads/qb-launcher.desktop"));
    QDir().mkpath(QFileInfo(downloaded).path());
    // The copy has the same bytes, so the place of the file is the only thing that can make the
    // outcome differ.
    ASSERT_TRUE(QFile::copy(launcherPath, downloaded));
    auto* copy = fileItem(downloaded);
    ASSERT_NE(copy, nullptr);
    bool answered = false;
    // Starts as true, so the expectation of false holds only if the platform's answer really came
    // in.
    bool opened = true;
    // Passes the address on to the real opening call but keeps the result for the test. The
    // handler's own callback is left uncalled.
    services.openURL = [&](const QUrl& url, std::function<void(bool)>) {
        platform::Workspace::openURLAsync(url, [&](bool result) {
            opened = result;
            answered = true;
        });
    };
    QBItemActionsHandler::openItem(copy, false, services);
    // The record is looked for only after the opening attempt has reported back; before that, its
    // absence would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(opened);  // no document handler for launchers here, and the launcher never runs
    EXPECT_FALSE(QFile::exists(desktopEntries.recordFile(QStringLiteral("launcher"))));
}

// An application chosen under "Open With" that cannot start (it needs a terminal and no terminal
// program is on the PATH) is named to the person in words, with the desktop's reason; one that starts
// says nothing.
TEST_F(ItemActionsTest, OpenWithAnApplicationThatCannotStartTellsTheUser) {
    ASSERT_TRUE(terminalApplication);
    test::LogCapture log;
    QBItemActionsHandler handler(services);
    ActionMenuEntry entry;
    entry.representedPaths = {writeFile(QStringLiteral("notes.txt"))};
    entry.action = ItemAction::OpenWith;
    entry.appIdentifier = QStringLiteral("qb-terminal");
    const QByteArray path = qgetenv("PATH");
    // Points at a folder that does not exist, so no terminal program can be found whatever the
    // machine has installed.
    qputenv("PATH", files.filePath(QStringLiteral("no-programs")).toUtf8());
    handler.perform(entry);
    // The outcome is kept in a variable so that PATH is restored before the assertion. Asserting
    // directly would leave the test early and hand the broken PATH to the tests that follow.
    const bool told = test::waitUntil([&] { return !presenter->presented.empty(); });
    qputenv("PATH", path);
    ASSERT_TRUE(told);
    // Only the start of the message is fixed; the reason after it comes from the desktop and may
    // be worded differently.
    EXPECT_TRUE(presenter->presented.front().message.startsWith(
        QStringLiteral("Terminal Editor could not be opened. ")))
        << presenter->presented.front().message.toStdString();
    EXPECT_FALSE(QFile::exists(desktopEntries.recordFile(QStringLiteral("terminal"))));
    EXPECT_EQ(log.countContaining(QStringLiteral("openWithFailed app=qb-terminal")), 1);

    presenter->presented.clear();
    entry.appIdentifier = QStringLiteral("qb-launcher");
    handler.perform(entry);
    ASSERT_TRUE(
        test::waitUntil([] { return QFile::exists(desktopEntries.recordFile(QStringLiteral("launcher"))); }));
    // A report of failure would arrive through the queues, so they are emptied before the
    // presenter is expected to have nothing.
    drain();
    EXPECT_TRUE(presenter->presented.empty());
}

TEST_F(ItemActionsTest, TwoFilesRevealTogetherAndCopyAsOneText) {
    QBItemActionsHandler handler(services);
    ActionMenuEntry entry;
    entry.representedPaths = {QStringLiteral("/a/one.txt"), QStringLiteral("/b/two.txt")};
    entry.action = ItemAction::ShowInFinder;
    handler.perform(entry);
    // Both files must come in a single call. One call per file would give two lists of one element
    // each.
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed.front().size(), 2);
    entry.action = ItemAction::CopyPaths;
    handler.perform(entry);
    // The paths are joined by a line break, with none at the end, and set once. Two separate
    // clipboard calls would leave two elements here and fail the comparison.
    EXPECT_EQ(clipboard, QStringList{QStringLiteral("/a/one.txt\n/b/two.txt")});
}

TEST_F(ItemActionsTest, SiteEntriesOfAnUpperCaseHostRemoveItsItems) {
    auto* page = FileItem::fileItemWithURLString(QStringLiteral("https://EXAMPLE.org/a/b/page.html"),
                                                 QStringLiteral("Page"), ui.get());
    auto* sibling = FileItem::fileItemWithURLString(QStringLiteral("https://EXAMPLE.org/a/other.html"),
                                                    QStringLiteral("Other"), ui.get());
    // Has the same first folder as the chosen entry but another host, so a comparison by path
    // alone would remove it too.
    auto* elsewhere = FileItem::fileItemWithURLString(QStringLiteral("https://example.net/a/"),
                                                      QStringLiteral("Elsewhere"), ui.get());
    model->saveContextToPersistentStore(ui, {});
    // Fixed answers for browsers, preview panel and applications keep the menu independent of the
    // machine the test runs on.
    QBActionMenuBuilder::Services menuServices;
    menuServices.installedBrowsers = [] { return QVariantList(); };
    menuServices.isPreviewPanelVisible = [] { return false; };
    menuServices.applicationsForPath = [](const QString&) { return std::optional<QStringList>(); };
    menuServices.defaultApplicationForPath = [](const QString&) { return std::optional<QString>(); };
    const auto menu = QBActionMenuBuilder::menuForFileItems({page}, menuServices);
    const auto* site = menu->entryWithKey(QStringLiteral("REMOVE ALL URLS FROM"));
    ASSERT_TRUE(site && site->submenu && site->submenu->entries.size() == 3);
    QBItemActionsHandler handler(services);
    handler.perform(site->submenu->entries.at(1));  // https://EXAMPLE.org/a/
    EXPECT_TRUE(page->isDeleted());
    EXPECT_TRUE(sibling->isDeleted());
    EXPECT_FALSE(elsewhere->isDeleted());
}

struct OpenWithCase {
    const char* name;
    QStringList files;
};
class OpenWithTest : public ItemActionsTest, public ::testing::WithParamInterface<OpenWithCase> {};

// The installed applications, through the program's own lookups: the default first, a separator,
// then the others by name whatever their case.
TEST_P(OpenWithTest, DefaultSeparatorThenTheRestByName) {
    ASSERT_TRUE(documentApplications);
    std::vector<FileItem*> items;
    for (const QString& name : GetParam().files) {
        items.push_back(fileItem(writeFile(name)));
        ASSERT_NE(items.back(), nullptr) << name.toStdString();
    }
    QBActionMenuBuilder::Services menuServices;
    // The lookups for applications are left at their defaults on purpose, so the entries written
    // above are found the way the program finds them.
    menuServices.isPreviewPanelVisible = [] { return false; };
    const auto menu = QBActionMenuBuilder::menuForFileItems(items, menuServices);
    ASSERT_NE(menu, nullptr);
    const auto* openWith = menu->entryWithKey(QStringLiteral("OPEN WITH"));
    ASSERT_TRUE(openWith && openWith->submenu);
    const auto submenu = openWith->submenu;
    bool changed = false;
    // The applications are filled in after the menu has been built. The outline is read only once
    // the submenu has reported a change.
    submenu->setChangeListener([&] { changed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return changed; }));
    // The expected order differs from the cache, where Zeta comes first, and from a comparison by
    // character code, which would put the capital Z of Zeta before the small a of acme.
    EXPECT_EQ(submenu->outline(), (QStringList{QStringLiteral("Viewer"), QStringLiteral("-"),
                                               QStringLiteral("acme Reader"), QStringLiteral("Zeta PDF")}));
    QStringList identifiers;
    for (const auto& entry : submenu->entries) {
        identifiers << entry.appIdentifier;
    }
    // The separator takes part in the list with an empty identifier, so the entries behind it keep
    // their positions.
    EXPECT_EQ(identifiers,
              (QStringList{QStringLiteral("org.example.Viewer"), QString(),
                           QStringLiteral("org.example.Acme"), QStringLiteral("org.example.Zeta")}));
}

// The second case adds a file type no application handles. The list must stay that of the PDF and
// not shrink to what both files have in common, which would be nothing.
INSTANTIATE_TEST_SUITE_P(OpenWith, OpenWithTest,
                         ::testing::Values(OpenWithCase{"OneDocument", {QStringLiteral("Report.pdf")}},
                                           OpenWithCase{"ASecondFileWithoutHandlersKeepsTheList",
                                                        {QStringLiteral("Report.pdf"),
                                                         QStringLiteral("notes.qbunhandled")}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemActionsTest, CopyURLWithoutAddressesLeavesTheClipboard) {
    QBItemActionsHandler handler(services);
    ActionMenuEntry entry;
    entry.action = ItemAction::CopyURL;
    entry.context = std::vector<FileItem*>{fileItem(writeFile(QStringLiteral("a.txt")))};
    handler.perform(entry);
    // Setting an empty text would also fail here, since the list would then hold one empty string.
    // The clipboard must not be touched at all.
    EXPECT_TRUE(clipboard.isEmpty());
}

struct ExcludeCase {
    const char* name;
    ItemAction action;
    qint32 type;
};
class ExcludeTest : public ItemActionsTest, public ::testing::WithParamInterface<ExcludeCase> {};

// Performs one entry with two values and checks both the stored rules and the number of change
// notifications, so a post for each rule would be noticed.
TEST_P(ExcludeTest, StoresRowsThenPostsOnce) {
    int posts = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QString(kIndexSettingsChangedNotification), nullptr, nullptr,
        [&](const platform::Notification&) { ++posts; });
    QBItemActionsHandler handler(services);
    const QString home = realHomeDirectory();
    ActionMenuEntry entry;
    entry.action = GetParam().action;
    // The entry carries paths and extensions together, and the action decides which of them are
    // stored. A path below the home folder is expected in its ~ form, while /srv/x.txt stays
    // absolute.
    entry.representedPaths = {home + QStringLiteral("/Documents/report.pdf"), QStringLiteral("/srv/x.txt")};
    entry.context = QStringList{QStringLiteral("pdf"), QStringLiteral("txt")};
    QStringList expected =
        GetParam().type == IndexSettingsTypeExcludedPath
            ? QStringList{QStringLiteral("~/Documents/report.pdf"), QStringLiteral("/srv/x.txt")}
            : QStringList{QStringLiteral("pdf"), QStringLiteral("txt")};
    handler.perform(entry);
    ASSERT_TRUE(test::waitUntil([&] { return posts > 0; }));
    QStringList stored;
    // Rules are filtered by type and then only searched for the expected values, so other rules
    // already in the settings do not disturb the test.
    for (const QVariant& rule : model->indexSettingsAsDictionaries()) {
        const auto map = rule.toMap();
        if (map.value(QStringLiteral("type")).toInt() == GetParam().type) {
            stored << map.value(QStringLiteral("value")).toString();
        }
    }
    for (const QString& value : expected) {
        EXPECT_TRUE(stored.contains(value)) << value.toStdString();
    }
    // The wait above ended at the first notification. Draining gives a second one the chance to
    // arrive before exactly one is claimed.
    drain();
    EXPECT_EQ(posts, 1);
}

INSTANTIATE_TEST_SUITE_P(Exclude, ExcludeTest,
                         ::testing::Values(ExcludeCase{"Files", ItemAction::ExcludeFiles,
                                                       IndexSettingsTypeExcludedPath},
                                           ExcludeCase{"Extensions", ItemAction::ExcludeExtensions,
                                                       IndexSettingsTypeExcludedExtension}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemActionsTest, ATrashedFileLeavesTheListWithOneSound) {
    // Makes the folder of the test files the person's home, so the file counts as lying inside it
    // and no question is due.
    const ScopedRealHome home(files.path());
    const QString path = writeFile(QStringLiteral("doomed.txt"));
    auto* item = fileItem(path);
    ASSERT_NE(item, nullptr);
    // Makes sure that the item is stored under the same path that is handed to the handler, since
    // the item has to be found by it.
    ASSERT_EQ(item->fullpath(), path);
    model->saveContextToPersistentStore(ui, {});
    QBItemActionsHandler handler(services);
    bool done = false;
    handler.moveFilesToTrash({path}, {}, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    const QString trash = platform::Paths::dataHome() + QStringLiteral("/Trash");
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/doomed.txt")));
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/doomed.txt.trashinfo")));
    EXPECT_TRUE(item->isDeleted());
    EXPECT_EQ(sounds, 1);
    EXPECT_TRUE(presenter->presented.empty());
    EXPECT_TRUE(presenter->alerts.isEmpty()) << "a file in the home folder goes without a question";
    // The data folder is shared with other tests. A leftover would occupy this name in the Trash,
    // and a later file of the same name would have to be stored under another one.
    QFile::remove(trash + QStringLiteral("/files/doomed.txt"));
    QFile::remove(trash + QStringLiteral("/info/doomed.txt.trashinfo"));
}

TEST_F(ItemActionsTest, AFileThatCannotReachTheTrashStays) {
    const ScopedRealHome home(files.path());
    test::LogCapture log;
    const QString trash = platform::Paths::dataHome() + QStringLiteral("/Trash");
    // Whatever Trash folder earlier tests created has to go first, or no plain file could be
    // opened at that path.
    QDir(trash).removeRecursively();
    {
        QFile blocker(trash);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the Trash folder should be
    }
    const QString path = writeFile(QStringLiteral("kept.txt"));
    auto* item = fileItem(path);
    ASSERT_NE(item, nullptr);
    QBItemActionsHandler handler(services);
    bool done = false;
    handler.moveFilesToTrash({path}, {}, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // Removed before the results are checked, so a failed assertion further down does not leave
    // the Trash blocked for other tests.
    QFile::remove(trash);
    EXPECT_TRUE(QFile::exists(path));
    // After a failed move the item must stay in the list with its file. The completion callback
    // still has to run, since the wait above depends on it.
    EXPECT_FALSE(item->isDeleted());
    EXPECT_EQ(sounds, 0);
    ASSERT_EQ(presenter->presented.size(), 1u);
    EXPECT_TRUE(presenter->presented.front().message.contains(QStringLiteral("kept.txt")));
    EXPECT_EQ(log.countContaining(QStringLiteral("trashFailed")), 1);
}

// A path outside the person's home (a system folder the list shows; any file when running as root)
// goes to the Trash only when the person answers the question with Move to Trash.
TEST_F(ItemActionsTest, AFileOutsideTheHomeIsTrashedOnlyAfterAQuestion) {
    QTemporaryDir elsewhere;
    // The home is a different temporary folder, so a file written by writeFile() now lies outside
    // it.
    const ScopedRealHome home(elsewhere.path());
    const QString path = writeFile(QStringLiteral("system.conf"));
    auto* item = fileItem(path);
    ASSERT_NE(item, nullptr);
    model->saveContextToPersistentStore(ui, {});
    QBItemActionsHandler handler(services);

    // First the question is declined. File, item and sound counter must be untouched, yet the
    // handler still reports that it is done.
    presenter->choosesFirstButton = false;
    bool done = false;
    handler.moveFilesToTrash({path}, {}, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_TRUE(presenter->alerts.front().contains(path)) << presenter->alerts.front().toStdString();
    EXPECT_TRUE(presenter->alerts.front().contains(QStringLiteral("outside your home folder")));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(item->isDeleted());
    EXPECT_EQ(sounds, 0);

    presenter->choosesFirstButton = true;
    done = false;
    handler.moveFilesToTrash({path}, {}, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // Two alerts in total: the earlier refusal is not remembered, and the second attempt asks
    // again before it moves the file.
    EXPECT_EQ(presenter->alerts.size(), 2);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(item->isDeleted());
    EXPECT_EQ(sounds, 1);
    const QString trash = platform::Paths::dataHome() + QStringLiteral("/Trash");
    QFile::remove(trash + QStringLiteral("/files/system.conf"));
    QFile::remove(trash + QStringLiteral("/info/system.conf.trashinfo"));
}

// The question as the program shows it: only a click on Move to Trash trashes the file. Return (a key
// pressed out of habit) and Escape both keep it where it is.
struct TrashAnswerCase {
    const char* name;
    // Qt::Key_Return or Qt::Key_Escape pressed on the box; 0: the Move to Trash button clicked.
    int key;
    bool trashed;
};

class TrashQuestionAnswers : public ItemActionsTest, public ::testing::WithParamInterface<TrashAnswerCase> {};

TEST_P(TrashQuestionAnswers, OnlyMoveToTrashTrashesAFileOutsideTheHome) {
    const TrashAnswerCase& c = GetParam();
    QTemporaryDir elsewhere;
    const ScopedRealHome home(elsewhere.path());
    const QString path = writeFile(QStringLiteral("answered.conf"));
    auto* item = fileItem(path);
    ASSERT_NE(item, nullptr);
    model->saveContextToPersistentStore(ui, {});
    // Replaces the scripted presenter before the handler is built, so a real message box appears
    // and its own key handling is what gets tested.
    services.errorPresenter = std::make_shared<MessageBoxPresenter>();
    QBItemActionsHandler handler(services);

    QString defaultButton;
    QTimer answer;
    answer.setInterval(10);
    // The box is answered from the event loop, because the test function cannot act while it
    // waits. Each tick looks for a visible message box and does nothing if there is none yet.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) {
                continue;
            }
            // Stopped before the answer is given, so a further tick cannot answer a second time
            // while the click is being handled.
            answer.stop();
            // Read while the box is still open; once it has been answered it may no longer exist.
            // A box without a default button gives an empty text, which fails the comparison with
            // Cancel.
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (c.key != 0) {
                // The key goes to the box, not to a chosen button, so Return takes effect through
                // whichever button the box treats as its default.
                QTest::keyClick(box, Qt::Key(c.key));
                return;
            }
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Move to Trash")) {
                    button->click();
                }
            }
            return;
        }
    });
    // Has to run before the handler is called, as the box may already be waiting for its answer
    // inside that call.
    answer.start();
    bool done = false;
    handler.moveFilesToTrash({path}, {}, [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // This is why Return keeps the file: the default button is the harmless one, not Move to
    // Trash.
    EXPECT_EQ(defaultButton, QStringLiteral("Cancel"));
    EXPECT_EQ(QFile::exists(path), !c.trashed);
    EXPECT_EQ(item->isDeleted(), c.trashed);
    const QString trash = platform::Paths::dataHome() + QStringLiteral("/Trash");
    // When the file was kept there is nothing by this name in the Trash, and these calls simply
    // fail without effect.
    QFile::remove(trash + QStringLiteral("/files/answered.conf"));
    QFile::remove(trash + QStringLiteral("/info/answered.conf.trashinfo"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrashQuestionAnswers,
                         ::testing::Values(TrashAnswerCase{"Return", Qt::Key_Return, false},
                                           TrashAnswerCase{"Escape", Qt::Key_Escape, false},
                                           TrashAnswerCase{"MoveToTrash", 0, true}),
                         test::CaseNameOf());

}  // namespace
