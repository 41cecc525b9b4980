#pragma once

// What a person sees of a window, measured on a picture of it: every icon-only control's symbol and
// every label's text stand out from their background (at least 3:1), no text is cut off by its widget, every
// control has a name a screen reader can say. The looks are the light and the dark appearance at the screen
// scales 1 and 2.
//
// With QUENBROOK_SHEET_DIR set (`make screenshots`), every picture measured is kept there, and at the
// end of the run they are laid out on one sheet (sheet.png), a row per window and look.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

class QAbstractButton;
class QWidget;

namespace quenbrook {
class Appearance;
}

namespace quenbrook::test {

struct Look {
    const char* name;
    int uiMode;  // 1 light, 2 dark
    qreal ratio;
};

inline void PrintTo(const Look& look, std::ostream* os) {
    *os << look.name;
}

inline auto looks() {
    return ::testing::Values(Look{"light at scale 1", 1, 1.0}, Look{"light at scale 2", 1, 2.0},
                             Look{"dark at scale 1", 2, 1.0}, Look{"dark at scale 2", 2, 2.0});
}

// Sets the appearance setting and applies it, as the settings window does.
void chooseLook(Appearance& appearance, int uiMode);

// The contrast ratio of two colours, 1 (the same) to 21 (black on white).
double contrast(const QColor& a, const QColor& b);
// The colour most pixels of the area have: the background a symbol is drawn on.
QColor commonColour(const QImage& image, const QRect& area);
// The strongest contrast any pixel of the area has against the background: the glyph's core (its
// anti-aliased edge only blends towards the background).
double glyphContrast(const QImage& image, const QRect& area, const QColor& background);
// The symbol itself drawn over the background, for symbols whose place in the widget no public call
// gives (tabs, menu entries).
double symbolContrast(const QIcon& icon, const QSize& size, qreal ratio, const QColor& background);

// The whole window as the screen would show it at that scale.
QImage render(QWidget* window, qreal ratio);
// A widget's place in a picture of its window drawn at that scale.
QRect pixelRect(const QWidget* widget, const QWidget* window, qreal ratio);
bool isIconOnly(const QAbstractButton* button);
QString describe(const QWidget* widget);

// Keeps the picture for the sheet when one is being made; `window` and `look` name it.
void keepPicture(const QImage& picture, const std::string& window, const std::string& look);

// Every icon-only button of the window: its symbol against its background. Returns how many were
// measured. The picture is kept for the sheet under the window's object name, or `name` when given.
int expectReadableSymbols(QWidget* window, qreal ratio, const std::string& where,
                          const std::string& name = {});
// Every label's text, every push button's title and the text of every page of text stands out from its
// background (at least 3:1).
void expectReadableText(QWidget* window, qreal ratio, const std::string& where);
// No text cut off: every label and titled button is at least as large as its text needs.
void expectNothingClipped(QWidget* window, const std::string& where);
// Every control shown has a name a screen reader can say, every icon-only button a tool tip.
void expectNamedControls(QWidget* window, const std::string& where);

// Both checks of what is seen, and the picture kept: the usual measure of one window in one look.
// Returns how many symbols were measured.
int expectReadable(QWidget* window, const Look& look, const std::string& where, const std::string& name = {});

}  // namespace quenbrook::test
