// Symbols tinted at paint time: they follow the palette of their widget as it changes, the screen
// scale, and the disabled and highlighted looks; looks worked out from the palette follow it too.
#include "kit/ui/PaletteTintedIcon.h"

#include "CaseNames.h"
#include "WaitFor.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quenbrook {
namespace {

// A dark square in the middle of a transparent one, large enough to be drawn sharp at scale 2.
QIcon squareTemplate() {
    QPixmap source(64, 64);
    source.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap goes into the icon; a pixmap should
        // not be copied while it is still being painted on.
        QPainter painter(&source);
        // Covers pixels 16 to 47 of 64. Scaled to 16 pixels that is 4 to 11, so the sampled centre
        // lies well inside the square. The fill colour differs from those the tests expect, so an
        // untinted icon fails.
        painter.fillRect(QRect(16, 16, 32, 32), QColor(0x2e, 0x34, 0x36));
    }
    QIcon icon(source);
    // Marks the icon as a template to be tinted. The photo in a later test lacks this mark and
    // keeps its colours.
    icon.setIsMask(true);
    return icon;
}

// Reads device pixels, so a 16-point pixmap at scale 2 is sampled at (16, 16) of 32 by 32.
QColor centre(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Changes one role in one group of a copy and sets the whole palette back, so earlier calls on the
// same widget keep their effect.
void setColour(QWidget& widget, QPalette::ColorGroup group, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(group, role, colour);
    widget.setPalette(palette);
}

struct ModeCase {
    const char* name;
    QIcon::Mode mode;
    QColor expected;
};

class PaletteTintedIconModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PaletteTintedIconModes, DrawInTheColourOfTheirLook) {
    QWidget widget;
    setColour(widget, QPalette::Active, QPalette::ButtonText, Qt::red);
    setColour(widget, QPalette::Disabled, QPalette::ButtonText, Qt::gray);
    setColour(widget, QPalette::Active, QPalette::HighlightedText, Qt::white);
    // The first role colours the normal and disabled looks, each from its own palette group; the
    // second colours both the active and the selected look.
    const QIcon icon =
        paletteTintedIcon(squareTemplate(), &widget, QPalette::ButtonText, QPalette::HighlightedText);
    EXPECT_EQ(centre(icon.pixmap(QSize(16, 16), 1.0, GetParam().mode)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, PaletteTintedIconModes,
                         ::testing::Values(ModeCase{"normal", QIcon::Normal, QColor(Qt::red)},
                                           ModeCase{"disabled", QIcon::Disabled, QColor(Qt::gray)},
                                           ModeCase{"active", QIcon::Active, QColor(Qt::white)},
                                           ModeCase{"selected", QIcon::Selected, QColor(Qt::white)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PaletteTintedIcon, FollowsThePaletteAndTheScaleOfEachDraw) {
    QWidget widget;
    setColour(widget, QPalette::Active, QPalette::ButtonText, Qt::black);
    const QIcon icon = paletteTintedIcon(squareTemplate(), &widget);
    EXPECT_EQ(centre(icon.pixmap(QSize(16, 16), 1.0)), QColor(Qt::black));

    // A switch to dark: the same icon, the new colour.
    setColour(widget, QPalette::Active, QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    // The icon was made before the change and is not made again, so a picture kept from the first
    // draw would still be black.
    EXPECT_EQ(centre(icon.pixmap(QSize(16, 16), 1.0)), QColor(0xe8, 0xe8, 0xea));

    const QPixmap sharp = icon.pixmap(QSize(16, 16), 2.0);
    // Twice the pixels for the same 16 points: the symbol is drawn at the higher resolution, not
    // enlarged on screen.
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.deviceIndependentSize().toSize(), QSize(16, 16));
    EXPECT_EQ(centre(sharp), QColor(0xe8, 0xe8, 0xea));
}

TEST(PaletteTintedIcon, KeepsColourIconsAndOutlivesItsWidget) {
    QPixmap photo(16, 16);
    photo.fill(QColor(0x20, 0x80, 0x40));
    auto widget = std::make_unique<QWidget>();
    const QIcon kept = paletteTintedIcon(QIcon(photo), widget.get());
    EXPECT_EQ(centre(kept.pixmap(QSize(16, 16), 1.0)), QColor(0x20, 0x80, 0x40));

    const QIcon tinted = paletteTintedIcon(squareTemplate(), widget.get());
    // The icon must not depend on the widget staying alive; with it gone, the tint comes from the
    // application's palette.
    widget.reset();
    // The application's colours then.
    EXPECT_EQ(centre(tinted.pixmap(QSize(16, 16), 1.0)), QApplication::palette().color(QPalette::ButtonText));
    // A null icon stays null instead of becoming an icon that draws nothing, and a null widget is
    // accepted with it.
    EXPECT_TRUE(paletteTintedIcon(QIcon(), nullptr).isNull());
}

TEST(ShadeText, FollowsTheApplicationPalette) {
    // Kept for the last line of the test, because the application's palette is shared with the
    // tests that run afterwards.
    const QPalette original = QApplication::palette();
    QWidget window;
    auto* label = new QLabel(QStringLiteral("secondary"), &window);
    window.show();
    shadeText(label, QPalette::WindowText, 0.5);
    // The shade is the palette's own text colour at half opacity, not a fixed grey, which is why
    // it can follow a switch to dark.
    QColor expected = original.color(QPalette::WindowText);
    expected.setAlphaF(0.5);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), expected);

    QPalette dark = original;
    // Two roles change: the text colour shows that the shade is worked out anew, and the window
    // colour shows that shading one role has not frozen the others.
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    QApplication::setPalette(dark);
    QColor light(0xe8, 0xe8, 0xea);
    light.setAlphaF(0.5);
    // The windows hear of the change through the event loop.
    EXPECT_TRUE(test::waitUntil([&] { return label->palette().color(QPalette::WindowText) == light; }))
        << label->palette().color(QPalette::WindowText).name(QColor::HexArgb).toStdString();
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0x2b, 0x2b, 0x2d)) << "the other roles follow";
    QApplication::setPalette(original);
}

}  // namespace
}  // namespace quenbrook
