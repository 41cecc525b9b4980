/*
 * Checks the action menu built for a selection of items: its entries and their order, titles,
 * represented paths and submenus. The fixture turns short specs into items of an in-memory model
 * and hands them to the builder with stubbed services, so the results don't depend on the
 * applications installed on the machine. A test that needs other answers has to change the fixture
 * before the menu is built. Further tables call the gathering of Open With applications and the
 * shortcut mapping directly, and one test renders a menu and waits for its submenu to fill.
 */
#include "../model/DataModelTestSupport.h"
#include "CaseNames.h"
#include "TempHome.h"
#include "items/QBActionMenuBuilder.h"
#include "items/ui/ActionMenuRenderer.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/store/ManagedObjectContext.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// One item to select. The tables fill it by position, so the order of the fields matters: {name,
// true} is a flagged item and {name, false, true} a favorite that is not flagged.
struct Spec {
    QString name;  // file name under the temporary folder, or a web address with "url:"
    bool flagged = false;
    bool favorite = false;
    QString source{};  // source application of a web page
};

class ActionMenuFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        QDir().mkpath(home.filePath(QStringLiteral("docs")));
        // Captures the fixture and not the value, so a test can set previewVisible after SetUp and
        // the builder still sees it.
        services.isPreviewPanelVisible = [this] { return previewVisible; };
        services.defaultApplicationForPath = [](const QString&) { return std::optional<QString>(); };
        services.applicationsForPath = [](const QString&) { return std::optional<QStringList>(); };
        services.applicationName = [](const QString& id) { return id; };
        services.applicationIcon = [](const QString&) { return platform::AppRegistry::IconSource(); };
        services.installedBrowsers = [this] { return browsers; };
        services.defaultBrowserBundleIdentifier = [] { return std::optional<QString>(); };
        services.bundleIdentifierFor = [](const QString&) { return std::optional<QString>(); };
        services.folderIcon = [](const QString&) { return QIcon(); };
    }

    // Creates the item a spec describes: a web page from the text after the four characters of
    // "url:", otherwise an empty file on disk and an item for it. The checks are EXPECT_ ones
    // because gtest's ASSERT_ macros return without a value and do not compile in a function that
    // returns one.
    FileItem* make(const Spec& spec) {
        FileItem* item = nullptr;
        if (spec.name.startsWith(QLatin1String("url:"))) {
            item = FileItem::fileItemWithURLString(spec.name.mid(4), QStringLiteral("Page"), ui.get());
            item->setSourceApplicationName(spec.source);
        } else {
            const QString path = home.filePath(QStringLiteral("docs/") + spec.name);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            item = FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
        }
        EXPECT_NE(item, nullptr);
        item->setFlaggedValue(spec.flagged);
        item->setIsFavoriteValue(spec.favorite);
        return item;
    }

    // Items are created in the order of the specs, which becomes the order of the selection. The
    // builder gets the services as they stand at this call, so a test has to replace any of them
    // beforehand.
    std::shared_ptr<ActionMenu> menuFor(const std::vector<Spec>& specs) {
        std::vector<FileItem*> items;
        for (const auto& spec : specs) {
            items.push_back(make(spec));
        }
        return QBActionMenuBuilder::menuForFileItems(items, services);
    }

    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    QBActionMenuBuilder::Services services;
    bool previewVisible = false;
    QVariantList browsers;
};

struct LayoutCase {
    // Becomes the last part of the test's name, where gtest takes letters, digits and underscores
    // and refuses duplicates.
    const char* name;
    std::vector<Spec> items;
    bool previewVisible;
    QStringList outline;
};
class ActionMenuLayoutTest : public ActionMenuFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ActionMenuLayoutTest, Outline) {
    const auto& c = GetParam();
    previewVisible = c.previewVisible;
    const auto menu = menuFor(c.items);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->outline(), c.outline);
}

const QString S = QStringLiteral("-");
QStringList L(std::initializer_list<const char*> keys) {
    QStringList out;
    for (const char* key : keys) {
        out << QString::fromUtf8(key);
    }
    return out;
}

