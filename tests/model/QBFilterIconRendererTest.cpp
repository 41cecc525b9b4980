/*
 * Checks how filter icons are drawn, what they fall back to, how they are cached and which file
 * URL belongs to them, and then how icon theme folders are vetted on a separate thread. Icon tests
 * share a fixture that clears the icon cache and the artwork folder override before and after each
 * test, because the renderer keeps both between calls and one test would otherwise affect the
 * next. Icons are compared or measured as pixel images, since QIcon has no comparison of its own.
 * The parameterised suites take tables whose cases build their descriptors or expected icons when
 * they need them.
 */
#include "model/QBFilterIconRenderer.h"

#include "model/FilterIconAssetStore.h"
#include "model/FilterIconDescriptor.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>

using quenbrook::FilterIconAssetStore;
using quenbrook::FilterIconDescriptor;
using quenbrook::QBFilterIconRenderer;
using quenbrook::test::TempHome;

namespace {

// The explicit ratio of 1.0 gives size x size pixels whatever the display scale. The conversion
// brings both sides of a comparison to one format, as QImage treats images of different formats as
// unequal.
QImage pixels(const QIcon& icon, int size = 32) {
    return icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Grows a rectangle around the pixels with an alpha above 5, so that a faint antialiased fringe
// doesn't widen it. An image without such pixels gives an empty rectangle.
QRect visibleRect(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 5) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

QVariantMap descriptor(const char* kind, const QString& value, const char* mode) {
    return FilterIconDescriptor::make(QString::fromLatin1(kind), value, QString::fromLatin1(mode));
}

// A picture file of a filled shape of the given size on a transparent background.
QString writePicture(const QString& folder, const QString& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    // The shape is inset by 1 pixel on each side, so a 300 x 60 picture shows a 298 x 58 shape
    // inside a transparent border.
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1), 4, 4);
    // The painter must finish before the image is saved.
    painter.end();
    const QString path = QDir(folder).filePath(name);
    image.save(path);
    return path;
}

// Returns the identifier under which the picture was stored. On failure it records a test failure
// and returns an empty string, because gtest's ASSERT macros can't be used in a function that
// returns a value.
QString storePicture(const QString& path, const char* mode) {
    quenbrook::platform::Error error;
    const auto stored =
        FilterIconAssetStore::storeImageAtURL(QUrl::fromLocalFile(path), QString::fromLatin1(mode), &error);
    EXPECT_TRUE(stored.has_value()) << error.message.toStdString();
    return stored ? stored->value(QStringLiteral("value")).toString() : QString();
}

class FilterIconRenderer : public ::testing::Test {
  protected:
    void SetUp() override {
        QBFilterIconRenderer::removeAllCachedIcons();
        QBFilterIconRenderer::setBuiltInAssetDirectoryOverride(QString());
    }
    void TearDown() override {
        QBFilterIconRenderer::setBuiltInAssetDirectoryOverride(QString());
        QBFilterIconRenderer::removeAllCachedIcons();
    }
    TempHome home_;
};

// --- normalised icons: size, centre, template flag -------------------------------------------------

