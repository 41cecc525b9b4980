// HEIF pictures a hostile file makes: these open libheif, so they run apart from the tests that check
// other pictures never do.
#include "TestPaths.h"
#include "platform/graphics/ImageDecoder.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using quenbrook::platform::ImageDecoder;

namespace {

// A HEIF file of 508 bytes that declares a 16 x 16 picture made of one tile whose coded stream names
// a 14441 x 27759 picture: the decoder took 2.7 GB for it. Such a tile is refused before decoding.
TEST(HeifPictures, ATileLargerThanItsFileDeclaresIsRefused) {
    QFile file(QStringLiteral(QB_TEST_DATA_DIR "/pictures/heif-tile-larger-than-declared.heic"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ImageDecoder::decode(file.readAll()).isNull());
}

}  // namespace
