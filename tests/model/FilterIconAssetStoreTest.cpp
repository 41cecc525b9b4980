/*
 * Exercises the static interface of FilterIconAssetStore end to end: which extensions it takes,
 * how a chosen picture is copied under a fresh identifier, how that identifier leads back to a
 * file and an image, and how unreferenced files are pruned. The store keeps its directory override
 * and image cache in state shared by the whole process, so the fixture resets both around each
 * test and works in a temporary home. Storing fills the cache, so tests that want to prove
 * decoding from disk must empty it first. Failures and malformed identifiers run from tables,
 * whose rows build their own files or text.
 */
#include "model/FilterIconAssetStore.h"

#include "TempHome.h"
#include "WaitFor.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUuid>

#include <libheif/heif.h>

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using quenbrook::FilterIconAssetStore;
using quenbrook::platform::Error;
using quenbrook::test::TempHome;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a comparison
// through this helper only means something when one side is known to have content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns nothing because ASSERT_TRUE needs a void function. A failed open leaves only this
// helper, and the calling test runs on. The bytes reach the disk when the QFile closes on leaving
// scope.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The format is passed explicitly rather than taken from the name, so a path without an extension
// still receives real PNG data; the noExtension case depends on that. Returning the path lets
// calls be nested in store() or QUrl::fromLocalFile().
QString writePng(const QString& path, QSize size = {24, 16}, QColor color = Qt::red) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    image.save(path, "PNG");
    return path;
}

QString newIdentifier(const char* extension = "png") {
    return FilterIconAssetStore::makeAssetFileName(QString::fromLatin1(extension));
}

// Clearing the override both before and after each test also empties the image cache, so neither a
// folder set by one test nor its cached pictures reach the next. The temporary home is a member
// and is therefore built before SetUp runs.
class FilterIconStore : public ::testing::Test {
  protected:
    void SetUp() override { FilterIconAssetStore::clearAssetDirectoryOverride(); }
    void TearDown() override { FilterIconAssetStore::clearAssetDirectoryOverride(); }

    // Asks the store again on each call, so the result follows an override set in the middle of a
    // test.
    QString folder() const { return FilterIconAssetStore::assetDirectoryURL().toLocalFile(); }
    QString source(const QString& name) const { return home_.filePath(name); }

    // The store is handed a valid Error even when the caller passes none; the details are then
    // dropped and only the empty optional shows the failure.
    std::optional<QVariantMap> store(const QString& path, const char* mode = "fullColor",
                                     Error* error = nullptr) {
        Error ignored;
        return FilterIconAssetStore::storeImageAtURL(QUrl::fromLocalFile(path), QString::fromLatin1(mode),
                                                     error ? error : &ignored);
    }

    TempHome home_;
};

// --- accepted kinds ---------------------------------------------------------------------------------

struct ExtensionCase {
    const char* name;
    const char* extension;
    bool accepted;
};
// GoogleTest finds this by argument-dependent lookup and prints the extension in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << '"' << c.extension << '"';
}

class SupportedExtensions : public ::testing::TestWithParam<ExtensionCase> {};

// The extension goes in exactly as the table gives it, without trimming or case folding here, so
// both are required of the store: " PNG\n" has to be accepted just as "png" would be.
TEST_P(SupportedExtensions, AreTheListPlusOtherImageTypes) {
    EXPECT_EQ(FilterIconAssetStore::isSupportedImageExtension(QString::fromUtf8(GetParam().extension)),
              GetParam().accepted);
}

// Blank text must be refused like empty text, which shows that trimming happens before the lookup.
// The name field is separate from the extension because test names cannot hold spaces, line breaks
// or nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Table, SupportedExtensions,
    ::testing::Values(ExtensionCase{"PNGWithSpaces", " PNG\n", true}, ExtensionCase{"jpeg", "jpeg", true},
                      ExtensionCase{"HEIC", "HEIC", true}, ExtensionCase{"icns", "icns", true},
                      ExtensionCase{"pdf", "pdf", true}, ExtensionCase{"bmp", "bmp", true},
                      ExtensionCase{"webp", "webp", true}, ExtensionCase{"Empty", "", false},
                      ExtensionCase{"Blank", "   ", false}, ExtensionCase{"txt", "txt", false},
                      ExtensionCase{"zip", "zip", false}, ExtensionCase{"Unknown", "doesnotexist", false}),
    quenbrook::test::CaseNameOf{});