// The three separators in a row of OneWebPage are expected: groups that stay empty for a page keep
// theirs, and the outline does not merge them. TwoFlaggedOneNot is a mixed selection, so both
// REMOVE FLAG and SET FLAG appear, while no item is a favorite and just the adding entry shows. In
// the last case an open preview drops QUICKLOOK, and counts are taken per entry: two items give
// REMOVE %lu FILES, but the single file among them gives the singular MOVE TO TRASH and EXCLUDE
// %@.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ActionMenuLayoutTest,
    ::testing::Values(
        LayoutCase{"OneFile",
                   {{QStringLiteral("report.pdf")}},
                   false,
                   L({"SHOW IN FINDER", "RENAME", "COPY PATH TO CLIPBOARD", "QUICKLOOK", "OPEN WITH", "-",
                      "EXCLUDE %@", "EXCLUDE EXTENSION '%@'", "EXCLUDE FOLDER", "-", "REMOVE %@",
                      "REMOVE ALL FILES IN", "-", "MOVE TO TRASH", "-", "ADD TO FAVORITES"})},
        LayoutCase{"OneWebPage",
                   {{QStringLiteral("url:https://example.org/a/b/page.html")}},
                   false,
                   L({"OPEN URL", "RENAME", "COPY URL", "QUICKLOOK", "OPEN IN...", "-", "REMOVE %@",
                      "REMOVE ALL URLS FROM", "-", "-", "-", "ADD TO FAVORITES"})},
        LayoutCase{
            "TwoFlaggedOneNot",
            {{QStringLiteral("a.txt"), true}, {QStringLiteral("b.txt"), true}, {QStringLiteral("c.txt")}},
            false,
            L({"SHOW IN FINDER", "COPY PATHS TO CLIPBOARD", "QUICKLOOK", "OPEN WITH", "-",
               "EXCLUDE %lu FILES", "EXCLUDE EXTENSION '%@'", "-", "REMOVE %lu FILES", "-",
               "MOVE %lu FILES TO TRASH", "-", "REMOVE FLAG", "SET FLAG", "-", "ADD TO FAVORITES"})},
        LayoutCase{"FilesAndPagesWhilePreviewIsOpen",
                   {{QStringLiteral("a.txt"), false, true}, {QStringLiteral("url:https://example.org/")}},
                   true,
                   L({"SHOW IN FINDER", "COPY URL", "COPY PATH TO CLIPBOARD", "OPEN WITH", "OPEN IN...", "-",
                      "EXCLUDE %@", "EXCLUDE EXTENSION '%@'", "EXCLUDE FOLDER", "-", "REMOVE %lu FILES", "-",
                      "MOVE TO TRASH", "-", "SET FLAG", "-", "REMOVE FROM FAVORITES", "ADD TO FAVORITES"})}),
    [](const auto& info) { return std::string(info.param.name); });

struct TitleCase {
    const char* name;
    std::vector<Spec> items;
    const char* key;
    QString title;
};
class ActionMenuTitleTest : public ActionMenuFixture, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(ActionMenuTitleTest, FormattedTitle) {
    const auto& c = GetParam();
    const auto menu = menuFor(c.items);
    ASSERT_NE(menu, nullptr);
    const auto* entry = menu->entryWithKey(QString::fromLatin1(c.key));
    ASSERT_NE(entry, nullptr) << menu->outline().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(entry->title, c.title);
}

