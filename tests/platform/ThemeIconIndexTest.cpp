// The theme icons found in the index read ahead draw what Qt's own theme lookup draws: the same name
// (or shortening of it), the same picture at every size, the same sizes. The folders are the system's
// icon folders (their themes carry GTK caches) after a user-level folder without a cache, as a
// `make run` leaves one, holding pictures of its own and of names the system themes also have.
#include "platform/graphics/ThemeIconIndex.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <memory>

using namespace quenbrook;
using platform::ThemeIconIndex;

namespace {

struct NameCase {
    const char* name;
    const char* iconName;
};

// Names the program asks for, names of the user's folder, shortenings and names nowhere.
const NameCase kNames[] = {
    {"view-app-grid-symbolic", "any"},
    {"edit-find-symbolic", "any"},
    {"folder", "any"},
    {"folder-symbolic", "any"},
    {"text-x-generic", "any"},
    {"unknown", "any"},
    {"x-office-document", "any"},
    {"application-pdf", "any"},
    {"network-workgroup", "any"},
    {"emblem-symbolic-link", "any"},
    {"help-contents-symbolic", "any"},
    {"web-browser-symbolic", "any"},
    {"com.example.Fixture", "com.example.Fixture"},
    {"com.example.Fixture-beta", "com.example.Fixture"},
    {"applications-internet", "any"},
    {"openbox", "any"},
    {"no-such-icon-anywhere-at-all", ""},
};

// A picture of one colour with a mark, so two files of one size tell apart.
void writePicture(const QString& path, int size, QColor colour) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(0, 0, std::max(1, size / 4), std::max(1, size / 4), Qt::black);
    painter.end();
    ASSERT_TRUE(image.save(path));
}

void writeSvg(const QString& path, const char* colour) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect "
                          "width=\"16\" height=\"10\" fill=\"") +
               colour + "\"/></svg>\n");
}

class ThemeIconIndexAgrees : public ::testing::TestWithParam<NameCase> {
  public:
    static void SetUpTestSuite() {
        user = new QTemporaryDir;
        const QString hicolor = user->path() + QStringLiteral("/hicolor");
        for (const int size : {16, 24, 48, 256}) {
            writePicture(hicolor + QStringLiteral("/%1x%1/apps/com.example.Fixture.png").arg(size), size,
                         QColor(20, 120, 200));
        }
        writeSvg(hicolor + QStringLiteral("/scalable/apps/com.example.Fixture.svg"), "#1478c8");
        // Names the system themes have too: the user's folder comes first in the search.
        writePicture(hicolor + QStringLiteral("/48x48/places/folder.png"), 48, QColor(200, 40, 40));
        writePicture(hicolor + QStringLiteral("/22x22/apps/applications-internet.png"), 22,
                     QColor(40, 200, 40));
        writeSvg(hicolor + QStringLiteral("/scalable/mimetypes/text-x-generic.svg"), "#c8c814");
        savedPaths = QIcon::themeSearchPaths();
        savedTheme = QIcon::themeName();
        savedFallback = QIcon::fallbackThemeName();
    }
    static void TearDownTestSuite() {
        QIcon::setThemeSearchPaths(savedPaths);
        QIcon::setThemeName(savedTheme);
        QIcon::setFallbackThemeName(savedFallback);
        platform::ThemeIconIndex::setShared(nullptr);
        delete user;
        user = nullptr;
    }

    // Qt and the index configured alike, with `theme` as the theme.
    static std::shared_ptr<const ThemeIconIndex> configure(const QString& theme) {
        ThemeIconIndex::Configuration configuration;
        configuration.searchPaths = {user->path(), QStringLiteral("/usr/share/icons"),
                                     QStringLiteral(":/icons")};
        configuration.themeName = theme;
        configuration.fallbackThemeName = QStringLiteral("Adwaita");
        configuration.fallbackSearchPaths = QIcon::fallbackSearchPaths();
        QIcon::setThemeSearchPaths(configuration.searchPaths);
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(configuration.fallbackThemeName);
        return ThemeIconIndex::build(configuration);
    }

    static QTemporaryDir* user;
    static QStringList savedPaths;
    static QString savedTheme;
    static QString savedFallback;
};

QTemporaryDir* ThemeIconIndexAgrees::user = nullptr;
QStringList ThemeIconIndexAgrees::savedPaths;
QString ThemeIconIndexAgrees::savedTheme;
QString ThemeIconIndexAgrees::savedFallback;