// --- storing ----------------------------------------------------------------------------------------

TEST_F(FilterIconStore, StoredCopyIsByteIdenticalUnderANewIdentifier) {
    // The upper-case extension and the space in the name check that the identifier takes over
    // neither: below it must end in ".png" and carry a generated name.
    const QString png = writePng(source(QStringLiteral("Chosen Icon.PNG")));
    EXPECT_FALSE(QFileInfo::exists(folder()));  // reading the folder's place creates nothing

    const auto first = store(png, "template");
    // The rendering mode is matched with its case: "Template" is not recognised and is stored as
    // "fullColor", without an error.
    const auto second = store(png, "Template");
    ASSERT_TRUE(first && second);
    const QString firstId = first->value(QStringLiteral("value")).toString();
    const QString secondId = second->value(QStringLiteral("value")).toString();
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(first->value(QStringLiteral("kind")), QStringLiteral("image"));
    EXPECT_EQ(first->value(QStringLiteral("renderingMode")), QStringLiteral("template"));
    EXPECT_EQ(second->value(QStringLiteral("renderingMode")), QStringLiteral("fullColor"));
    for (const QString& id : {firstId, secondId}) {
        EXPECT_TRUE(FilterIconAssetStore::isValidAssetIdentifier(id)) << id.toStdString();
        EXPECT_TRUE(id.endsWith(QLatin1String(".png")));
        // A UUID without braces is 32 hex digits and 4 hyphens, hence 36 characters. They must be
        // upper case, while the extension after them is lower case.
        EXPECT_EQ(id.left(36), id.left(36).toUpper());
        EXPECT_EQ(readAll(QDir(folder()).filePath(id)), readAll(png));
    }
    EXPECT_EQ(folder(), home_.filePath(QStringLiteral(".local/share/com.zellmoor.quenbrook/Filter Icons")));
    // The folder must not be readable by its group, nor readable or enterable by others. The
    // remaining permission bits are left unchecked.
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    // The fresh copy is served from memory: even with its file gone the image is there.
    EXPECT_TRUE(FilterIconAssetStore::hasCachedImageForAssetIdentifier(firstId));
    // With the file removed, a correct size can only come from the cached image; 24 by 16 is the
    // default size of writePng.
    QFile::remove(QDir(folder()).filePath(firstId));
    EXPECT_EQ(FilterIconAssetStore::imageForAssetIdentifier(firstId).size(), QSize(24, 16));
}

