/*
 * Measures whether a shown window can be read: it renders the window into an image, takes the
 * commonest colour of a widget's area as the background and expects some pixel there to reach a
 * contrast of 3 with it. Other checks ask the widgets themselves whether their text fits and
 * whether controls have a name to say. Failures go through GoogleTest's EXPECT macros, so one pass
 * can report several widgets. When the environment names a folder, rendered pictures are kept
 * there, and a global test environment joins them into one sheet after the tests.
 */
#include "ReadableChecks.h"

#include "CaseNames.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/ui/Appearance.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace quenbrook::test {
namespace {

// Empty when the variable is unset, which turns off both the keeping of pictures and the sheet.
QString sheetFolder() {
    return qEnvironmentVariable("QUENBROOK_SHEET_DIR");
}

// Lays every picture of the folder out on one sheet at the end of the run: a row per window, its looks
// side by side (light and dark at scale 1, then at scale 2). Each program that keeps pictures writes it
// again, so after `make screenshots` it holds all of them.
class SheetWriter : public ::testing::Environment {
  public:
    // Works in two passes, because a column's width is known only once every row has been read:
    // first the pictures are loaded and measured, then they are painted.
    void TearDown() override {
        if (sheetFolder().isEmpty()) {
            return;
        }
        const QDir folder(sheetFolder());
        const QStringList names = folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        static const QRegularExpression look(QStringLiteral("^(.*)_(light|dark)_at_scale_([12])\\.png$"));
        // Rows in the order of their first picture's name; a picture of no known look gets a row alone.
        std::vector<QString> rowNames;
        // A look without a picture stays a null image, whose width and height are 0: it adds
        // nothing to the measures and leaves its cell grey.
        std::map<QString, std::array<QImage, kColumns>> rows;
        for (const QString& name : names) {
            // The sheet is written into the folder it is made from, so one left by an earlier
            // program must not become a picture on the next.
            if (name == QLatin1String("sheet.png")) {
                continue;
            }
            QImage picture(folder.filePath(name));
            // Makes one picture pixel one sheet pixel, so that drawImage covers exactly the
            // width() and height() measured below.
            picture.setDevicePixelRatio(1.0);
            const QRegularExpressionMatch match = look.match(name);
            const QString row = match.hasMatch() ? match.captured(1) : name;
            // The scale picks the pair of columns and the look the place within it: light and dark
            // at scale 1 go to 0 and 1, at scale 2 to 2 and 3. So "main_dark_at_scale_2.png" lands
            // in row "main", column (2 - 1) * 2 + 1 = 3. The pattern admits only scales 1 and 2,
            // which keeps the index below kColumns.
            const int column = match.hasMatch() ? (match.captured(3).toInt() - 1) * 2 +
                                                      (match.captured(2) == QLatin1String("dark") ? 1 : 0)
                                                : 0;
            if (!rows.count(row)) {
                rowNames.push_back(row);
            }
            rows[row][column] = picture;
        }
        if (rowNames.empty()) {
            return;
        }
        std::array<int, kColumns> columnWidths{};
        std::vector<int> rowHeights;
        for (const QString& row : rowNames) {
            int height = 0;
            for (int column = 0; column < kColumns; ++column) {
                const QImage& picture = rows[row][column];
                columnWidths[column] = std::max(columnWidths[column], picture.width());
                height = std::max(height, picture.height());
            }
            rowHeights.push_back(height);
        }
        // A gap follows the last column too: widths of 200, 200, 400 and 400 give 1200 + 4 * 12 =
        // 1248.
        int width = 0;
        for (const int columnWidth : columnWidths) {
            width += columnWidth + kGap;
        }
        int height = 0;
        for (const int rowHeight : rowHeights) {
            height += rowHeight + kGap;
        }
        QImage sheet(width, height, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so the gaps and empty cells need this fill.
        sheet.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&sheet);
        int top = 0;
        for (size_t at = 0; at < rowNames.size(); ++at) {
            int left = 0;
            for (int column = 0; column < kColumns; ++column) {
                painter.drawImage(left, top, rows[rowNames[at]][column]);
                left += columnWidths[column] + kGap;
            }
            top += rowHeights[at] + kGap;
        }
        painter.end();
        sheet.save(folder.filePath(QStringLiteral("sheet.png")));
    }