struct NormalisedCase {
    const char* name;
    // Called from the test body, because the image cases write and store a picture, which needs
    // the test's temporary folder. The table itself is made earlier, when the tests are
    // registered.
    std::function<QVariantMap(const QString& pictures)> makeDescriptor;
    bool isTemplate;
    bool wide;  // content wider than high: full width, centred vertically
};
// gtest finds this overload through the argument's namespace. Without it, a failing case would be
// printed as raw bytes.
void PrintTo(const NormalisedCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from
// ::testing::Test and a second such base would be ambiguous.
class NormalisedIcons : public FilterIconRenderer, public ::testing::WithParamInterface<NormalisedCase> {};

TEST_P(NormalisedIcons, AreThirtyTwoPointsAndCentred) {
    const NormalisedCase& c = GetParam();
    QTemporaryDir pictures;
    const QIcon icon =
        QBFilterIconRenderer::resolvedDescriptorIcon(c.makeDescriptor(pictures.path()), QString());
    ASSERT_FALSE(icon.isNull());
    // 32 points: 32 x device-pixel-ratio pixels (the suite also runs with QT_SCALE_FACTOR=2).
    const qreal ratio = qGuiApp->devicePixelRatio();
    const int side = qRound(32 * ratio);
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(side, side)});
    EXPECT_EQ(icon.isMask(), c.isTemplate);

    // The size is given in points and the ratio separately, so at a ratio of 2 the pixmap has 64 x
    // 64 pixels and still counts as 32 x 32 points.
    const QPixmap pixmap = icon.pixmap(QSize(32, 32), ratio);
    EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
    const QImage image = pixmap.toImage();
    ASSERT_EQ(image.size(), QSize(side, side));
    const QRect visible = visibleRect(image);
    ASSERT_FALSE(visible.isEmpty());
    // QRect::right() is the last pixel inside the rectangle. In a 64 pixel image a shape that
    // touches the edge has right() 63, and its margin is 64 - 1 - 63 = 0.
    const int left = visible.left(), right = side - 1 - visible.right();
    const int top = visible.top(), bottom = side - 1 - visible.bottom();
    // Centred to within a point, and the longer side fills the icon but for the small margin.
    EXPECT_LE(std::abs(left - right), ratio) << left << " " << right;
    EXPECT_LE(std::abs(top - bottom), ratio) << top << " " << bottom;
    // At a ratio of 1 the longer side must cover at least 28 of the 32 pixels, which leaves no
    // more than 4 for both margins together.
    EXPECT_GE(std::max(visible.width(), visible.height()), 28 * ratio);
    // Guards against stretching. The 298 x 58 shape of the wide picture comes to about 6 points of
    // height when it is 30 points wide, far below the bound of 20.
    if (c.wide) {
        EXPECT_GE(visible.width(), 28 * ratio);
        EXPECT_LT(visible.height(), 20 * ratio);
    }
}