struct FailureCase {
    const char* name;
    // Runs inside the test body, after SetUp, so a row may create files in the temporary home or
    // set the directory override; TearDown undoes the override.
    std::function<QUrl(const QString& home)> prepare;
    const char* message;
    // True where a lower-level failure, such as a read or a folder creation, must be attached as
    // the underlying error. Refusals decided by the store's own checks carry none.
    bool hasCause;
};
// Uses WithParamInterface instead of TestWithParam because the fixture already derives from
// testing::Test, and a second copy of that base would be ambiguous.
class StoreFailures : public FilterIconStore, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StoreFailures, GiveTheirMessage) {
    const FailureCase& c = GetParam();
    const QUrl url = c.prepare(home_.path());
    Error error;
    EXPECT_FALSE(FilterIconAssetStore::storeImageAtURL(url, QStringLiteral("template"), &error).has_value());
    EXPECT_EQ(error.domain, QStringLiteral("FilterIconAssetStore"));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, QString::fromLatin1(c.message));
    EXPECT_EQ(error.underlying != nullptr, c.hasCause);
    // Only the write failure had a good picture to begin with.
    const bool readable = error.message == QString::fromUtf8("Could not store filter icon image.");
    // Loading and previewing do not involve the asset folder, so they must still succeed when only
    // the write fails, and must fail for each of the other rows.
    EXPECT_EQ(FilterIconAssetStore::canLoadImageAtURL(url), readable);
    EXPECT_EQ(FilterIconAssetStore::previewImageAtURL(url).isNull(), !readable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreFailures,
    ::testing::Values(
        FailureCase{"notAFileURL",
                    [](const QString&) { return QUrl(QStringLiteral("https://example.com/icon.png")); },
                    "Filter icon image must be a file URL.", false},
        FailureCase{"noExtension",
                    [](const QString& home) { return QUrl::fromLocalFile(writePng(home + "/icon")); },
                    "Unsupported filter icon image type.", false},
        FailureCase{"textFile",
                    [](const QString& home) {
                        writeBytes(home + "/notes.txt", "hello");
                        return QUrl::fromLocalFile(home + "/notes.txt");
                    },
                    "Unsupported filter icon image type.", false},
        FailureCase{"directoryNamedLikeAnImage",
                    [](const QString& home) {
                        // The name passes the extension check, so the failure has to come from
                        // reading: a directory cannot be read as a file.
                        QDir().mkpath(home + "/x.png");
                        return QUrl::fromLocalFile(home + "/x.png");
                    },
                    "Could not read filter icon image.", true},
        FailureCase{"missingFile",
                    [](const QString& home) { return QUrl::fromLocalFile(home + "/gone.png"); },
                    "Could not read filter icon image.", true},
        FailureCase{"notAnImage",
                    [](const QString& home) {
                        writeBytes(home + "/fake.png", "this is not a picture");
                        return QUrl::fromLocalFile(home + "/fake.png");
                    },
                    "Selected file is not a readable image.", false},
        FailureCase{"decompressionBomb",
                    [](const QString& home) {
                        // A few kilobytes that would decode to hundreds of megabytes.
                        QImage huge(9000, 9000, QImage::Format_Mono);
                        // A new QImage has undefined pixels. One uniform value makes the PNG
                        // compress to very little, while 9000 x 9000 is 81,000,000 pixels, or
                        // 324,000,000 bytes at four bytes each.
                        huge.fill(0);
                        huge.save(home + "/bomb.png", "PNG");
                        return QUrl::fromLocalFile(home + "/bomb.png");
                    },
                    "Selected file is not a readable image.", false},
        FailureCase{"folderCannotBeCreated",
                    [](const QString& home) {
                        // A regular file stands where a parent directory would be needed, so
                        // creating "Filter Icons" beneath it must fail. The picture itself is
                        // written beside it and stays readable, which leaves the write as the only
                        // step that can fail.
                        writeBytes(home + "/plain-file", "x");
                        FilterIconAssetStore::setAssetDirectoryOverrideURL(
                            QUrl::fromLocalFile(home + "/plain-file/Filter Icons"));
                        return QUrl::fromLocalFile(writePng(home + "/ok.png"));
                    },
                    "Could not store filter icon image.", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterIconStore, BombFileIsSmall) {
    // Guards the fixture above: the refusal must come from the decoder limit, not from a large read.
    QImage huge(9000, 9000, QImage::Format_Mono);
    huge.fill(0);
    huge.save(source(QStringLiteral("bomb.png")), "PNG");
    // The limit is 1,048,576 bytes. It is tested on the same 9000 x 9000 picture as the
    // decompressionBomb row, so the two must be changed together.
    EXPECT_LT(QFileInfo(source(QStringLiteral("bomb.png"))).size(), 1024 * 1024);
}

// Only the case of the extension changes: ".JPG" becomes ".jpg".
TEST_F(FilterIconStore, UpperCaseExtensionGivesLowerCaseIdentifier) {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::green);
    image.save(source(QStringLiteral("photo.JPG")), "JPEG");
    const auto stored = store(source(QStringLiteral("photo.JPG")));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->value(QStringLiteral("value")).toString().endsWith(QLatin1String(".jpg")));
}

