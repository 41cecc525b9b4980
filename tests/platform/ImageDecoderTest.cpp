#include "CaseNames.h"
#include "platform/graphics/ImageDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using quenbrook::platform::ImageDecoder;

namespace {

// The bytes of a 4 x 3 picture written in `format`.
QByteArray pictureBytes(const char* format) {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool libheifIsMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libheif");
}

struct OtherPictureCase {
    const char* name;
    QByteArray bytes;
    bool decodes;
};
class OtherPictures : public ::testing::TestWithParam<OtherPictureCase> {};

// libheif and its decoders cost every process that opens them about 2 MB: only a file that can be
// HEIF opens it, and pictures of every other kind decode as before without it.
TEST_P(OtherPictures, DecodeWithoutOpeningLibheif) {
    const OtherPictureCase& c = GetParam();
    ASSERT_FALSE(libheifIsMapped()) << "opened before this case";
    const QImage image = ImageDecoder::decode(c.bytes);
    EXPECT_EQ(!image.isNull(), c.decodes);
    if (c.decodes) {
        EXPECT_EQ(image.size(), QSize(4, 3));
    }
    EXPECT_FALSE(libheifIsMapped());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherPictures,
    ::testing::Values(OtherPictureCase{"png", pictureBytes("PNG"), true},
                      OtherPictureCase{"jpeg", pictureBytes("JPEG"), true},
                      OtherPictureCase{"bmp", pictureBytes("BMP"), true},
                      OtherPictureCase{"ico", pictureBytes("ICO"), true},
                      OtherPictureCase{"noPicture", QByteArray("not a picture at all"), false},
                      OtherPictureCase{"sevenBytes",
                                       QByteArray("\0\0\0\x18"
                                                  "fty",
                                                  7),
                                       false},
                      OtherPictureCase{"boxOtherThanFtyp", QByteArray("\0\0\0\x18moovheic", 12), false}),
    [](const ::testing::TestParamInfo<OtherPictureCase>& info) { return std::string(info.param.name); });

// ---- thumbnails of plain pictures ----

struct PlainPictureCase {
    const char* name;
    QImage::Format format;
};
class PlainPictures : public ::testing::TestWithParam<PlainPictureCase> {};

// A one-colour picture stays that colour once scaled down, however its file stores the colour (a
// PNG with a colour table of one entry is what many tools write for it).
TEST_P(PlainPictures, KeepTheirColourWhenScaledDown) {
    const QColor pink(255, 105, 180);
    QImage picture(400, 300, GetParam().format);
    if (picture.depth() <= 8) {
        picture.setColorTable({pink.rgb(), qRgb(0, 0, 0)});
        picture.fill(0);
    } else {
        picture.fill(pink);
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pink.png"));
    ASSERT_TRUE(picture.save(path, "PNG"));

    const QImage thumbnail = ImageDecoder::decodeFileScaled(path, QSize(64, 64));
    ASSERT_EQ(thumbnail.size(), QSize(64, 48));
    const QImage scaled = ImageDecoder::scaledInColour(picture, QSize(32, 24));
    ASSERT_EQ(scaled.size(), QSize(32, 24));
    for (const QPoint& at : {QPoint(0, 0), QPoint(31, 17), QPoint(63, 47)}) {
        EXPECT_EQ(QColor(thumbnail.pixel(at)), pink) << at.x() << "," << at.y();
        EXPECT_EQ(QColor(scaled.pixel(at.x() / 2, at.y() / 2)), pink) << at.x() << "," << at.y();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlainPictures,
                         ::testing::Values(PlainPictureCase{"rgb", QImage::Format_RGB32},
                                           PlainPictureCase{"rgb_with_alpha", QImage::Format_ARGB32},
                                           PlainPictureCase{"colour_table", QImage::Format_Indexed8},
                                           PlainPictureCase{"one_bit_colour_table", QImage::Format_Mono}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
