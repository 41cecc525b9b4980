/*
 * Checks how the symbol picker's model collects, sorts and filters icon names. The scanning tests
 * write small icon themes into a temporary directory and compare the names found with the files
 * written there. The filtering tests swap the loader for one that returns a fixed list; this has
 * to happen before a model is constructed, because the load starts from the loader in place then
 * and ends later. The loader is shared by the whole process, so tests that replace it also put it
 * back.
 */
#include "CaseNames.h"
#include "EmojiFixtures.h"
#include "WaitFor.h"

#include "filters/QBSFSymbolPickerModel.h"
#include "kit/ImageOperations.h"
#include "model/QBFilterIconRenderer.h"

#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace quenbrook {
namespace {

using test::writeFile;

// Every fixture icon has this content, even the one named .png: the scan is expected to list that
// one too, so a name counts whether or not the image would decode.
const QByteArray kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#2e3436"/></svg>)";

// Two fixture themes: a child inheriting a parent, names in two sizes, names that are not symbolic.
class SymbolThemeFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The theme spreads its folders over Directories and ScaledDirectories, and only one of
        // them has a section of its own. Names from all three are expected.
        writeFile(path("Child/index.theme"),
                  "[Icon Theme]\nName=Child\nInherits=Parent\n"
                  "Directories=16x16/actions,scalable/actions\n"
                  "ScaledDirectories=16x16@2/actions\n\n[16x16/actions]\nSize=16\n");
        writeFile(path("Child/16x16/actions/a-10-symbolic.svg"), kSvg);
        // The same name in a second size, which must not give a second entry.
        writeFile(path("Child/scalable/actions/a-10-symbolic.svg"), kSvg);
        writeFile(path("Child/16x16/actions/a-2-symbolic.svg"), kSvg);
        // Lacks the -symbolic ending, so it must stay out of the list, as must status-normal in
        // the parent.
        writeFile(path("Child/16x16/actions/plain-icon.svg"), kSvg);
        writeFile(path("Child/16x16@2/actions/B-scaled-symbolic.png"), kSvg);
        // Exists on disk, but index.theme names no such folder, so the scan must not find it.
        writeFile(path("Child/unlisted/hidden-symbolic.svg"), kSvg);
        writeFile(path("Parent/index.theme"), "[Icon Theme]\nName=Parent\nDirectories=symbolic/status\n");
        writeFile(path("Parent/symbolic/status/item-10-symbolic.svg"), kSvg);
        writeFile(path("Parent/symbolic/status/Item-2-symbolic.svg"), kSvg);
        // Also present in the child theme, to show that a name met again through inheritance is
        // listed once.
        writeFile(path("Parent/symbolic/status/a-2-symbolic.svg"), kSvg);
        writeFile(path("Parent/symbolic/status/status-normal.svg"), kSvg);
    }
    QString path(const char* relative) const { return dir_.filePath(QString::fromLatin1(relative)); }

    QTemporaryDir dir_;
};

TEST_F(SymbolThemeFixture, ListsEverySymbolicNameOfTheThemeAndItsParentsOnce) {
    // Seven listed files end in -symbolic, but a-10 and a-2 occur twice each, which leaves five
    // names. Child and parent names are sorted as one list: a-2 comes before a-10 by number, and
    // B-scaled falls between a and i because case is ignored.
    EXPECT_EQ(QBSFSymbolPickerModel::scanSymbolNames({dir_.path()}, QStringLiteral("Child")),
              (QStringList{QStringLiteral("a-2-symbolic"), QStringLiteral("a-10-symbolic"),
                           QStringLiteral("B-scaled-symbolic"), QStringLiteral("Item-2-symbolic"),
                           QStringLiteral("item-10-symbolic")}));
}

TEST_F(SymbolThemeFixture, NothingReadableGivesAnEmptyList) {
    EXPECT_TRUE(QBSFSymbolPickerModel::scanSymbolNames({path("missing")}, QStringLiteral("Child")).isEmpty());
    // A theme name that steps out of the search directory gives nothing, although a theme called
    // Child does exist inside it.
    EXPECT_TRUE(QBSFSymbolPickerModel::scanSymbolNames({dir_.path()}, QStringLiteral("../Child")).isEmpty());
}

TEST_F(SymbolThemeFixture, AThemeInheritingOnlyHicolorStillListsAndDrawsAdwaitaSymbols) {
    writeFile(path("Lonely/index.theme"),
              "[Icon Theme]\nName=Lonely\nInherits=hicolor\nDirectories=16x16/apps\n");
    writeFile(path("Lonely/16x16/apps/lonely-symbolic.svg"), kSvg);
    // Runs before the search paths are read, so that any change it makes to them is part of the
    // list below.
    QBFilterIconRenderer::prepareIconTheme();
    const QStringList paths = QStringList{dir_.path()} + QIcon::themeSearchPaths();
    const QStringList names = QBSFSymbolPickerModel::scanSymbolNames(paths, QStringLiteral("Lonely"));
    EXPECT_TRUE(names.contains(QStringLiteral("lonely-symbolic")));
    // Stops the test here if the name is absent, since the drawing below needs it.
    ASSERT_TRUE(names.contains(QStringLiteral("edit-find-symbolic")));

    // QIcon keeps the theme name and search paths for the whole process. Both are saved, and put
    // back after the pixmap is drawn but before the result is checked, so a failed check can't
    // leave the Lonely theme set for later tests.
    const QString savedTheme = QIcon::themeName();
    const QStringList savedPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Lonely"));
    QIcon icon = QIcon::fromTheme(QStringLiteral("edit-find-symbolic"));
    icon.setIsMask(true);
    const QImage image = tintedIconPixmap(icon, QSize(22, 22), 1.0, Qt::red).toImage();
    QIcon::setThemeName(savedTheme);
    QIcon::setThemeSearchPaths(savedPaths);
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Counts clearly red, mostly opaque pixels, which leaves out the faint ones at the
            // edges. An icon that was not found gives an empty image, so the count stays 0 and the
            // check below fails.
            red += pixel.alpha() > 128 && pixel.red() > 200 && pixel.green() < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 10);
}