  private:
    static constexpr int kColumns = 4;
    static constexpr int kGap = 12;
};

// In the same file as keepPicture: every program that keeps a picture writes the sheet.
const auto* const sheetWriter = ::testing::AddGlobalTestEnvironment(new SheetWriter);

// Turns an sRGB channel from 0 to 1 into linear light, as relative luminance needs: 0.5 becomes
// about 0.214. Near black the curve is a straight line.
double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0, white 1 and pure blue only 0.0722.
double luminance(const QColor& colour) {
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// Shown widgets of the window, in the order of the tree.
template <class Widget>
std::vector<Widget*> shown(QWidget* window) {
    // findChildren looks below the window, so the window itself is not among the results. A widget
    // of a window that is not shown has an empty visible region, so the window must be shown first
    // or nothing is found.
    std::vector<Widget*> found;
    for (Widget* widget : window->findChildren<Widget*>()) {
        // On screen: shown, and not scrolled out of its view.
        if (widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0 &&
            !widget->visibleRegion().isEmpty()) {
            found.push_back(widget);
        }
    }
    return found;
}

// What a screen reader says for the control: its own name, a button's title, a label's own text, or its
// label's text.
QString spokenName(QWidget* widget) {
    // The first source that applies wins. A button without a title returns an empty name here and
    // does not go on to look for a label.
    if (!widget->accessibleName().isEmpty()) {
        return widget->accessibleName();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // The ampersand marks the shortcut letter and is not spoken: "&Save" is read as "Save".
        return button->text().remove(QLatin1Char('&'));
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();  // selectable text
    }
    // A label names a field through its buddy, wherever in the top-level window the two sit.
    for (QLabel* label : widget->window()->findChildren<QLabel*>()) {
        if (label->buddy() == widget) {
            return label->text().remove(QLatin1Char('&'));
        }
    }
    return {};
}

// The exclusions must come before the general test, which would accept these parts: a scroll bar
// is a QAbstractSlider and a header view a QAbstractItemView.
bool isControl(QWidget* widget) {
    if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QHeaderView*>(widget)) {
        return false;  // part of its view
    }
    if (qobject_cast<QTabBar*>(widget) && qobject_cast<QTabWidget*>(widget->parentWidget())) {
        return false;  // the tabs of a tab widget, named with it; each tab by its title
    }
    if (qobject_cast<QLineEdit*>(widget) && qobject_cast<QComboBox*>(widget->parentWidget())) {
        return false;  // the text of an editable combo box, named with it
    }
    if (qobject_cast<QAbstractButton*>(widget) && qobject_cast<QLineEdit*>(widget->parentWidget())) {
        return false;  // a field's own clear button, which Qt names
    }
    // The focus policy catches what the listed classes miss, such as a label whose text can be
    // selected by keyboard.
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
           qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           widget->focusPolicy() != Qt::NoFocus;
}

}  // namespace

// The mode is stored before the appearance is told to update, and events posted by then are
// delivered before returning, so a picture taken next comes after them.
void chooseLook(Appearance& appearance, int uiMode) {
    platform::UserDefaults::standard().setValue(kUIModeKey.name, uiMode);
    appearance.updateAppearanceBasedOnPreference();
    QCoreApplication::processEvents();
}

// The order of the colours does not matter. The result runs from 1 for equal luminance to 21 for
// black and white: (1 + 0.05) / (0 + 0.05).
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Glyphs usually cover less of a widget than what lies behind them, so the most frequent colour
// stands for the background. An area outside the image counts nothing and gives black.
QColor commonColour(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Forcing the alpha to opaque counts pixels that differ only in alpha as one colour; a
            // fully transparent pixel counts as black.
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    QRgb best = 0;
    int most = -1;
    // The map is sorted by value and the comparison is strict, so of two equally frequent colours
    // the lower value wins and the result is the same on each run.
    for (const auto& [rgb, count] : counts) {
        if (count > most) {
            best = rgb;
            most = count;
        }
    }
    return QColor::fromRgb(best);
}

// Smoothed edges blend into the background, so the pixel that stands out most is the one nearest
// the glyph's true colour. An area that is empty or all background gives 1, which fails a check
// for 3.
double glyphContrast(const QImage& image, const QRect& area, const QColor& background) {
    double best = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            best = std::max(best, contrast(QColor::fromRgb(image.pixel(x, y)), background));
        }
    }
    return best;
}

