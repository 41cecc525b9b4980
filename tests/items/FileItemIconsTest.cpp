/*
 * Checks the icons and previews that FileItemIcons gives for file and web items: what is drawn,
 * when it is drawn anew, and what becomes of a thumbnail whose item or cache has gone. The fixture
 * swaps the services for stubs and only queues background work, so a test picks the moment a
 * thumbnail finishes: ask, call runBackground, then drainMain so that completions arrive. Later
 * tests call makeThumbnail and the picture-read threads directly, on real files and on PNGs
 * assembled chunk by chunk. The preview size and the decode observer are static, so TearDown puts
 * both back for the next test.
 */
#include "../model/DataModelTestSupport.h"
#include "CaseNames.h"
#include "TempHome.h"
#include "items/FileItemIcons.h"
#include "kit/ImageOperations.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/ThumbnailCache.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <functional>
#include <future>

using namespace quenbrook;

namespace {

// Encodes in memory through a QBuffer. Two calls with equal pictures give equal bytes, which the
// favicon test relies on when it sets the same picture twice.
QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// A complete, valid PNG of zero pixels, written row by row so it never exists whole in memory.
void writeZeroPNG(const QString& path, int width, int height, int bitDepth, int colorType,
                  int bytesPerPixel) {
    // The ASSERT macros return from a void function only, hence the void result. A failure here
    // ends this helper and marks the test failed, but the caller runs on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Appends one PNG chunk: a four-byte big-endian length, the four-letter type, the data and a
    // big-endian CRC. The length counts the data alone.
    auto chunk = [&file](const char* type, const QByteArray& data) {
        QByteArray out;
        const quint32 length = static_cast<quint32>(data.size());
        out.append(char(length >> 24))
            .append(char(length >> 16))
            .append(char(length >> 8))
            .append(char(length));
        QByteArray body = QByteArray(type, 4) + data;
        out.append(body);
        // The CRC covers the type and the data but not the length, so it is taken over body and
        // not over out.
        const quint32 crc =
            static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), body.size()));
        out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
        file.write(out);
    };
    file.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    auto be32 = [&header](quint32 v) {
        header.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    };
    be32(width);
    be32(height);
    // After width and height come bit depth and colour type, then three zero bytes for
    // compression, filter and interlace method. That makes the 13 data bytes IHDR must have.
    header.append(char(bitDepth)).append(char(colorType)).append('\0').append('\0').append('\0');
    chunk("IHDR", header);
    // Zeroed members leave the allocator callbacks null, which makes zlib use its own; deflateInit
    // reads them, so this must come first.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 1), Z_OK);
    // Each PNG row starts with a filter byte, here 0 for no filter. At 10000 pixels of 4 bytes a
    // row is 40001 bytes, and this one buffer is fed again for every row.
    QByteArray row(1 + width * bytesPerPixel, '\0');
    QByteArray out(1 << 20, '\0');
    // Runs height + 1 times. For a height of 10000, passes 0 to 9999 each feed a row, and pass
    // 10000 feeds nothing but asks zlib to finish the stream.
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A full output buffer may mean that zlib holds more, so the call repeats until some room
        // is left over. Stopping earlier would lose compressed bytes.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const int produced = out.size() - static_cast<int>(stream.avail_out);
            // zlib often keeps small input to itself and produces nothing, and then no chunk is
            // written. Several IDAT chunks in a row count as one stream to a PNG reader, so the
            // pieces may be cut anywhere.
            if (produced > 0) {
                chunk("IDAT", out.left(produced));
            }
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    chunk("IEND", {});
}