struct SortCase {
    const char* name;
    QStringList input;
    QStringList sorted;
};

class SymbolSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SymbolSortTest, SortsLikeAFileManager) {
    // A copy, because the parameter is const and sortSymbolNames() sorts in place.
    QStringList names = GetParam().input;
    QBSFSymbolPickerModel::sortSymbolNames(names);
    EXPECT_EQ(names, GetParam().sorted);
}

// Comparing character by character would put a-10 before a-2, since 1 sorts before 2; the expected
// order compares the whole numbers, 2 and 10. The lambda turns each spaced description into a name
// that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Names, SymbolSortTest,
    ::testing::Values(SortCase{"digits by value", {"a-10", "a-2", "a-1"}, {"a-1", "a-2", "a-10"}},
                      SortCase{"case ignored with digits", {"item-10", "Item-2"}, {"Item-2", "item-10"}},
                      SortCase{"case ignored", {"beta", "Alpha", "alpha-x"}, {"Alpha", "alpha-x", "beta"}}),
    [](const auto& info) { return test::caseName(info.param.name); });

struct FilterCase {
    const char* name;
    QString searchText;
    QStringList shown;
};

// Already in sorted order, and the expected results keep that order.
const QStringList kNames = {QStringLiteral("document-open-symbolic"), QStringLiteral("folder-open-symbolic"),
                            QStringLiteral("folder-symbolic"), QStringLiteral("mail-send-symbolic")};

class SymbolFilterTest : public ::testing::TestWithParam<FilterCase> {
  protected:
    // An empty function removes the fixed loader, so later tests in the process don't get this
    // list.
    void TearDown() override { QBSFSymbolPickerModel::setLoaderForTesting({}); }
};

TEST_P(SymbolFilterTest, ShowsNamesHoldingEveryToken) {
    QBSFSymbolPickerModel::setLoaderForTesting([] { return kNames; });
    QBSFSymbolPickerModel model;
    ASSERT_TRUE(test::waitUntil([&] { return !model.isLoading(); }));
    model.setSearchText(GetParam().searchText);
    EXPECT_EQ(model.symbols(), GetParam().shown);
    EXPECT_EQ(model.filteredSymbols(), GetParam().shown);
}

// A text is split at spaces and a name must hold every token, whatever the case or order. "
// FOLDER    Open " gives folder and open: folder-symbolic lacks the second, document-open-symbolic
// the first, so only folder-open-symbolic remains. Spaces alone give no token and so hide nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, SymbolFilterTest,
    ::testing::Values(
        FilterCase{"empty", QString(), kNames}, FilterCase{"only spaces", QStringLiteral("   "), kNames},
        FilterCase{"two tokens", QStringLiteral("folder open"), {QStringLiteral("folder-open-symbolic")}},
        FilterCase{"mixed case and several spaces",
                   QStringLiteral("  FOLDER    Open "),
                   {QStringLiteral("folder-open-symbolic")}},
        FilterCase{"tokens in either order",
                   QStringLiteral("open folder"),
                   {QStringLiteral("folder-open-symbolic")}},
        FilterCase{"one token matching many",
                   QStringLiteral("open"),
                   {QStringLiteral("document-open-symbolic"), QStringLiteral("folder-open-symbolic")}},
        FilterCase{"a token matching nothing", QStringLiteral("zzz"), {}}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST(SymbolPickerModel, TypingWhileTheLoadIsHeldFiltersWhenItEnds) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // The loader blocks until the promise is fulfilled further down, so it can't run inside the
    // constructor on this thread: the test would wait for itself.
    QBSFSymbolPickerModel::setLoaderForTesting([released] {
        released.wait();
        return kNames;
    });
    QBSFSymbolPickerModel model;
    // The model already has its loader, so removing it here doesn't affect the running load, which
    // still delivers kNames.
    QBSFSymbolPickerModel::setLoaderForTesting({});
    model.setSearchText(QStringLiteral("folder"));
    EXPECT_TRUE(model.isLoading());
    EXPECT_TRUE(model.symbols().isEmpty());
    release->set_value();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isLoading(); }));
    // The full list stays unfiltered, while symbols() applies the text that was set before there
    // was anything to filter.
    EXPECT_EQ(model.allSymbols(), kNames);
    EXPECT_EQ(model.symbols(),
              (QStringList{QStringLiteral("folder-open-symbolic"), QStringLiteral("folder-symbolic")}));
}

TEST(SymbolPickerModel, TheSystemThemeOffersAdwaitaSymbols) {
    const QStringList names = QBSFSymbolPickerModel::loadSymbolNames();
    EXPECT_TRUE(names.contains(QStringLiteral("folder-symbolic")));
    // This list doesn't come from the fixtures, so it is checked by one known name and a lower
    // bound instead of exact contents. Comparing its size with that of a set then shows that no
    // name repeats.
    EXPECT_GT(names.size(), 500);
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
}

}  // namespace
}  // namespace quenbrook