TEST_P(ThemeIconIndexAgrees, SameNameSizesAndPicturesAsQtsOwnLookup) {
    const QString name = QString::fromLatin1(GetParam().name);
    for (const QString& theme : {QStringLiteral("hicolor"), QStringLiteral("Adwaita")}) {
        SCOPED_TRACE(theme.toStdString());
        const std::shared_ptr<const ThemeIconIndex> index = configure(theme);
        const QIcon qt = QIcon::fromTheme(name);
        const QIcon ours = ThemeIconIndex::icon(index->find(name));
        EXPECT_EQ(ours.isNull(), qt.isNull());
        EXPECT_EQ(ours.name(), qt.name());
        if (QLatin1String(GetParam().iconName) != QLatin1String("any")) {
            EXPECT_EQ(ours.name(), QString::fromLatin1(GetParam().iconName));
        }
        EXPECT_EQ(ours.availableSizes(), qt.availableSizes());
        for (const int size : {16, 22, 24, 32, 40, 48, 64, 96, 128}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(ours.actualSize(QSize(size, size)), qt.actualSize(QSize(size, size)));
            const QImage a = ours.pixmap(QSize(size, size), 1.0).toImage();
            const QImage b = qt.pixmap(QSize(size, size), 1.0).toImage();
            EXPECT_EQ(a.size(), b.size());
            EXPECT_TRUE(a == b);
            const QImage disabled = ours.pixmap(QSize(size, size), 1.0, QIcon::Disabled).toImage();
            EXPECT_TRUE(disabled == qt.pixmap(QSize(size, size), 1.0, QIcon::Disabled).toImage());
        }
        // Through the shared index, as the program asks.
        platform::ThemeIconIndex::setShared(index);
        EXPECT_EQ(platform::ThemeIcons::has(name), QIcon::hasThemeIcon(name));
        EXPECT_EQ(platform::ThemeIcons::icon(name).name(), qt.name());
        platform::ThemeIconIndex::setShared(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ThemeIconIndexAgrees, ::testing::ValuesIn(kNames), test::CaseNameOf());

}  // namespace

namespace {

// A lookup answers from what was read ahead: the folders gone since, it still finds the files the
// index holds, and reads none of them until a picture is drawn.
TEST(ThemeIconIndex, ALookupReadsNoFolderAfterTheIndexWasBuilt) {
    QTemporaryDir user;
    const QString file = user.path() + QStringLiteral("/hicolor/32x32/apps/com.example.Gone.png");
    writePicture(file, 32, QColor(10, 10, 10));
    ThemeIconIndex::Configuration configuration;
    configuration.searchPaths = {user.path(), QStringLiteral("/usr/share/icons")};
    configuration.themeName = QStringLiteral("hicolor");
    configuration.fallbackThemeName = QStringLiteral("Adwaita");
    const std::shared_ptr<const ThemeIconIndex> index = ThemeIconIndex::build(configuration);
    ASSERT_TRUE(QDir(user.path() + QStringLiteral("/hicolor")).removeRecursively());

    const ThemeIconIndex::Found found = index->find(QStringLiteral("com.example.Gone"));
    ASSERT_EQ(found.entries.size(), 1U);
    EXPECT_EQ(found.entries[0].file, file);
    EXPECT_EQ(found.iconName, QStringLiteral("com.example.Gone"));
    EXPECT_EQ(found.entries[0].directory.size, 32);
}

}  // namespace

namespace {

struct QtPathsCase {
    const char* name;
    const char* file;  // under the user's hicolor folder
    bool kept;
};

// Qt's own lookups (the style's icons) are spared a user folder without a cache only where Qt could
// find nothing there: a file of a name it asks for, or of a shortening of one, or a theme index keeps it.
const QtPathsCase kQtPaths[] = {
    {"an application icon alone", "48x48/apps/com.example.Fixture.png", false},
    {"a name Qt asks for", "16x16/actions/edit-clear.png", true},
    {"a shortening of a name Qt asks for", "scalable/actions/edit.svg", true},
    {"a theme index", "index.theme", true},
};

class ThemeIconIndexQtPaths : public ::testing::TestWithParam<QtPathsCase> {};

TEST_P(ThemeIconIndexQtPaths, AFolderWithoutCacheIsLeftOutOfQtsOwnPathsOnlyWhereQtFindsNothingThere) {
    QTemporaryDir user;
    const QString file = user.path() + QStringLiteral("/hicolor/") + QString::fromLatin1(GetParam().file);
    if (file.endsWith(QLatin1String(".png"))) {
        writePicture(file, 16, QColor(10, 10, 10));
    } else if (file.endsWith(QLatin1String(".svg"))) {
        writeSvg(file, "#101010");
    } else {
        QDir().mkpath(QFileInfo(file).path());
        QFile index(file);
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\n");
    }
    ThemeIconIndex::Configuration configuration;
    configuration.searchPaths = {user.path(), QStringLiteral("/usr/share/icons")};
    configuration.themeName = QStringLiteral("hicolor");
    configuration.fallbackThemeName = QStringLiteral("Adwaita");
    const std::shared_ptr<const ThemeIconIndex> index = ThemeIconIndex::build(configuration);
    const QStringList paths = index->searchPathsForQt(
        {QStringLiteral("edit-clear-locationbar-rtl"), QStringLiteral("dialog-warning")});
    EXPECT_EQ(paths.contains(user.path()), GetParam().kept);
    EXPECT_TRUE(paths.contains(QStringLiteral("/usr/share/icons")));
}

INSTANTIATE_TEST_SUITE_P(Folders, ThemeIconIndexQtPaths, ::testing::ValuesIn(kQtPaths), test::CaseNameOf());

}  // namespace