// The icon is painted over the background before measuring, so its half-transparent pixels count
// with the colour they have when blended.
double symbolContrast(const QIcon& icon, const QSize& size, qreal ratio, const QColor& background) {
    const QPixmap drawn = icon.pixmap(size, ratio);
    QImage canvas(drawn.size(), QImage::Format_RGB32);
    canvas.fill(background);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        painter.drawPixmap(0, 0, drawn);
    }
    return glyphContrast(canvas, canvas.rect(), background);
}

// The image is sized in device pixels, and its ratio lets the window paint in points: 400 x 300 at
// ratio 2 gives 800 x 600. Without the ratio set before rendering, the window would fill only a
// quarter of that image.
QImage render(QWidget* window, qreal ratio) {
    QImage image(window->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    window->render(&image);
    return image;
}

// Gives the widget's place in an image made by render with the same ratio. The window must be the
// widget itself or one of its parents, as mapTo requires. Fractions are cut: a widget at (11, 7)
// of 25 x 15 points at ratio 1.5 lies at (16, 10) with 37 x 22 pixels.
QRect pixelRect(const QWidget* widget, const QWidget* window, qreal ratio) {
    const QRect points(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return QRect(QPoint(int(std::floor(points.left() * ratio)), int(std::floor(points.top() * ratio))),
                 QSize(int(points.width() * ratio), int(points.height() * ratio)));
}

bool isIconOnly(const QAbstractButton* button) {
    if (button->icon().isNull()) {
        return false;
    }
    // A tool button can hold a text that its style does not show, so the style counts as well as
    // an empty text.
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        return tool->toolButtonStyle() == Qt::ToolButtonIconOnly || tool->text().isEmpty();
    }
    return button->text().isEmpty();
}

// Identifies a widget in a failure message, such as: QToolButton reload "Reload page".
QString describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        text += QLatin1Char(' ') + widget->objectName();
    }
    if (!widget->accessibleName().isEmpty()) {
        text += QStringLiteral(" \"%1\"").arg(widget->accessibleName());
    }
    return text;
}

// The file name decides the place on the sheet: SheetWriter reads the window and look back from
// it, so a change of naming here must go with its pattern. A picture saved under the same name is
// replaced.
void keepPicture(const QImage& picture, const std::string& window, const std::string& look) {
    if (sheetFolder().isEmpty()) {
        return;
    }
    QDir().mkpath(sheetFolder());
    const QString name = QString::fromStdString(caseName(window + " " + look)) + QStringLiteral(".png");
    picture.save(QDir(sheetFolder()).filePath(name));
}

// Returns how many buttons were measured, so a caller can tell a pass from a window where there
// was nothing to measure. The picture is kept before the checks, so it is there for a failing
// window too.
int expectReadableSymbols(QWidget* window, qreal ratio, const std::string& where, const std::string& name) {
    const QImage image = render(window, ratio);
    keepPicture(image, name.empty() ? window->objectName().toStdString() : name, where);
    int measured = 0;
    for (QAbstractButton* button : shown<QAbstractButton>(window)) {
        if (!isIconOnly(button) || qobject_cast<QLineEdit*>(button->parentWidget())) {
            continue;
        }
        const QRect whole = pixelRect(button, window, ratio);
        const QColor background = commonColour(image, whole);
        // Only the icon's own area is searched, since a button's frame could stand out where the
        // symbol does not. A 16 x 16 icon in a 40 x 30 button at ratio 2 is sought in the middle
        // 32 x 32 of 80 x 60 pixels.
        QRect glyph(QPoint(0, 0), button->iconSize().boundedTo(button->size()) * ratio);
        glyph.moveCenter(whole.center());
        const double ratioFound = glyphContrast(image, glyph, background);
        EXPECT_GE(ratioFound, 3.0) << where << ": " << describe(button).toStdString() << " on "
                                   << background.name().toStdString();
        ++measured;
    }
    return measured;
}

void expectNothingClipped(QWidget* window, const std::string& where) {
    for (QLabel* label : shown<QLabel>(window)) {
        if (label->text().isEmpty()) {
            continue;
        }
        // The size hint of a wrapping label is just one preferred shape, so its height is asked
        // for the width it really has, and its width need only reach the minimum hint.
        const QSize need =
            label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                              : label->sizeHint();
        EXPECT_LE(need.width(), label->width()) << where << ": " << label->text().toStdString();
        EXPECT_LE(need.height(), label->height()) << where << ": " << label->text().toStdString();
    }
    for (QAbstractButton* button : shown<QAbstractButton>(window)) {
        if (button->text().isEmpty() || isIconOnly(button) || qobject_cast<QToolButton*>(button)) {
            continue;
        }
        // A push button's size hint keeps a least width for short titles ("+") and room to spare: its
        // text inside its frame is what must fit.
        int need = button->sizeHint().width();
        // With a title 60 wide, a frame of 2 and an icon of 16, the need is 60 + 4 + 20 = 84. The
        // shortcut ampersand is taken out because it takes no room on screen. Check boxes and
        // radio buttons keep their full size hint.
        if (qobject_cast<QPushButton*>(button)) {
            need = button->fontMetrics().horizontalAdvance(QString(button->text()).remove(QLatin1Char('&'))) +
                   2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            if (!button->icon().isNull()) {
                need += button->iconSize().width() + 4;
            }
        }
        EXPECT_LE(need, button->width()) << where << ": " << button->text().toStdString();
    }
}