// Base of all the tests here. Its stubs capture this and read the members when they are called, so
// a test may change thumbnailImage between asking for a preview and running the work.
class FileItemIconsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        // Two pixels to a point: an icon of 48 points is 96 pixels wide, which is why the pixel
        // checks below multiply by 2.
        services.scaleFactor = [] { return 2.0; };
        // Only "Surfer" has an icon, a blue one. Any other name gives a null QIcon and so stands
        // for an unknown browser.
        services.browserIcon = [this](const QString& name) {
            return name == QLatin1String("Surfer") ? QIcon(QPixmap::fromImage(solid({32, 32}, Qt::blue)))
                                                   : QIcon();
        };
        // Nothing runs here. The work waits until a test calls runBackground or takes the vector
        // away to run it in an order of its own.
        services.runInBackground = [this](std::function<void()> work) {
            background.push_back(std::move(work));
        };
        // Ignores path and size and returns the picture set at the moment the work runs, not the
        // one set when the preview was asked for.
        services.thumbnail = [this](const QString&, const QSize&) {
            ++thumbnailCalls;
            return thumbnailImage;
        };
        platform::ImageDecoder::setScaledDecodeObserver([this](const QString&) { ++decodes; });
    }
    void TearDown() override {
        // The observer is static and captures this fixture, so it has to be cleared before the
        // fixture is destroyed.
        platform::ImageDecoder::setScaledDecodeObserver({});
        FileItemIcons::setPreviewIconSize(48, 48);
    }
    // Takes the list out before running it. Work that queues more work then adds to the emptied
    // member, not to the vector being walked, and the new work waits for the next call.
    void runBackground() {
        auto work = std::move(background);
        background.clear();
        for (auto& w : work) {
            w();
        }
    }
    // Each round posts a block to the main queue and waits for it, so that blocks queued earlier
    // get their turn. Three rounds also give a turn to blocks that those blocks post in their
    // turn.
    void drainMain() {
        for (int round = 0; round < 3; ++round) {
            bool done = false;
            platform::DispatchQueue::main().async([&] { done = true; });
            ASSERT_TRUE(test::waitUntil([&] { return done; }));
        }
    }
    // Makes an item with a fixed URL. By default it has neither favicon nor source application,
    // which is the case for the network image.
    FileItem* webItem(const QByteArray& favicon = {}, const QString& source = {}) {
        auto* item = FileItem::fileItemWithURLString(QStringLiteral("https://example.org/"),
                                                     QStringLiteral("P"), ui.get());
        item->setFaviconData(favicon);
        item->setSourceApplicationName(source);
        return item;
    }
    // Creates a real file of one byte, so the item's URL points at something that exists. The byte
    // is no picture, whatever the name's suffix says; the stubbed thumbnail service never reads
    // it. EXPECT is used because ASSERT cannot return from a function with a result.
    FileItem* fileItem(const QString& name) {
        const QString path = home.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }

    // Declared first and so destroyed last: the model, whose data directory lies inside it, goes
    // before it does.
    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    // Tests that replace an entry do so before they build their FileItemIcons from it.
    FileItemIcons::Services services;
    std::vector<std::function<void()>> background;
    int thumbnailCalls = 0;
    QImage thumbnailImage = solid({96, 96}, Qt::green);
    // Counts the calls of the scaled-decode observer. The tests with real pictures use it to tell
    // a refused picture from a decoded one.
    std::atomic<int> decodes{0};
};

TEST_F(FileItemIconsTest, AWebItemWithoutFaviconShowsTheNetworkImageAt48Points) {
    FileItemIcons icons(services);
    const QPixmap icon = icons.icon(webItem());
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(48, 48));
}

TEST_F(FileItemIconsTest, OnlyDifferentFaviconBytesMakeANewIcon) {
    FileItemIcons icons(services);
    auto* item = webItem(pngBytes(solid({16, 16}, Qt::red)));
    const qint64 first = icons.icon(item).cacheKey();
    // An equal cacheKey means the very same pixmap came back. The comparison must therefore go by
    // the bytes' content, since this array is a new object.
    item->setFaviconData(pngBytes(solid({16, 16}, Qt::red)));  // equal bytes, another object
    EXPECT_EQ(icons.icon(item).cacheKey(), first);
    item->setFaviconData(pngBytes(solid({16, 16}, Qt::yellow)));
    EXPECT_NE(icons.icon(item).cacheKey(), first);
    // Bytes that cannot be decoded give a null icon, unlike missing bytes, which give the network
    // image.
    item->setFaviconData("not an image");
    EXPECT_TRUE(icons.icon(item).isNull());
}