// A PDF's page is never drawn on the main thread: the editor's preview is read in the background and
// handed to the store, and a stored PDF asked for on the main thread is read meanwhile, the filters
// sidebar being asked to reload once it is there.
TEST_F(FilterIconStore, PdfFirstPageDecodesInTheBackground) {
    const QString path = source(QStringLiteral("icon.pdf"));
    {
        // The inner scope matters: the painter is destroyed before the writer, which completes the
        // PDF before anything reads it.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
        // Without margins the painted rectangle covers the whole page, so the sample taken from
        // the middle and the 2:1 shape both describe the page itself.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, painter.device()->width(), painter.device()->height()), Qt::blue);
    }
    ASSERT_TRUE(readAll(path).startsWith("%PDF-"));
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_TRUE(FilterIconAssetStore::decodesInBackground(url));
    EXPECT_TRUE(FilterIconAssetStore::previewImageAtURL(url).isNull());
    // The optional tells "callback not yet called" from "called with a null image"; the wait ends
    // on the first call, and the next assertion rejects a null result.
    std::optional<QImage> preview;
    FilterIconAssetStore::loadImageAtURLInBackground(url,
                                                     [&preview](const QImage& image) { preview = image; });
    ASSERT_TRUE(quenbrook::test::waitUntil([&] { return preview.has_value(); }, 30000));
    ASSERT_FALSE(preview->isNull());

    Error error;
    // The already decoded preview goes in as the last argument, so storing on the main thread has
    // no need to draw the page.
    const auto stored =
        FilterIconAssetStore::storeImageAtURL(url, QStringLiteral("fullColor"), &error, *preview);
    ASSERT_TRUE(stored) << error.message.toStdString();
    FilterIconAssetStore::clearAssetDirectoryOverride();  // empties the cache: decode from the file
    const QString identifier = stored->value(QStringLiteral("value")).toString();
    int reloads = 0;
    // Registered before the image is first requested, so the notification that follows the
    // background decode cannot be missed.
    const auto observer = quenbrook::platform::NotificationCenter::defaultCenter().addObserver(
        QString(quenbrook::ZMDataModel::kReloadFiltersSidebarNotification), nullptr, nullptr,
        [&reloads](const quenbrook::platform::Notification&) { ++reloads; });
    // This call returns a null image but also starts the background decode. The same call after
    // the notification returns the finished picture.
    EXPECT_TRUE(FilterIconAssetStore::imageForAssetIdentifier(identifier).isNull());
    ASSERT_TRUE(quenbrook::test::waitUntil([&] { return reloads == 1; }, 30000));
    const QImage image = FilterIconAssetStore::imageForAssetIdentifier(identifier);
    ASSERT_FALSE(image.isNull());
    // The page is 200 x 100 points, so the width must be twice the height at whatever resolution
    // it is rendered.
    EXPECT_EQ(image.width(), 2 * image.height());
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    // Bounds instead of exact values leave room for colour conversion and rendering differences,
    // yet still tell blue from white or black.
    EXPECT_GT(middle.blue(), 200);
    EXPECT_LT(middle.red(), 60);
}

TEST_F(FilterIconStore, HeicDecodesThroughLibheif) {
    // Only the fixture needs the encoder; the store just decodes. Without one the test is skipped
    // instead of reported as a failure.
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) {
        GTEST_SKIP() << "the installed libheif has no HEVC encoder to make the fixture";
    }
    const QString path = source(QStringLiteral("icon.heic"));
    {
        // The context is freed by its deleter at the end of this scope, while the encoder and
        // image are plain handles released by hand below.
        std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                            heif_context_free);
        heif_encoder* encoder = nullptr;
        ASSERT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code,
                  heif_error_Ok);
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image* image = nullptr;
        ASSERT_EQ(heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code,
                  heif_error_Ok);
        heif_image_add_plane(image, heif_channel_interleaved, 64, 32, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Rows are addressed by stride because libheif may pad them beyond 64 x 3 = 192
                // bytes. With a stride of 256, pixel x = 2, y = 1 would start at byte 256 + 6 =
                // 262.
                uint8_t* p = plane + y * stride + x * 3;
                p[0] = 230, p[1] = 20, p[2] = 20;
            }
        }
        ASSERT_EQ(heif_context_encode_image(context.get(), image, encoder, nullptr, nullptr).code,
                  heif_error_Ok);
        heif_image_release(image);
        heif_encoder_release(encoder);
        ASSERT_EQ(heif_context_write_to_file(context.get(), path.toLocal8Bit().constData()).code,
                  heif_error_Ok);
    }
    const auto stored = store(path);
    ASSERT_TRUE(stored);
    // Empties the cache filled by storing, so the next call has to decode the HEIC file from disk.
    FilterIconAssetStore::clearAssetDirectoryOverride();
    const QImage image =
        FilterIconAssetStore::imageForAssetIdentifier(stored->value(QStringLiteral("value")).toString());
    ASSERT_EQ(image.size(), QSize(64, 32));
    const QColor middle = image.pixelColor(32, 16);
    // The fixture was filled with 230, 20, 20 and encoded lossily, so the limits of 180 and 80
    // allow for drift but still require a clear red.
    EXPECT_GT(middle.red(), 180);
    EXPECT_LT(middle.green(), 80);
}