void expectNamedControls(QWidget* window, const std::string& where) {
    // A file or symbol name given as the name ("compact-rows-icon") is no name to say; a title the
    // control shows is said as it reads.
    static const QRegularExpression fileName(QStringLiteral("^[a-z0-9]+([-._][a-z0-9]+)+$"));
    // Counted so that a window in which no control was found fails instead of passing with nothing
    // checked.
    int walked = 0;
    // What is on screen: a hidden control (the extension banner's, until it has an offer) is named when
    // it shows.
    for (QWidget* widget : shown<QWidget>(window)) {
        if (!isControl(widget)) {
            continue;
        }
        ++walked;
        const QString name = spokenName(widget);
        EXPECT_FALSE(name.trimmed().isEmpty()) << where << ": " << describe(widget).toStdString();
        // The pattern is tried on the accessible name alone: "save-as" matches, while "Save" and
        // "reload" do not, having a capital or no separator.
        EXPECT_FALSE(fileName.match(widget->accessibleName()).hasMatch())
            << where << ": " << describe(widget).toStdString();
        // Without a visible title, the tooltip is what tells a sighted user what the button does.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && isIconOnly(button)) {
            EXPECT_FALSE(button->toolTip().isEmpty()) << where << ": " << describe(widget).toStdString();
        }
    }
    EXPECT_GT(walked, 0) << where;
}

void expectReadableText(QWidget* window, qreal ratio, const std::string& where) {
    const QImage image = render(window, ratio);
    for (QLabel* label : shown<QLabel>(window)) {
        // A blank label has no glyphs and would measure a contrast of 1; disabled ones are left
        // out, as they are drawn faint on purpose.
        if (label->text().trimmed().isEmpty() || !label->isEnabled()) {
            continue;
        }
        const QRect area = pixelRect(label, window, ratio);
        const QColor background = commonColour(image, area);
        EXPECT_GE(glyphContrast(image, area, background), 3.0)
            << where << ": " << label->text().toStdString() << " on " << background.name().toStdString();
    }
    // A push button's title against the button's own fill, its frame left out.
    for (QPushButton* button : shown<QPushButton>(window)) {
        if (button->text().trimmed().isEmpty() || !button->isEnabled()) {
            continue;
        }
        // Four points on each side in device pixels, rounded up: 8 at ratio 2. A frame left inside
        // could pass for the title's contrast.
        const int inset = int(std::ceil(4 * ratio));
        const QRect area = pixelRect(button, window, ratio).adjusted(inset, inset, -inset, -inset);
        const QColor background = commonColour(image, area);
        EXPECT_GE(glyphContrast(image, area, background), 3.0)
            << where << ": " << button->text().toStdString() << " on " << background.name().toStdString();
    }
    // The pages of text (About, Help): their page's text against the page.
    for (QTextEdit* page : shown<QTextEdit>(window)) {
        if (page->document()->isEmpty()) {
            continue;
        }
        // The viewport leaves out the frame and scroll bars, whose colours are not the page's
        // text.
        const QRect area = pixelRect(page->viewport(), window, ratio);
        const QColor background = commonColour(image, area);
        EXPECT_GE(glyphContrast(image, area, background), 3.0)
            << where << ": " << describe(page).toStdString() << " on " << background.name().toStdString();
    }
}

// Returns the number of symbols measured. The names of controls are not checked here;
// expectNamedControls is a call of its own.
int expectReadable(QWidget* window, const Look& look, const std::string& where, const std::string& name) {
    const int symbols = expectReadableSymbols(window, look.ratio, where, name);
    expectReadableText(window, look.ratio, where);
    expectNothingClipped(window, where);
    return symbols;
}

}  // namespace quenbrook::test
