/*
 * Checks the picture that follows the pointer during a sidebar drag. A given image must be fitted
 * into a square of the asked side with its proportions kept; without one the named symbol is
 * drawn, and an unknown symbol leaves a transparent square of the right size.
 */
#include "CaseNames.h"
#include "model/QBFilterIconRenderer.h"
#include "sidebar/DragImage.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>

namespace quenbrook {
namespace {

struct ImageCase {
    std::string name;
    QSize natural;
    int side;
    // In device-independent pixels, so the result holds at any screen scale.
    QSizeF expected;
};

class DragImageSizeTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(DragImageSizeTest, FitsTheImageIntoTheSquare) {
    const ImageCase& c = GetParam();
    QImage source(c.natural, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::blue);
    const QImage made = makeDragImage(source, QStringLiteral("line.3.horizontal.decrease.circle"), c.side);
    EXPECT_EQ(made.deviceIndependentSize(), c.expected);
    // The picture itself, not the symbol: the centre keeps the image's colour.
    const QColor centre = made.pixelColor(made.width() / 2, made.height() / 2);
    EXPECT_EQ(centre.blue(), 255);
}

// The longer edge decides the factor: 64 x 32 into 32 is halved to 32 x 16, 16 x 8 is doubled to
// the same, and 10 x 40 takes 0.8 and gives 8 x 32.
INSTANTIATE_TEST_SUITE_P(Sizes, DragImageSizeTest,
                         ::testing::Values(ImageCase{"wide image scaled down", {64, 32}, 32, {32, 16}},
                                           ImageCase{"small wide image scaled up", {16, 8}, 32, {32, 16}},
                                           ImageCase{"tall image", {10, 40}, 32, {8, 32}},
                                           ImageCase{"square image", {128, 128}, 32, {32, 32}}),
                         test::CaseNameOf{});

// True as soon as one pixel is not fully transparent.
bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(DragImage, WithoutAnImageDrawsTheSymbolSideBySide) {
    QBFilterIconRenderer::prepareIconTheme();
    const QImage made = makeDragImage(QImage(), QStringLiteral("line.3.horizontal.decrease.circle"), 32);
    EXPECT_EQ(made.deviceIndependentSize(), QSizeF(32, 32));
    EXPECT_TRUE(hasInk(made));
}

// The size must still be right, so the caller gets a usable image even with nothing drawn.
TEST(DragImage, AnUnknownSymbolGivesAnEmptySquare) {
    QBFilterIconRenderer::prepareIconTheme();
    const QImage made = makeDragImage(QIcon(), QStringLiteral("no.such.symbol.anywhere"), 24);
    EXPECT_EQ(made.deviceIndependentSize(), QSizeF(24, 24));
    EXPECT_FALSE(hasInk(made));
}

}  // namespace
}  // namespace quenbrook