// --- identifiers ------------------------------------------------------------------------------------

struct IdentifierCase {
    const char* name;
    const char* identifier;  // "UUID" stands for a well-formed identifier
};

class InvalidIdentifiers : public FilterIconStore, public ::testing::WithParamInterface<IdentifierCase> {};

TEST_P(InvalidIdentifiers, AreRefused) {
    // Expands the placeholder, so "{UUID}.png" becomes a braced but otherwise well-formed
    // identifier. Each such row then has a single defect to be refused for.
    const QString identifier =
        QString::fromUtf8(GetParam().identifier)
            .replace(QStringLiteral("UUID"), QStringLiteral("0B8D1B2E-7C84-4F3A-9F50-2D6C6E0F3A11"));
    // Even with a readable picture where the identifier would lead.
    QDir().mkpath(folder() + QStringLiteral("/sub"));
    writePng(folder() + QStringLiteral("/sub/x.png"));
    writePng(home_.filePath(QStringLiteral(".local/share/com.zellmoor.quenbrook/x.png")));
    EXPECT_FALSE(FilterIconAssetStore::isValidAssetIdentifier(identifier));
    EXPECT_TRUE(FilterIconAssetStore::imageForAssetIdentifier(identifier).isNull());
    EXPECT_TRUE(FilterIconAssetStore::assetURLForAssetIdentifier(identifier).isEmpty());
}

// Together the rows pin down the accepted form: an upper-case UUID without braces, one dot, a
// lower-case extension without spaces, and no path parts before or after it.
INSTANTIATE_TEST_SUITE_P(
    Table, InvalidIdentifiers,
    ::testing::Values(IdentifierCase{"DotDot", ".."}, IdentifierCase{"Dot", "."},
                      IdentifierCase{"ParentFile", "../x"}, IdentifierCase{"ParentPicture", "../x.png"},
                      IdentifierCase{"Hidden", ".hidden"}, IdentifierCase{"Empty", ""},
                      IdentifierCase{"SubfolderFile", "sub/x.png"}, IdentifierCase{"NoExtension", "UUID"},
                      IdentifierCase{"TrailingDot", "UUID."},
                      IdentifierCase{"UppercaseExtension", "UUID.PNG"},
                      IdentifierCase{"PictureThenParent", "UUID.png/.."},
                      IdentifierCase{"LowercaseIdentifier", "0b8d1b2e-7c84-4f3a-9f50-2d6c6e0f3a11.png"},
                      IdentifierCase{"Braced", "{UUID}.png"}, IdentifierCase{"SpaceInExtension", "UUID.p g"},
                      IdentifierCase{"LeadingSlash", "/UUID.png"}),
    quenbrook::test::CaseNameOf{});

// Building the URL checks only the form of the identifier. A missing file shows up later, as a
// null image.
TEST_F(FilterIconStore, ValidIdentifierGivesItsFileURLWithoutTheFile) {
    const QString id = newIdentifier("heic");
    EXPECT_EQ(FilterIconAssetStore::assetURLForAssetIdentifier(id),
              QUrl::fromLocalFile(folder() + QLatin1Char('/') + id));
    EXPECT_TRUE(FilterIconAssetStore::imageForAssetIdentifier(id).isNull());
}

// --- cache and override -----------------------------------------------------------------------------