// Symbols and pictures in template mode are expected to be masks, while emoji and full-colour
// pictures are not. The last lambda turns the case name into the test's name, so names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalisedIcons,
    ::testing::Values(
        NormalisedCase{
            "symbolFromTheme",
            [](const QString&) { return descriptor("sfSymbol", QStringLiteral("music.note"), "template"); },
            true, false},
        NormalisedCase{
            "symbolFromOurArtwork",
            [](const QString&) { return descriptor("sfSymbol", QStringLiteral("flag.fill"), "template"); },
            true, false},
        NormalisedCase{"themeIconName",
                       [](const QString&) {
                           return descriptor("sfSymbol", QStringLiteral("starred-symbolic"), "template");
                       },
                       true, false},
        NormalisedCase{"emoji",
                       [](const QString&) { return descriptor("emoji", QStringLiteral("😀"), "fullColor"); },
                       false, false},
        NormalisedCase{"emojiFlag",
                       [](const QString&) { return descriptor("emoji", QStringLiteral("🇯🇵"), "fullColor"); },
                       false, false},
        NormalisedCase{"emojiTwoGlyphs",
                       [](const QString&) { return descriptor("emoji", QStringLiteral("🍎🍏"), "fullColor"); },
                       false, true},
        NormalisedCase{
            "squareImage",
            [](const QString& dir) {
                // 200 x 200 has to be scaled down to fit the icon.
                return descriptor(
                    "image", storePicture(writePicture(dir, "square.png", {200, 200}, Qt::red), "fullColor"),
                    "fullColor");
            },
            false, false},
        NormalisedCase{"wideImageAsTemplate",
                       [](const QString& dir) {
                           return descriptor(
                               "image",
                               storePicture(writePicture(dir, "wide.png", {300, 60}, Qt::blue), "template"),
                               "template");
                       },
                       true, true},
        NormalisedCase{
            "tallSmallImage",
            [](const QString& dir) {
                // 6 x 20 is smaller than the icon, so this case passes only if small pictures are
                // enlarged: the height has to reach at least 28 points.
                return descriptor(
                    "image", storePicture(writePicture(dir, "tall.png", {6, 20}, Qt::darkGreen), "fullColor"),
                    "fullColor");
            },
            false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterIconRenderer, NormalisedImagesCarryTheDevicePixelRatio) {
    // The source is four times as wide as high, yet the canvas must come out square.
    QImage source(40, 10, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::black);
    // A ratio of 1.5 gives 48 x 48 pixels, which must still measure 32 x 32 points. An image that
    // lost its ratio would be laid out half as large again.
    for (qreal ratio : {1.0, 1.5, 2.0}) {
        const QImage image = QBFilterIconRenderer::normalizedImage(source, ratio);
        EXPECT_EQ(image.size(), QSize(qRound(32 * ratio), qRound(32 * ratio))) << ratio;
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(32, 32));
    }
    // A fully transparent source keeps its whole canvas and stays transparent.
    QImage empty(16, 16, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    EXPECT_TRUE(visibleRect(QBFilterIconRenderer::normalizedImage(empty, 1.0)).isEmpty());
}

TEST_F(FilterIconRenderer, EmojiAreDrawnInColour) {
    const QImage image = pixels(QBFilterIconRenderer::emojiImageWithString(QStringLiteral("😀")));
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = QColor::fromRgba(image.pixel(x, y));
            // An alpha above 200 leaves out soft edges, and a saturation above 100 leaves out
            // greys. More than 100 of the 1024 pixels have to pass both.
            coloured += color.alpha() > 200 && color.hsvSaturation() > 100 ? 1 : 0;
        }
    }
    // A missing colour font would give a grey outline or an empty box.
    EXPECT_GT(coloured, 100);
}

// --- built-in artwork -------------------------------------------------------------------------------

TEST_F(FilterIconRenderer, BuiltInArtworkIsDrawnAsItIsAndNeverCached) {
    const QStringList names = QBFilterIconRenderer::builtInIconNames();
    for (const char* needed : {"c-all", "c-app", "c-documents", "c-download", "c-dropbox", "c-flag",
                               "c-folder", "c-image", "c-movies", "c-music"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(needed))) << needed;
    }
    // The counter may already stand above 0 from earlier tests, so only its change is checked.
    const auto rendered = QBFilterIconRenderer::renderedIconCount();
    for (const QString& name : names) {
        const QIcon icon =
            QBFilterIconRenderer::resolvedDescriptorIcon(descriptor("builtIn", name, "template"), QString());
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        EXPECT_TRUE(icon.isMask());
        // Our artwork's own proportions and margins, not the normalised form.
        QSvgRenderer svg(QStringLiteral(":/filter-icons/%1.svg").arg(name));
        ASSERT_TRUE(svg.isValid());
        // The artwork's own size equals the size pixels() asks for, so both sides are drawn at one
        // scale and can be compared exactly.
        EXPECT_EQ(svg.defaultSize(), QSize(32, 32));
        QImage expected(32, 32, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        svg.render(&painter);
        // Painting has to be finished before the image is read for the comparison.
        painter.end();
        EXPECT_EQ(pixels(icon), expected) << name.toStdString();
    }
    // Drawing each built-in icon must have touched neither the cache nor the render counter.
    EXPECT_EQ(QBFilterIconRenderer::cachedIconCount(), 0);
    EXPECT_EQ(QBFilterIconRenderer::renderedIconCount(), rendered);
}

// --- fallbacks --------------------------------------------------------------------------------------

struct FallbackCase {
    const char* name;
    QVariantMap descriptor;
    QString legacyName;
    // A function and not a ready icon, so that the icon is drawn inside the test, after the
    // fixture has cleared the cache and the artwork override.
    std::function<QIcon()> expected;
};
void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class IconFallbacks : public FilterIconRenderer, public ::testing::WithParamInterface<FallbackCase> {};