TEST_F(FileItemIconsTest, TwoPreviewRequestsShareOneThumbnailInOrder) {
    FileItemIcons icons(services);
    auto* item = fileItem(QStringLiteral("photo.png"));
    QStringList order;
    qint64 firstKey = 0, secondKey = 0;
    icons.preview(item, [&](const QPixmap& p) {
        order << QStringLiteral("first");
        firstKey = p.cacheKey();
    });
    icons.preview(item, [&](const QPixmap& p) {
        order << QStringLiteral("second");
        secondKey = p.cacheKey();
    });
    // Both previews are asked for before any work has run, so the second joins the pending
    // request. The count is already 1 here, ahead of runBackground.
    EXPECT_EQ(icons.thumbnailRequests(), 1);
    runBackground();
    drainMain();
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(firstKey, secondKey);
    EXPECT_EQ(thumbnailCalls, 1);
}

TEST_F(FileItemIconsTest, WithoutAThumbnailThePreviewIsTheIcon) {
    // A null image is how the thumbnail service says it has none. The completion is still called,
    // with the item's ordinary icon.
    thumbnailImage = QImage();
    FileItemIcons icons(services);
    auto* item = fileItem(QStringLiteral("notes.txt"));
    QPixmap delivered;
    icons.preview(item, [&](const QPixmap& p) { delivered = p; });
    runBackground();
    drainMain();
    ASSERT_FALSE(delivered.isNull());
    EXPECT_EQ(delivered.toImage(), icons.icon(item).toImage());
}

TEST_F(FileItemIconsTest, AThumbnailOvertakenByAClearIsDropped) {
    FileItemIcons icons(services);
    auto* item = fileItem(QStringLiteral("photo.png"));
    int staleCalls = 0;
    icons.preview(item, [&](const QPixmap&) { ++staleCalls; });
    // Sets the first request's work aside, so that the second can run before it.
    auto firstWork = std::move(background);
    background.clear();
    icons.clearIcons(item);
    thumbnailImage = solid({96, 96}, Qt::magenta);
    QPixmap fresh;
    icons.preview(item, [&](const QPixmap& p) { fresh = p; });
    // The old request finishes last but carries the old picture.
    runBackground();
    // The stub reads thumbnailImage as it runs, so green must be set after the new work has run
    // and before the old work does.
    thumbnailImage = solid({96, 96}, Qt::green);
    for (auto& w : firstWork) {
        w();
    }
    drainMain();
    EXPECT_EQ(staleCalls, 0);
    ASSERT_FALSE(fresh.isNull());
    EXPECT_EQ(fresh.toImage().pixelColor(10, 10), QColor(Qt::magenta));
    // Asking again gives the cached preview at once. It is still magenta, so the late green
    // picture has reached neither a completion nor the cache.
    EXPECT_EQ(icons.preview(item, {}).toImage().pixelColor(10, 10), QColor(Qt::magenta));
}

TEST_F(FileItemIconsTest, StyleThreeGivesNothingAndNeverCalls) {
    FileItemIcons icons(services);
    bool called = false;
    EXPECT_TRUE(icons.iconForStyle(webItem(), 3, false, [&](const QPixmap&) { called = true; }).isNull());
    // Draining first gives a wrongly posted completion the chance to show itself before the flag
    // is checked.
    drainMain();
    EXPECT_FALSE(called);
}

// ---- items and caches that go while a thumbnail is under way ----

enum class Asker { OlderCache, NewerCache };
// The ways an item can end: its context is released, its context is reset but lives on, or the
// cache that asked is destroyed before the context is released.
enum class Ending { ContextDropped, ContextReset, AskingCacheDestroyedFirst };

// Crosses which of the two caches asked with how the item ends, 2 by 3, for six cases. Both
// positions are tried so that neither creation order is left out.
struct GoneCase {
    const char* name;
    Asker asker;
    Ending ending;
};

class ItemGoneTest : public FileItemIconsTest, public ::testing::WithParamInterface<GoneCase> {};