// a.TXT and b.txt count as one extension, written in lower case, and the file without an extension
// adds none, so the singular key is chosen. The joined list is limited in length:
// "alpha,bravo,charlie" has 19 characters and stays whole, while adding ",delta" makes 25 and the
// text is cut to its first 18 characters plus the ellipsis, 19 again. The number before the
// bracket still counts all four.
INSTANTIATE_TEST_SUITE_P(
    Titles, ActionMenuTitleTest,
    ::testing::Values(
        TitleCase{"MixedCaseExtensionsMakeOne",
                  {{QStringLiteral("a.TXT")}, {QStringLiteral("b.txt")}, {QStringLiteral("c")}},
                  "EXCLUDE EXTENSION '%@'",
                  QStringLiteral("Exclude Extension “txt”")},
        TitleCase{"FourExtensionsAreCut",
                  {{QStringLiteral("1.alpha")},
                   {QStringLiteral("2.bravo")},
                   {QStringLiteral("3.charlie")},
                   {QStringLiteral("4.delta")}},
                  "EXCLUDE %lu EXTENSIONS (%@)",
                  QStringLiteral("Exclude 4 Extensions (alpha,bravo,charli…)")},
        TitleCase{"ThreeExtensionsFitWhole",
                  {{QStringLiteral("1.alpha")}, {QStringLiteral("2.bravo")}, {QStringLiteral("3.charlie")}},
                  "EXCLUDE %lu EXTENSIONS (%@)",
                  QStringLiteral("Exclude 3 Extensions (alpha,bravo,charlie)")},
        TitleCase{"ThreeFilesToTrash",
                  {{QStringLiteral("a.txt")}, {QStringLiteral("b.txt")}, {QStringLiteral("c.txt")}},
                  "MOVE %lu FILES TO TRASH",
                  QStringLiteral("Move 3 Files to Trash")}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty selection gives a null pointer and not an empty menu, so a caller has to test for it
// before use.
TEST_F(ActionMenuFixture, NoItemsNoMenu) {
    EXPECT_EQ(QBActionMenuBuilder::menuForFileItems({}, services), nullptr);
}

TEST_F(ActionMenuFixture, RemoveRepresentsEveryItemAndTrashOnlyTheFiles) {
    const auto menu = menuFor({{QStringLiteral("a.txt")}, {QStringLiteral("url:https://example.org/x")}});
    // Two items are removed, so the key is the plural one, although one of them is a page; just
    // one file can be trashed, so that key is singular.
    const auto* remove = menu->entryWithKey(QStringLiteral("REMOVE %lu FILES"));
    const auto* trash = menu->entryWithKey(QStringLiteral("MOVE TO TRASH"));
    ASSERT_TRUE(remove && trash);
    EXPECT_EQ(remove->representedPaths.size(), 2);
    EXPECT_EQ(trash->representedPaths, QStringList{home.filePath(QStringLiteral("docs/a.txt"))});
}

TEST_F(ActionMenuFixture, SiteEntriesAreCutFromTheStoredText) {
    // The host is in capitals because QUrl turns it to lower case: a prefix put together from a
    // parsed address would no longer match the beginning of the stored text.
    const auto menu = menuFor({{QStringLiteral("url:https://EXAMPLE.org/a/b/page.html?q=1#top")}});
    const auto* site = menu->entryWithKey(QStringLiteral("REMOVE ALL URLS FROM"));
    ASSERT_TRUE(site && site->submenu);
    QStringList prefixes;
    QStringList titles;
    for (const auto& entry : site->submenu->entries) {
        prefixes << *entry.contextText();
        titles << entry.title;
    }
    // From the deepest folder up to the site itself, with the page name, query and fragment cut
    // off. Each prefix keeps its final slash, so /a/ cannot also match a sibling such as /ab/.
    EXPECT_EQ(prefixes, (QStringList{QStringLiteral("https://EXAMPLE.org/a/b/"),
                                     QStringLiteral("https://EXAMPLE.org/a/"),
                                     QStringLiteral("https://EXAMPLE.org/")}));
    EXPECT_EQ(titles.last(), QStringLiteral("example.org"));
}

TEST_F(ActionMenuFixture, FolderSubmenuListsEveryEnclosingFolderUpToTheRoot) {
    const auto menu = menuFor({{QStringLiteral("report.pdf")}});
    const auto* folders = menu->entryWithKey(QStringLiteral("EXCLUDE FOLDER"));
    ASSERT_TRUE(folders && folders->submenu);
    const QString docs = home.filePath(QStringLiteral("docs"));
    EXPECT_EQ(*folders->submenu->entries.front().contextText(), docs);
    EXPECT_EQ(folders->submenu->entries.front().title, QStringLiteral("docs"));
    // One entry per slash: an absolute path like /tmp/x/docs has three, for /tmp/x/docs, /tmp/x
    // and /tmp. That leaves no entry for "/" itself.
    EXPECT_EQ(static_cast<int>(folders->submenu->entries.size()), docs.count(QLatin1Char('/')));
}

struct BrowserCase {
    const char* name;
    QVariantList browsers;
    std::optional<QString> defaultBrowser;
    QString source;
    QStringList outline;
};
class OpenInTest : public ActionMenuFixture, public ::testing::WithParamInterface<BrowserCase> {};

QVariantMap browser(const char* id, const char* name) {
    return {{QStringLiteral("bundleIdentifier"), QString::fromLatin1(id)},
            {QStringLiteral("displayName"), QString::fromLatin1(name)}};
}

TEST_P(OpenInTest, PreferredBrowserFirst) {
    const auto& c = GetParam();
    browsers = c.browsers;
    services.defaultBrowserBundleIdentifier = [&] { return c.defaultBrowser; };
    // Just "Surfer" resolves to an identifier. A page without a source finds none here and falls
    // back to the default browser.
    services.bundleIdentifierFor = [](const QString& name) {
        return name == QLatin1String("Surfer") ? std::optional<QString>(QStringLiteral("surfer"))
                                               : std::optional<QString>();
    };
    const auto menu = menuFor({{QStringLiteral("url:https://example.org/"), false, false, c.source}});
    const auto* openIn = menu->entryWithKey(QStringLiteral("OPEN IN..."));
    ASSERT_TRUE(openIn && openIn->submenu);
    EXPECT_EQ(openIn->submenu->outline(), c.outline);
}

// The browser the page came from wins over the default one: with source Surfer and default zeta,
// Surfer heads the list. The rest follows a separator, sorted without regard to case; by character
// code "Zeta" would come before "alpha", as capitals have lower codes. With no browser installed
// the submenu holds one entry that says so and is not left empty.
INSTANTIATE_TEST_SUITE_P(
    OpenIn, OpenInTest,
    ::testing::Values(BrowserCase{"NoBrowsers", {}, std::nullopt, QString(), L({"NO BROWSERS FOUND"})},
                      BrowserCase{
                          "SourceBrowserFirst",
                          {browser("zeta", "Zeta"), browser("surfer", "Surfer"), browser("alpha", "alpha")},
                          QStringLiteral("zeta"),
                          QStringLiteral("Surfer"),
                          L({"Surfer", "-", "alpha", "Zeta"})},
                      BrowserCase{"DefaultBrowserFirst",
                                  {browser("surfer", "Surfer"), browser("zeta", "Zeta")},
                                  QStringLiteral("zeta"),
                                  QString(),
                                  L({"Zeta", "-", "Surfer"})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Open With ----

struct OpenWithCase {
    const char* name;
    std::map<QString, QString> defaults;      // file → default application
    std::map<QString, QStringList> handlers;  // file → applications
    QStringList files;
    QStringList outline;
};
class OpenWithGatherTest : public ::testing::TestWithParam<OpenWithCase> {};

TEST_P(OpenWithGatherTest, Gathers) {
    const auto& c = GetParam();
    QBActionMenuBuilder::Services services;
    services.defaultApplicationForPath = [&](const QString& path) -> std::optional<QString> {
        auto it = c.defaults.find(path);
        return it == c.defaults.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    services.applicationsForPath = [&](const QString& path) -> std::optional<QStringList> {
        auto it = c.handlers.find(path);
        return it == c.handlers.end() ? std::nullopt : std::optional<QStringList>(it->second);
    };
    services.applicationName = [](const QString& id) { return id; };
    const auto result = QBActionMenuBuilder::gatherOpenWith(c.files, services);
    QStringList outline;
    if (result.defaultApplication) {
        outline << *result.defaultApplication << QStringLiteral("-");
    }
    outline << result.others;
    // A default without others would leave a separator at the end. The empty test comes first
    // because last() may not be called on an empty list, which is what NothingInCommonIsEmpty
    // produces.
    if (!outline.isEmpty() && outline.last() == QLatin1String("-")) {
        outline.removeLast();
    }
    EXPECT_EQ(outline, c.outline);
}

const QString A = QStringLiteral("/a.txt");
const QString B = QStringLiteral("/b.txt");
// The list is what the files have in common: {editor} and {viewer} share nothing, so it is empty.
// A default heads the list when the files don't disagree about it, and is then taken out of the
// others; with editor for one file and viewer for the other there is no head and both stay in the
// rest. A file for which no handlers are known is passed over instead of emptying the list, so
// /a.txt alone decides the last case.
INSTANTIATE_TEST_SUITE_P(
    OpenWith, OpenWithGatherTest,
    ::testing::Values(
        OpenWithCase{"DefaultThenTheRestByName",
                     {{A, QStringLiteral("editor")}},
                     {{A, {QStringLiteral("zed"), QStringLiteral("editor"), QStringLiteral("Atom")}}},
                     {A},
                     L({"editor", "-", "Atom", "zed"})},
        OpenWithCase{"DifferentDefaultsGiveNoHead",
                     {{A, QStringLiteral("editor")}, {B, QStringLiteral("viewer")}},
                     {{A, {QStringLiteral("editor"), QStringLiteral("viewer")}},
                      {B, {QStringLiteral("editor"), QStringLiteral("viewer")}}},
                     {A, B},
                     L({"editor", "viewer"})},
        OpenWithCase{"NothingInCommonIsEmpty",
                     {},
                     {{A, {QStringLiteral("editor")}}, {B, {QStringLiteral("viewer")}}},
                     {A, B},
                     {}},
        OpenWithCase{"ASecondFileWithoutHandlersKeepsTheList",
                     {{A, QStringLiteral("editor")}},
                     {{A, {QStringLiteral("editor"), QStringLiteral("viewer")}}},
                     {A, B},
                     L({"editor", "-", "viewer"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionMenuFixture, GatheringInfoIsReplacedInAMenuThatIsShowing) {
    services.defaultApplicationForPath = [](const QString&) {
        return std::optional<QString>(QStringLiteral("editor"));
    };
    services.applicationsForPath = [](const QString&) {
        return std::optional<QStringList>(QStringList{QStringLiteral("editor"), QStringLiteral("viewer")});
    };
    const auto menu = menuFor({{QStringLiteral("a.txt")}});
    // Without a parent the QMenu belongs to the test, which deletes it at the end.
    QMenu* qmenu = ActionMenuRenderer::render(menu, nullptr);
    QMenu* openWith = nullptr;
    for (QAction* action : qmenu->actions()) {
        if (action->menu() && action->text() == QStringLiteral("Open With")) {
            openWith = action->menu();
        }
    }
    ASSERT_NE(openWith, nullptr);
    // popup() returns at once, unlike exec(), so the test can go on while both menus are showing.
    qmenu->popup(QPoint(10, 10));
    openWith->popup(QPoint(40, 40));
    // The applications arrive after the menu is built, so the loop has to run until the
    // placeholder gives way. Testing for an empty list first keeps front() from being called on
    // one.
    ASSERT_TRUE(test::waitUntil([&] {
        return !openWith->actions().isEmpty() &&
               openWith->actions().front()->text() == QStringLiteral("editor");
    }));
    QStringList texts;
    for (QAction* action : openWith->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(texts, L({"editor", "-", "viewer"}));
    delete qmenu;
}

struct ShortcutCase {
    const char* name;
    const char* key;
    unsigned modifiers;
    QList<QKeySequence> expected;
};
class ShortcutTest : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(ShortcutTest, MapsToThisDesktopsKeys) {
    ActionMenuEntry entry;
    entry.keyEquivalent = QString::fromLatin1(GetParam().key);
    entry.modifiers = GetParam().modifiers;
    EXPECT_EQ(ActionMenuRenderer::shortcutsFor(entry), GetParam().expected);
}

// Command becomes Ctrl and Option becomes Alt. Qt has separate codes for Return and for the Enter
// key of the number pad, so a Return equivalent needs two sequences, the second with the keypad
// modifier. A plain Backspace likewise also answers to Delete.
INSTANTIATE_TEST_SUITE_P(
    Keys, ShortcutTest,
    ::testing::Values(ShortcutCase{"CommandReturn",
                                   "\n",
                                   CommandModifier,
                                   {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                    QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier,
                                                                 Qt::Key_Enter))}},
                      ShortcutCase{"PlainBackspace",
                                   "\b",
                                   NoModifier,
                                   {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)}},
                      ShortcutCase{"CommandOptionF",
                                   "f",
                                   CommandModifier | OptionModifier,
                                   {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
