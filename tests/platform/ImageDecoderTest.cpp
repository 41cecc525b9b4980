#include "platform/graphics/ImageDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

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
void PrintTo(const OtherPictureCase& c, std::ostream* os) {
    *os << c.name;
}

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

}  // namespace