QIcon builtIn(const char* name) {
    return QBFilterIconRenderer::builtInIconWithName(QString::fromLatin1(name));
}

// Gives the renderer a descriptor that it can't draw and expects the legacy name's icon next, or
// the flag when that name leads nowhere either. The mask state is compared separately because
// pixels don't show it.
TEST_P(IconFallbacks, EndAtTheFlag) {
    const FallbackCase& c = GetParam();
    const QIcon icon =
        QBFilterIconRenderer::iconForDescriptor(c.descriptor, c.legacyName, QStringLiteral("Title"));
    ASSERT_FALSE(icon.isNull());
    const QIcon expected = c.expected();
    EXPECT_EQ(icon.isMask(), expected.isMask());
    EXPECT_EQ(pixels(icon), pixels(expected));
}

// "missingStoredImage" ends at c-music because its legacy name is good, while "nothingAtAll" has
// neither and ends at c-flag. "pathInBuiltInName" would reach the artwork of c-app if its name
// were simply joined to the folder, so getting c-documents shows that names with path parts are
// turned down. The last case shows that a legacy name may also be the name of a symbol.
INSTANTIATE_TEST_SUITE_P(
    Table, IconFallbacks,
    ::testing::Values(
        FallbackCase{"unknownSymbolWithItsOwnNameAsLegacy",
                     descriptor("sfSymbol", QStringLiteral("no.such.symbol"), "template"),
                     QStringLiteral("no.such.symbol"), [] { return builtIn("c-flag"); }},
        FallbackCase{"nothingAtAll", QVariantMap(), QString(), [] { return builtIn("c-flag"); }},
        FallbackCase{"unknownLegacyName", QVariantMap(), QStringLiteral("c-nonexistent"),
                     [] { return builtIn("c-flag"); }},
        FallbackCase{
            "missingStoredImage",
            descriptor("image", QStringLiteral("0B8D1B2E-7C84-4F3A-9F50-2D6C6E0F3A11.png"), "template"),
            QStringLiteral("c-music"), [] { return builtIn("c-music"); }},
        FallbackCase{"unknownKind", descriptor("hologram", QStringLiteral("x"), "template"),
                     QStringLiteral("c-folder"), [] { return builtIn("c-folder"); }},
        FallbackCase{"emptyEmoji", descriptor("emoji", QString(), "fullColor"), QStringLiteral("c-image"),
                     [] { return builtIn("c-image"); }},
        FallbackCase{"pathInBuiltInName",
                     descriptor("builtIn", QStringLiteral("../filter-icons/c-app"), "template"),
                     QStringLiteral("c-documents"), [] { return builtIn("c-documents"); }},
        FallbackCase{
            "legacyNameThatIsASymbol", QVariantMap(), QStringLiteral("photo"),
            [] { return QBFilterIconRenderer::symbolImageWithName(QStringLiteral("photo"), QString()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterIconRenderer, MissingArtworkFallsBackToTheLegacySymbol) {
    // Artwork folder with only the flag: "c-music" is missing, so its table symbol is drawn.
    QTemporaryDir artwork;
    QFile::copy(QStringLiteral(":/filter-icons/c-flag.svg"), artwork.filePath(QStringLiteral("c-flag.svg")));
    // The fixture's TearDown takes this override back, also when an assertion ends the test early.
    QBFilterIconRenderer::setBuiltInAssetDirectoryOverride(artwork.path());
    const QIcon icon = QBFilterIconRenderer::legacyIconWithName(QStringLiteral("c-music"), QString());
    const QIcon symbol = QBFilterIconRenderer::symbolImageWithName(QStringLiteral("music.note"), QString());
    ASSERT_FALSE(symbol.isNull());
    EXPECT_EQ(pixels(icon), pixels(symbol));
    // If both icons had ended at the flag, the comparison above would hold as well; this rules
    // that out. The flag itself is still found, as it is the one file copied.
    EXPECT_NE(pixels(icon), pixels(builtIn("c-flag")));
}

TEST_F(FilterIconRenderer, EveryLegacySymbolDrawsFromTheThemeOrOurArtwork) {
    // Without the system icon folders every symbol would quietly become the flag.
    QBFilterIconRenderer::prepareIconTheme();
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("audio-x-generic-symbolic")));
    // Drawn once as the reference for "fell back to the flag", against which each symbol below is
    // compared.
    const QImage flag =
        pixels(QBFilterIconRenderer::symbolImageWithName(QStringLiteral("flag.fill"), QString()));
    for (const char* legacy :
         {"c-all", "c-app", "c-documents", "c-download", "c-folder", "c-image", "c-movies", "c-music"}) {
        const QString symbol = QBFilterIconRenderer::symbolForLegacyIconName(QString::fromLatin1(legacy));
        ASSERT_FALSE(symbol.isEmpty()) << legacy;
        // The mapping has to work in both directions, because a symbol's file URL is found through
        // its legacy artwork name.
        EXPECT_EQ(QBFilterIconRenderer::legacyIconNameForSymbol(symbol), QString::fromLatin1(legacy));
        const QIcon icon = QBFilterIconRenderer::symbolImageWithName(symbol, QString());
        ASSERT_FALSE(icon.isNull()) << symbol.toStdString();
        EXPECT_TRUE(icon.isMask());
        EXPECT_NE(pixels(icon), flag) << symbol.toStdString();
    }
}

// --- the cache --------------------------------------------------------------------------------------

TEST_F(FilterIconRenderer, RepeatedEmojiIsDrawnOnceAndHandedOutAsCopies) {
    // The counter may already be above 0, so the check below expects exactly one more than this.
    const auto before = QBFilterIconRenderer::renderedIconCount();
    QIcon first = QBFilterIconRenderer::emojiImageWithString(QStringLiteral("🦊"));
    // Takes another route to the same emoji. Both routes have to meet at one cache entry, or the
    // counter would rise by 2.
    QIcon second = QBFilterIconRenderer::iconForDescriptor(
        descriptor("emoji", QStringLiteral("🦊"), "fullColor"), QStringLiteral("c-flag"), QString());
    EXPECT_EQ(QBFilterIconRenderer::renderedIconCount(), before + 1);
    EXPECT_TRUE(QBFilterIconRenderer::hasCachedIcon(QStringLiteral("emoji:🦊")));
    EXPECT_EQ(pixels(first), pixels(second));
    // Changing one copy leaves the other and the cached icon alone.
    first.setIsMask(true);
    EXPECT_FALSE(second.isMask());
    EXPECT_FALSE(QBFilterIconRenderer::emojiImageWithString(QStringLiteral("🦊")).isMask());
}

TEST_F(FilterIconRenderer, CacheKeysFollowKindValueAndMode) {
    QTemporaryDir pictures;
    const QString id = storePicture(writePicture(pictures.path(), "p.png", {50, 50}, Qt::red), "fullColor");
    QBFilterIconRenderer::symbolImageWithName(QStringLiteral("folder"), QString());
    QBFilterIconRenderer::imageIconWithAssetIdentifier(id, QStringLiteral("template"));
    // The mode is matched by exact case: "Template" isn't taken as template mode but as full
    // colour. The same picture therefore gets a second entry, whose key ends in |fullColor.
    const QIcon fullColor =
        QBFilterIconRenderer::imageIconWithAssetIdentifier(id, QStringLiteral("Template"));
    QBFilterIconRenderer::symbolImageWithName(QStringLiteral("no.such.symbol"), QString());
    QBFilterIconRenderer::emojiImageWithString(QString());
    EXPECT_TRUE(QBFilterIconRenderer::hasCachedIcon(QStringLiteral("sfSymbol:folder")));
    EXPECT_TRUE(
        QBFilterIconRenderer::hasCachedIcon(QStringLiteral("image:") + id + QStringLiteral("|template")));
    EXPECT_TRUE(
        QBFilterIconRenderer::hasCachedIcon(QStringLiteral("image:") + id + QStringLiteral("|fullColor")));
    EXPECT_FALSE(fullColor.isMask());
    // Unknown symbols and empty texts cache nothing.
    EXPECT_EQ(QBFilterIconRenderer::cachedIconCount(), 3);
}

// Draws one icon more than the cache holds, so adding "256" pushes out "0", the oldest. No entry
// is asked for again in between, so the test doesn't settle whether use counts as well as age.
TEST_F(FilterIconRenderer, CacheKeepsTheLatest256) {
    for (int i = 0; i < 257; ++i) {
        QBFilterIconRenderer::emojiImageWithString(QString::number(i));
    }
    EXPECT_EQ(QBFilterIconRenderer::cachedIconCount(), 256);
    EXPECT_FALSE(QBFilterIconRenderer::hasCachedIcon(QStringLiteral("emoji:0")));
    EXPECT_TRUE(QBFilterIconRenderer::hasCachedIcon(QStringLiteral("emoji:1")));
    EXPECT_TRUE(QBFilterIconRenderer::hasCachedIcon(QStringLiteral("emoji:256")));
}

// --- file URLs --------------------------------------------------------------------------------------

struct URLCase {
    const char* name;
    // Receives the identifier of a picture stored by the test, which isn't known when the table is
    // made.
    std::function<QVariantMap(const QString& storedId)> makeDescriptor;
    QString legacyName;
    QString expected;  // artwork name, "stored", or empty for no URL
};
void PrintTo(const URLCase& c, std::ostream* os) {
    *os << c.name;
}

class IconURLs : public FilterIconRenderer, public ::testing::WithParamInterface<URLCase> {};

TEST_P(IconURLs, PointAtTheArtworkOrTheStoredFile) {
    const URLCase& c = GetParam();
    QTemporaryDir pictures;
    // Stored for each case although only "storedImage" uses it, so "deletedImage" looks for its
    // file in a store that isn't empty.
    const QString id = storePicture(writePicture(pictures.path(), "p.png", {20, 20}, Qt::red), "fullColor");
    const QUrl url = QBFilterIconRenderer::iconURLForDescriptor(c.makeDescriptor(id), c.legacyName);
    if (c.expected.isEmpty()) {
        EXPECT_TRUE(url.isEmpty()) << url.toString().toStdString();
    } else if (c.expected == QLatin1String("stored")) {
        EXPECT_EQ(url, FilterIconAssetStore::assetURLForAssetIdentifier(id));
    } else {
        EXPECT_EQ(url, QUrl::fromLocalFile(QBFilterIconRenderer::builtInAssetFileDirectory() +
                                           QLatin1Char('/') + c.expected + QStringLiteral(".svg")));
        // The URL has to lead to a real file on disk, not to artwork compiled into the program.
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile());
    }
}

// The legacy name helps only some kinds. Missing built-in artwork falls back to it and gives
// c-app, but a deleted picture, an emoji or a symbol without artwork gives no URL although c-app
// is offered. A symbol that has artwork uses its own: music.note gives c-music, not c-app. Callers
// must therefore expect an empty URL.
INSTANTIATE_TEST_SUITE_P(
    Table, IconURLs,
    ::testing::Values(
        URLCase{"builtIn",
                [](const QString&) { return descriptor("builtIn", QStringLiteral("c-folder"), "template"); },
                QStringLiteral("c-app"), QStringLiteral("c-folder")},
        URLCase{"missingBuiltInUsesLegacy",
                [](const QString&) { return descriptor("builtIn", QStringLiteral("c-gone"), "template"); },
                QStringLiteral("c-app"), QStringLiteral("c-app")},
        URLCase{"builtInWithPathParts",
                [](const QString&) {
                    return descriptor("builtIn", QStringLiteral("../filter-icons/c-app"), "template");
                },
                QString(), QString()},
        URLCase{"storedImage", [](const QString& id) { return descriptor("image", id, "template"); },
                QStringLiteral("c-app"), QStringLiteral("stored")},
        URLCase{"deletedImage",
                [](const QString&) {
                    return descriptor("image", QStringLiteral("0B8D1B2E-7C84-4F3A-9F50-2D6C6E0F3A11.png"),
                                      "template");
                },
                QStringLiteral("c-app"), QString()},
        URLCase{
            "symbolWithLegacyArtwork",
            [](const QString&) { return descriptor("sfSymbol", QStringLiteral("music.note"), "template"); },
            QStringLiteral("c-app"), QStringLiteral("c-music")},
        URLCase{"otherSymbol",
                [](const QString&) {
                    return descriptor("sfSymbol", QStringLiteral("starred-symbolic"), "template");
                },
                QStringLiteral("c-app"), QString()},
        URLCase{"emoji",
                [](const QString&) { return descriptor("emoji", QStringLiteral("🙂"), "fullColor"); },
                QStringLiteral("c-app"), QString()},
        URLCase{"legacyOnly", [](const QString&) { return QVariantMap(); }, QStringLiteral("c-download"),
                QStringLiteral("c-download")},
        URLCase{"legacySymbolName", [](const QString&) { return QVariantMap(); }, QStringLiteral("photo"),
                QStringLiteral("c-image")},
        URLCase{"noName", [](const QString&) { return QVariantMap(); }, QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterIconRenderer, ArtworkFilesComeFromTheSourceTreeWhenNotInstalled) {
    EXPECT_TRUE(
        QBFilterIconRenderer::builtInAssetFileDirectory().endsWith(QLatin1String("/resources/filter-icons")));
    for (const QString& name : QBFilterIconRenderer::builtInIconNames()) {
        QFile file(QBFilterIconRenderer::builtInAssetFileDirectory() + QLatin1Char('/') + name +
                   QStringLiteral(".svg"));
        QFile compiled(QStringLiteral(":/filter-icons/") + name + QStringLiteral(".svg"));
        // Both files must be open before they are read. Two failed opens would otherwise give two
        // empty arrays that compare as equal.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly) && compiled.open(QIODevice::ReadOnly))
            << name.toStdString();
        // File URLs lead to the files on disk, while icons are compared with the compiled-in
        // copies elsewhere, so a difference would mean two pictures for one name.
        EXPECT_EQ(file.readAll(), compiled.readAll());
    }
}

}  // namespace

// --- the icon theme folders ------------------------------------------------------------------------

namespace {

// A generous bound, so that a busy machine doesn't fail the test while a check that never ends
// still does.
constexpr int kCheckWaitMilliseconds = 15000;

// The ASSERT macros need a void function, and they leave only this helper: after a failure the
// calling test goes on. The file is flushed and closed when the QFile goes out of scope, before
// the check reads it.
void writeThemeIndex(const QString& path, const QByteArray& contents) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

}  // namespace

// The folders' indexes are read on a thread of the check's own: the caller, held by nothing, gets no
// answer while a read is held and the whole answer once it ends.
TEST(IconThemeFolders, AreReadOffTheCallingThreadAndAHeldReadHoldsOnlyTheCheck) {
    // The reader below captures these variables by reference and runs on another thread. They are
    // declared before the check, so they are destroyed after it.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::set<std::thread::id> readers;
    // Notes which thread calls it and then blocks until the test lets it go. For /b it returns
    // nothing and leaves the reason argument untouched, which counts as a missing index and not as
    // a refused folder, so /b stays in the result.
    const auto held = [&](const QString& path, QString*) -> std::optional<QByteArray> {
        std::unique_lock lock(mutex);
        readers.insert(std::this_thread::get_id());
        // Waiting gives up the mutex, so the test can take it to set release. The condition also
        // covers a release that came before the wait and wake-ups without cause.
        released.wait(lock, [&] { return release; });
        return path.startsWith(QLatin1String("/a/")) ? std::optional<QByteArray>("Inherits=Base\n")
                                                     : std::nullopt;
    };
    QBFilterIconRenderer::ThemeFolderCheck check = QBFilterIconRenderer::startThemeFolderCheck(
        {QStringLiteral("/a"), QStringLiteral("/b")}, {QStringLiteral("Main")}, held);
    // Release is still false, so the check can't have finished. A wait of 0 must return at once
    // without a value instead of blocking the caller.
    EXPECT_FALSE(check.wait(0).has_value());
    {
        // The flag is set under the mutex so that the reader can't test it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    const auto folders = check.wait(kCheckWaitMilliseconds);
    ASSERT_TRUE(folders.has_value());
    EXPECT_EQ(folders->paths, (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_TRUE(folders->refused.isEmpty());
    // The reader thread writes the set under this mutex, so it is held for reading too.
    std::lock_guard lock(mutex);
    // One identifier for all reads, and not this thread's own: the check uses a single thread and
    // does no reading on the caller's.
    EXPECT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers.count(std::this_thread::get_id()), 0u);
}

// Indexes that are no regular file or too large take their folder out of the search, followed through
// "Inherits" (a theme that inherits itself is read once); folders with readable indexes stay.
TEST(IconThemeFolders, AFolderWhoseIndexIsNoRegularFileOrTooLargeIsLeftOut) {
    QTemporaryDir root;
    const QString good = root.filePath(QStringLiteral("good"));
    const QString piped = root.filePath(QStringLiteral("piped"));
    const QString large = root.filePath(QStringLiteral("large"));
    const QString endless = root.filePath(QStringLiteral("endless"));
    // Base enters the search only through this line. The piped and endless folders hold nothing
    // but Base, so they are refused only if "Inherits" is followed. Naming Main again would go
    // round forever if themes already read weren't remembered.
    writeThemeIndex(good + QStringLiteral("/Main/index.theme"), "[Icon Theme]\nInherits=Main,Base,Main\n");
    ASSERT_TRUE(QDir().mkpath(piped + QStringLiteral("/Base")));
    // Opening a named pipe for reading normally blocks until a writer appears, and none ever does
    // here. The check has to recognise the pipe before it reads.
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + QStringLiteral("/Base/index.theme")).constData(), 0600), 0);
    // One byte over the limit is the smallest size that must be refused.
    writeThemeIndex(large + QStringLiteral("/Main/index.theme"),
                    QByteArray(QBFilterIconRenderer::kMaximumThemeIndexBytes + 1, '#'));
    ASSERT_TRUE(QDir().mkpath(endless + QStringLiteral("/Base")));
    // The link leads to a device whose data never ends. The refusal must name a device, so the
    // check has to judge the link's target and not the link.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), endless + QStringLiteral("/Base/index.theme")));

    const auto folders =
        QBFilterIconRenderer::startThemeFolderCheck({good, piped, large, endless}, {QStringLiteral("Main")})
            .wait(kCheckWaitMilliseconds);
    ASSERT_TRUE(folders.has_value());
    EXPECT_EQ(folders->paths, QStringList{good});
    const QString refused = folders->refused.join(u'\n');
    // Each of the three bad folders gives exactly one entry, and the checks below look for its
    // path together with its reason.
    EXPECT_EQ(folders->refused.size(), 3) << refused.toStdString();
    EXPECT_TRUE(refused.contains(piped + QStringLiteral("/Base/index.theme is a named pipe")))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(large + QStringLiteral("/Main/index.theme is larger than")))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(endless + QStringLiteral("/Base/index.theme is a device")))
        << refused.toStdString();
}