TEST_F(FilterIconStore, SettingOrClearingTheOverrideEmptiesTheCache) {
    const auto stored = store(writePng(source(QStringLiteral("a.png"))));
    ASSERT_TRUE(stored);
    EXPECT_GT(FilterIconAssetStore::cachedImageCount(), 0);
    // The new folder does not exist yet; the store() call further down succeeds only because
    // storing creates it.
    FilterIconAssetStore::setAssetDirectoryOverrideURL(
        QUrl::fromLocalFile(home_.filePath(QStringLiteral("elsewhere"))));
    EXPECT_EQ(FilterIconAssetStore::cachedImageCount(), 0);
    EXPECT_EQ(FilterIconAssetStore::assetDirectoryURL(),
              QUrl::fromLocalFile(home_.filePath(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(store(writePng(source(QStringLiteral("b.png")))));
    EXPECT_GT(FilterIconAssetStore::cachedImageCount(), 0);
    FilterIconAssetStore::clearAssetDirectoryOverride();
    EXPECT_EQ(FilterIconAssetStore::cachedImageCount(), 0);
    // The cost is the pixel data in bytes: 10 x 20 pixels at 4 bytes each gives 800.
    EXPECT_EQ(FilterIconAssetStore::imageCacheCost(QImage(10, 20, QImage::Format_ARGB32)), 800);
}

// --- clean-up ---------------------------------------------------------------------------------------

TEST_F(FilterIconStore, PruneRemovesExactlyTheUnreferencedImages) {
    // Pruning before anything has been stored, when the asset folder does not exist yet, must
    // simply report nothing removed.
    EXPECT_TRUE(
        FilterIconAssetStore::pruneUnusedAssetIdentifiersWithReferencedAssetIdentifiers({}).isEmpty());

    const auto kept = store(writePng(source(QStringLiteral("kept.png"))));
    const auto unused = store(writePng(source(QStringLiteral("unused.png"))));
    ASSERT_TRUE(kept && unused);
    const QString keptId = kept->value(QStringLiteral("value")).toString();
    const QString unusedId = unused->value(QStringLiteral("value")).toString();
    const QDir dir(folder());
    // QUuid writes lower-case digits, which isValidAssetIdentifier refuses. Pruning is more
    // lenient about case and must still remove such a file when nothing refers to it.
    const QString lowerUuid = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".gif");
    writeBytes(dir.filePath(lowerUuid), "GIF89a");
    // This and the next three entries must survive although nothing refers to them: a name that is
    // no UUID, a hidden file, an unsupported extension, and a directory with an otherwise valid
    // name.
    const QString notUuid = QStringLiteral("holiday.png");
    writeBytes(dir.filePath(notUuid), "x");
    const QString hidden = QLatin1Char('.') + newIdentifier();
    writeBytes(dir.filePath(hidden), "x");
    const QString otherKind = newIdentifier("txt");
    writeBytes(dir.filePath(otherKind), "x");
    const QString folderEntry = newIdentifier();
    dir.mkdir(folderEntry);
    ASSERT_TRUE(FilterIconAssetStore::hasCachedImageForAssetIdentifier(unusedId));

    // Off the main thread, as at launch.
    QStringList removed;
    std::thread worker([&] {
        // "other.png" matches no file in the folder; a stale reference like this must neither fail
        // nor affect what is removed. The worker writes the captured list, and join() makes it
        // safe to read afterwards.
        removed = FilterIconAssetStore::pruneUnusedAssetIdentifiersWithReferencedAssetIdentifiers(
            {keptId, QStringLiteral("other.png")});
    });
    worker.join();

    // Both lists are sorted because the order in which files are removed is not part of what is
    // checked.
    removed.sort();
    QStringList expected{unusedId, lowerUuid};
    expected.sort();
    EXPECT_EQ(removed, expected);
    // Pruning must drop the cached image along with the file, otherwise the removed icon would
    // still be served from memory.
    EXPECT_FALSE(FilterIconAssetStore::hasCachedImageForAssetIdentifier(unusedId));
    // The Hidden flag is needed for the dot-file to be listed at all; without it the comparison
    // would miss one survivor.
    const QStringList left =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QStringList expectedLeft{keptId, notUuid, hidden, otherKind, folderEntry};
    expectedLeft.sort();
    EXPECT_EQ(left, expectedLeft);
    // This variant returns a count. First the only candidate left is referenced, giving 0; with no
    // references that same file goes, giving 1, while the four foreign entries are still not
    // counted.
    EXPECT_EQ(FilterIconAssetStore::pruneUnusedAssetsWithReferencedAssetIdentifiers({keptId}), 0);
    EXPECT_EQ(FilterIconAssetStore::pruneUnusedAssetsWithReferencedAssetIdentifiers({}), 1);
}

}  // namespace