// Two caches live at once (the shared one and a view's own, say); neither may keep an item that
// went, or a late thumbnail would reach into freed memory.
TEST_P(ItemGoneTest, EveryLiveCacheForgetsTheItemAndALateThumbnailCallsNothing) {
    const GoneCase& c = GetParam();
    auto older = std::make_unique<FileItemIcons>(services);
    auto newer = std::make_unique<FileItemIcons>(services);
    // A reference to the unique_ptr itself, not to the cache. Resetting asking therefore empties
    // older or newer, and the loop below sees the null and skips it.
    std::unique_ptr<FileItemIcons>& asking = c.asker == Asker::OlderCache ? older : newer;
    // The item gets a context of its own, so it can be ended while the model and ui stay as they
    // are.
    std::shared_ptr<platform::ManagedObjectContext> scratch = model->newMainChildContext();
    const QString path = home.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(solid({8, 8}, Qt::red).save(path));
    FileItem* item = FileItem::fileItemWithURL(QUrl::fromLocalFile(path), scratch.get());
    ASSERT_NE(item, nullptr);
    int completions = 0;
    asking->iconForStyle(item, FileItemIcons::PreviewStyle, false, [&](const QPixmap&) { ++completions; });
    asking->icon(item);
    // The preview and the plain icon belong to one item, so the count is 1: it counts items, not
    // styles. Only the preview has queued background work.
    ASSERT_EQ(asking->cachedItemCount(), 1);
    ASSERT_EQ(background.size(), 1u);

    switch (c.ending) {
        case Ending::ContextDropped:
            scratch.reset();
            break;
        case Ending::ContextReset:
            // Calls the context's own reset and keeps the pointer, while the case above lets go of
            // the pointer and calls nothing on the context.
            scratch->reset();
            break;
        case Ending::AskingCacheDestroyedFirst:
            asking.reset();
            scratch.reset();
            break;
    }
    // Checked before the background work runs, so the caches must have forgotten the item when it
    // went, not when the late thumbnail came in. From here on the item pointer must not be used.
    for (const auto* cache : {older.get(), newer.get()}) {
        if (cache) {
            ASSERT_EQ(cache->cachedItemCount(), 0);
        }
    }

    runBackground();
    drainMain();
    EXPECT_EQ(completions, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ItemGone, ItemGoneTest,
    ::testing::Values(
        GoneCase{"OlderCacheContextDropped", Asker::OlderCache, Ending::ContextDropped},
        GoneCase{"NewerCacheContextDropped", Asker::NewerCache, Ending::ContextDropped},
        GoneCase{"OlderCacheContextReset", Asker::OlderCache, Ending::ContextReset},
        GoneCase{"NewerCacheContextReset", Asker::NewerCache, Ending::ContextReset},
        GoneCase{"OlderCacheDestroyedBeforeItsItem", Asker::OlderCache, Ending::AskingCacheDestroyedFirst},
        GoneCase{"NewerCacheDestroyedBeforeItsItem", Asker::NewerCache, Ending::AskingCacheDestroyedFirst}),
    [](const auto& info) { return std::string(info.param.name); });

// One drawing case. The source is used for web items only; expectBlue is set only where the source
// is the browser the stub knows.
struct BadgeCase {
    const char* name;
    bool web;
    bool extended;
    const char* source;
    bool expectBadge;
    bool expectBlue;  // the browser's own icon
};
class BadgeTest : public FileItemIconsTest, public ::testing::WithParamInterface<BadgeCase> {};

TEST_P(BadgeTest, DrawnOnlyInExtendedModeOnWebItems) {
    const auto& c = GetParam();
    FileItemIcons icons(services);
    auto* item = c.web ? webItem(pngBytes(solid({16, 16}, Qt::white)), QString::fromLatin1(c.source))
                       : fileItem(QStringLiteral("a.txt"));
    // The same item drawn without extended mode is the yardstick: a badge is recognised by any
    // pixel that differs from it.
    const QImage plain = icons.iconForStyle(item, 1, false, {}).toImage();
    const QImage shown = icons.iconForStyle(item, 1, c.extended, {}).toImage();
    EXPECT_EQ(plain != shown, c.expectBadge);
    if (c.expectBlue) {
        // Lower-left corner: 3 points in, 16 points wide, y downwards; at scale 2.
        EXPECT_EQ(shown.pixelColor(2 * 10, shown.height() - 2 * 10), QColor(Qt::blue));
        // The second sample, at (80, 10), lies far from the badge and must still show the white
        // favicon.
        EXPECT_EQ(shown.pixelColor(2 * 40, 2 * 5), QColor(Qt::white));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Badges, BadgeTest,
    ::testing::Values(BadgeCase{"WebItemExtendedKnownBrowser", true, true, "Surfer", true, true},
                      BadgeCase{"WebItemExtendedUnknownBrowserGetsTheLink", true, true, "Nobody", true,
                                false},
                      BadgeCase{"WebItemNotExtended", true, false, "Surfer", false, false},
                      BadgeCase{"FileItemExtended", false, true, "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileItemIconsTest, ANonPositiveSizeIsIgnored) {
    // Sets a size unlike the default of 48 by 48, so the result shows that the calls below changed
    // nothing. One bad side rejects the whole pair: neither 10 is taken over.
    FileItemIcons::setPreviewIconSize(64, 32);
    FileItemIcons::setPreviewIconSize(0, 10);
    FileItemIcons::setPreviewIconSize(10, -1);
    EXPECT_EQ(FileItemIcons::previewIconSize(), QSizeF(64, 32));
}

// ---- the default thumbnail ----

// Writes the cache PNG as thumbnailers do: a tEXt chunk "Thumb::MTime" right after the header.
void writeCacheThumbnail(const QString& path, qint64 mtime, QColor color) {
    const QString target = platform::ThumbnailCache::thumbnailPath(path, false);
    QDir().mkpath(QFileInfo(target).path());
    QByteArray png = pngBytes(solid({128, 128}, color));
    // The chunk type, the keyword, a zero byte as separator, and the time as decimal digits.
    const QByteArray body =
        QByteArray("tEXt") + QByteArray("Thumb::MTime") + '\0' + QByteArray::number(mtime);
    QByteArray chunk;
    // Leaves out the four type bytes, which body includes for the CRC. With a ten-digit time the
    // body has 4 + 12 + 1 + 10 = 27 bytes and the length is 23.
    const quint32 length = static_cast<quint32>(body.size() - 4);
    chunk.append(char(length >> 24))
        .append(char(length >> 16))
        .append(char(length >> 8))
        .append(char(length));
    chunk.append(body);
    const quint32 crc =
        static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), body.size()));
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    png.insert(8 + 25, chunk);  // signature, then the 25-byte IHDR chunk
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
}

// The offset, in seconds, is added to the picture's modification time before it is written into
// the thumbnail. Blue means the cached thumbnail was used, red that the picture itself was read.
struct CacheCase {
    const char* name;
    qint64 mtimeOffset;
    QColor expected;
};
class ThumbnailCacheTest : public FileItemIconsTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(ThumbnailCacheTest, UsedOnlyWhileCurrent) {
    // Spaces and a non-ASCII letter make the test depend on the path being encoded the same way
    // when the thumbnail is written and when it is looked up.
    const QString path = home.filePath(QStringLiteral("a b é.png"));
    ASSERT_TRUE(solid({300, 300}, Qt::red).save(path, "PNG"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Only whole seconds are recorded. An offset of 0 matches the file; -60 claims a picture one
    // minute older, so the thumbnail counts as stale.
    writeCacheThumbnail(path, info.st_mtim.tv_sec + GetParam().mtimeOffset, Qt::blue);
    const QImage thumbnail = FileItemIcons::makeThumbnail(path, QSize(96, 96));
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.pixelColor(5, 5), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cache, ThumbnailCacheTest,
                         ::testing::Values(CacheCase{"Current", 0, QColor(Qt::blue)},
                                           CacheCase{"StaleIsIgnored", -60, QColor(Qt::red)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The three numbers must agree, or the rows get the wrong length: four channels of 8 bits make 4
// bytes a pixel, one channel of 16 bits makes 2.
struct HugeCase {
    const char* name;
    int bitDepth;
    int colorType;
    int bytesPerPixel;
};
class HugePictureTest : public FileItemIconsTest, public ::testing::WithParamInterface<HugeCase> {};

TEST_P(HugePictureTest, GivesTheIconWithoutDecoding) {
    const auto& c = GetParam();
    const QString path = home.filePath(QStringLiteral("huge.png"));
    // At 10000 by 10000 pixels the rows unpack to about 400 MB with 4 bytes a pixel and 200 MB
    // with 2, though the file is small.
    writeZeroPNG(path, 10000, 10000, c.bitDepth, c.colorType, c.bytesPerPixel);
    EXPECT_TRUE(FileItemIcons::makeThumbnail(path, QSize(96, 96)).isNull());
    // A null result alone could also come from a failed decode. The count of 0 shows that no
    // scaled decode was begun.
    EXPECT_EQ(decodes.load(), 0);

    // Puts the real function in place of the stub, so the same refusal is followed through to a
    // delivered preview, which must equal the ordinary icon.
    services.thumbnail = &FileItemIcons::makeThumbnail;
    FileItemIcons icons(services);
    auto* item = FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    ASSERT_NE(item, nullptr);
    QPixmap delivered;
    icons.preview(item, [&](const QPixmap& p) { delivered = p; });
    runBackground();
    drainMain();
    EXPECT_EQ(delivered.toImage(), icons.icon(item).toImage());
    EXPECT_EQ(decodes.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Huge, HugePictureTest,
                         ::testing::Values(HugeCase{"Rgba8", 8, 6, 4}, HugeCase{"Grey16", 16, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Something hostile where the cache's thumbnail belongs: no hang, no huge allocation, and the picture
// itself is decoded instead.
struct HostileThumbnailCase {
    const char* name;
    // Puts something at the thumbnail's path. It is given the picture's modification time in
    // seconds, so that it can pass for current, and a scratch path for building a file first.
    std::function<void(const QString& thumbnail, qint64 mtime, const QString& scratch)> make;
};
class HostileThumbnailTest : public FileItemIconsTest,
                             public ::testing::WithParamInterface<HostileThumbnailCase> {};

TEST_P(HostileThumbnailTest, IsPassedOverForThePicture) {
    const QString path = home.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(solid({300, 300}, Qt::red).save(path, "PNG"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Both thumbnail sizes are spoiled, so the lookup cannot get round one of them by finding the
    // other.
    for (bool large : {false, true}) {
        const QString thumbnail = platform::ThumbnailCache::thumbnailPath(path, large);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(thumbnail).path()));
        GetParam().make(thumbnail, info.st_mtim.tv_sec, home.filePath(QStringLiteral("scratch.png")));
    }
    const QImage image = FileItemIcons::makeThumbnail(path, QSize(96, 96));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
}

INSTANTIATE_TEST_SUITE_P(
    Cache, HostileThumbnailTest,
    ::testing::Values(
        HostileThumbnailCase{"NamedPipe",
                             [](const QString& thumbnail, qint64, const QString&) {
                                 // Opening a pipe for reading normally blocks until a writer
                                 // appears, and none ever does here.
                                 ASSERT_EQ(::mkfifo(QFile::encodeName(thumbnail).constData(), 0600), 0);
                             }},
        HostileThumbnailCase{"LinkToAnEndlessDevice",
                             [](const QString& thumbnail, qint64, const QString&) {
                                 // Reading this device to its end would never finish.
                                 ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), thumbnail));
                             }},
        // A current, complete PNG of 10000 x 10000 pixels in well under a megabyte.
        HostileThumbnailCase{"DecompressionBomb",
                             [](const QString& thumbnail, qint64 mtime, const QString& scratch) {
                                 writeZeroPNG(scratch, 10000, 10000, 8, 6, 4);
                                 QFile bomb(scratch);
                                 ASSERT_TRUE(bomb.open(QIODevice::ReadOnly));
                                 QByteArray png = bomb.readAll();
                                 // The recorded time matches the picture, so the thumbnail cannot
                                 // be passed over merely for being stale.
                                 const QByteArray body = QByteArray("tEXt") + QByteArray("Thumb::MTime") +
                                                         '\0' + QByteArray::number(mtime);
                                 QByteArray chunk;
                                 const quint32 length = static_cast<quint32>(body.size() - 4);
                                 chunk.append(char(length >> 24))
                                     .append(char(length >> 16))
                                     .append(char(length >> 8))
                                     .append(char(length));
                                 chunk.append(body);
                                 const quint32 crc = static_cast<quint32>(
                                     crc32(0, reinterpret_cast<const Bytef*>(body.constData()), body.size()));
                                 chunk.append(char(crc >> 24))
                                     .append(char(crc >> 16))
                                     .append(char(crc >> 8))
                                     .append(char(crc));
                                 png.insert(8 + 25, chunk);
                                 QFile out(thumbnail);
                                 ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                                 out.write(png);
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// Picture reads stuck on a hung file system hold their own threads, never all of the shared pool.
TEST_F(FileItemIconsTest, StuckPictureReadsLeaveTheSharedPoolFree) {
    std::promise<void> release;
    // One release has to wake many reads, so each closure holds its own copy of a shared future.
    // If an assertion ends the test early, destroying the promise also makes the future ready and
    // the blocked reads return.
    std::shared_future<void> released = release.get_future().share();
    auto started = std::make_shared<std::atomic<int>>(0);
    // Enough reads to fill the shared pool and the picture threads together. With 8 pool threads
    // and 2 picture threads, for example, that would be 10.
    const int stuck = QThreadPool::globalInstance()->maxThreadCount() + FileItemIcons::kPictureReadThreads;
    // Taken from the default services, because the fixture's own stub would only queue the work.
    const auto runInBackground = FileItemIcons::defaultServices().runInBackground;
    for (int i = 0; i < stuck; ++i) {
        runInBackground([released, started] {
            ++*started;
            released.wait();
        });
    }
    // Waits until the picture threads are all held; the remaining reads stay queued behind them.
    ASSERT_TRUE(test::waitUntil([&] { return started->load() == FileItemIcons::kPictureReadThreads; }));
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Now the global queue has to answer while the reads are still blocked.
    platform::DispatchQueue::global().async([answered] { *answered = true; });
    EXPECT_TRUE(test::waitUntil([&] { return answered->load(); }));
    release.set_value();
    // Lets every queued read run out, so none of them is left behind for later tests.
    EXPECT_TRUE(test::waitUntil([&] { return started->load() == stuck; }));
}

// The quit drops the picture reads not yet started and waits a bounded time for those running (false
// while one is stuck), so none runs on beside the static objects the program destroys after it.
TEST_F(FileItemIconsTest, TheQuitDropsWaitingPictureReadsAndWaitsBoundedForRunningOnes) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto started = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<int>>(0);
    // Three more reads than there are threads: once the threads are held, exactly three are
    // waiting.
    for (int i = 0; i < FileItemIcons::kPictureReadThreads + 3; ++i) {
        FileItemIcons::runPictureRead([released, started, finished] {
            ++*started;
            released.wait();
            ++*finished;
        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return started->load() == FileItemIcons::kPictureReadThreads; }));
    // The running reads are still blocked, so the wait runs out and the answer is false. After the
    // release the second call can succeed.
    EXPECT_FALSE(FileItemIcons::finishPictureReads(50));
    release.set_value();
    EXPECT_TRUE(FileItemIcons::finishPictureReads(15000));
    // Only the reads that had a thread ever started, and each of them finished. The three waiting
    // ones never ran, even after the release.
    EXPECT_EQ(finished->load(), FileItemIcons::kPictureReadThreads);
    EXPECT_EQ(started->load(), FileItemIcons::kPictureReadThreads);
}

TEST_F(FileItemIconsTest, ASmallPictureIsDecodedScaled) {
    const QString path = home.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(solid({400, 200}, Qt::red).save(path, "PNG"));
    const QImage thumbnail = FileItemIcons::makeThumbnail(path, QSize(96, 96));
    // The picture keeps its proportions inside 96 by 96: 400 by 200 shrinks by 96/400 = 0.24 to 96
    // by 48.
    EXPECT_EQ(thumbnail.size(), QSize(96, 48));
    EXPECT_EQ(decodes.load(), 1);
}

// A sheet of what the rows show, written beside the tests for a look.
TEST_F(FileItemIconsTest, WritesTheIconSheet) {
    services.thumbnail = &FileItemIcons::makeThumbnail;
    // Runs the work at once in the caller, so the preview below needs drainMain but no
    // runBackground.
    services.runInBackground = [](std::function<void()> work) { work(); };
    FileItemIcons icons(services);
    const QString picture = home.filePath(QStringLiteral("picture.png"));
    QImage art(320, 200, QImage::Format_ARGB32);
    art.fill(Qt::darkCyan);
    {
        // The inner scope ends the painter before the picture is saved.
        QPainter painter(&art);
        painter.setBrush(Qt::yellow);
        painter.drawEllipse(QRect(110, 50, 100, 100));
    }
    ASSERT_TRUE(art.save(picture, "PNG"));
    QDir().mkpath(home.filePath(QStringLiteral("folder")));
    std::vector<std::pair<QString, QPixmap>> cells;
    for (const char* name :
         {"report.pdf", "notes.txt", "song.mp3", "movie.mp4", "archive.zip", "page.html"}) {
        cells.emplace_back(QString::fromLatin1(name), icons.icon(fileItem(QString::fromLatin1(name))));
    }
    cells.emplace_back(QStringLiteral("folder"),
                       icons.icon(FileItem::fileItemWithURL(
                           QUrl::fromLocalFile(home.filePath(QStringLiteral("folder"))), ui.get())));
    auto* pictureItem = FileItem::fileItemWithURL(QUrl::fromLocalFile(picture), ui.get());
    QPixmap preview;
    icons.preview(pictureItem, [&](const QPixmap& p) { preview = p; });
    // The preview arrives through the completion, so the main queue must be drained before its
    // pixmap is copied into a cell.
    drainMain();
    cells.emplace_back(QStringLiteral("preview"), preview);
    cells.emplace_back(QStringLiteral("web"), icons.icon(webItem()));
    cells.emplace_back(QStringLiteral("web+link"),
                       icons.iconForStyle(webItem({}, QStringLiteral("Nobody")), 1, true, {}));
    cells.emplace_back(QStringLiteral("favicon"), icons.icon(webItem(pngBytes(solid({32, 32}, Qt::red)))));
    cells.emplace_back(
        QStringLiteral("favicon+browser"),
        icons.iconForStyle(webItem(pngBytes(solid({32, 32}, Qt::red)), QStringLiteral("Surfer")), 1, true,
                           {}));
    const int cell = 130;
    // Six columns by two rows hold exactly the twelve cells gathered above. A thirteenth would
    // start at y = 260, just below the sheet, so another cell needs another row.
    QImage sheet(cell * 6, cell * 2, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (size_t i = 0; i < cells.size(); ++i) {
        // Fills row by row: cell 8 goes to column 2 of row 1, at (260, 130).
        const QPoint origin(int(i % 6) * cell, int(i / 6) * cell);
        // Margins of 17 on both sides centre the 96-pixel picture in the 130-pixel cell, and the
        // label fits beneath it from 105 to 125.
        painter.drawPixmap(QRect(origin + QPoint(17, 5), QSize(96, 96)), cells[i].second);
        painter.drawText(QRect(origin + QPoint(0, 105), QSize(cell, 20)), Qt::AlignCenter, cells[i].first);
        EXPECT_FALSE(cells[i].second.isNull()) << cells[i].first.toStdString();
    }
    // Painting has to end before the image it draws on is saved.
    painter.end();
    EXPECT_TRUE(sheet.save(QCoreApplication::applicationDirPath() + QStringLiteral("/item-icon-sheet.png")));
}

}  // namespace
