// What a person sees and hears of the main window and the settings window, in the light and the dark
// appearance, at the screen scales 1 and 2: every icon-only control's symbol stands out from its
// background (at least 3:1), as do the settings tabs' and the product menu's symbols; no text is cut
// off by its widget; every control has a name a screen reader can say, and every icon-only button a
// tool tip. A switch of the appearance while the window shows repaints it.
#include "MainWindowAssemblyFixture.h"
#include "SettingsFixture.h"
#include "kit/SettingKeys.h"

#include "kit/SharedConstants.h"
#include "shell/ui/Appearance.h"
#include "window/ui/ControlsBarView.h"
#include "window/ui/MainWindowView.h"
#include "window/ui/QBMainWindow.h"
#include "window/ui/QBSettingsView.h"
#include "window/ui/SettingsWindow.h"

#include "CaseNames.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>

#include <cmath>
#include <map>

namespace quenbrook {
namespace {

// ---- the sheet to look at -----------------------------------------------------------------------------

// With QUENBROOK_SHEET_DIR set (`make screenshots`), every picture measured is kept there, and at the
// end of the run they are laid out on one sheet (sheet.png), a row per window and look.
QString sheetFolder() {
    return qEnvironmentVariable("QUENBROOK_SHEET_DIR");
}

void keepPicture(const QImage& picture, const std::string& window, const std::string& look) {
    if (sheetFolder().isEmpty()) {
        return;
    }
    QDir().mkpath(sheetFolder());
    const QString name = QString::fromStdString(test::caseName(window + " " + look)) + QStringLiteral(".png");
    picture.save(QDir(sheetFolder()).filePath(name));
}

class SheetWriter : public ::testing::Environment {
  public:
    void TearDown() override {
        if (sheetFolder().isEmpty()) {
            return;
        }
        const QDir folder(sheetFolder());
        const QStringList names = folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        std::vector<QImage> pictures;
        int width = 0;
        int height = 0;
        for (const QString& name : names) {
            if (name == QLatin1String("sheet.png")) {
                continue;
            }
            QImage picture(folder.filePath(name));
            picture.setDevicePixelRatio(1.0);
            width = std::max(width, picture.width());
            height += picture.height() + kGap;
            pictures.push_back(picture);
        }
        if (pictures.empty()) {
            return;
        }
        QImage sheet(width, height, QImage::Format_RGB32);
        sheet.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&sheet);
        int top = 0;
        for (const QImage& picture : pictures) {
            painter.drawImage(0, top, picture);
            top += picture.height() + kGap;
        }
        painter.end();
        sheet.save(folder.filePath(QStringLiteral("sheet.png")));
    }

  private:
    static constexpr int kGap = 12;
};

const auto* const sheetWriter = ::testing::AddGlobalTestEnvironment(new SheetWriter);

// ---- measuring a picture -----------------------------------------------------------------------------

double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// The contrast ratio of two colours, 1 (the same) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area have: the background a symbol is drawn on.
QColor commonColour(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (const auto& [rgb, count] : counts) {
        if (count > most) {
            best = rgb;
            most = count;
        }
    }
    return QColor::fromRgb(best);
}

// The strongest contrast any pixel of the area has against the background: the glyph's core (its
// anti-aliased edge only blends towards the background).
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

// The symbol itself drawn over the background, for symbols whose place in the widget no public call
// gives (tabs, menu entries).
double symbolContrast(const QIcon& icon, const QSize& size, qreal ratio, const QColor& background) {
    const QPixmap drawn = icon.pixmap(size, ratio);
    QImage canvas(drawn.size(), QImage::Format_RGB32);
    canvas.fill(background);
    {
        QPainter painter(&canvas);
        painter.drawPixmap(0, 0, drawn);
    }
    return glyphContrast(canvas, canvas.rect(), background);
}

// The whole window as the screen would show it at that scale.
QImage render(QWidget* window, qreal ratio) {
    QImage image(window->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    window->render(&image);
    return image;
}

QRect pixelRect(const QWidget* widget, const QWidget* window, qreal ratio) {
    const QRect points(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return QRect(QPoint(int(std::floor(points.left() * ratio)), int(std::floor(points.top() * ratio))),
                 QSize(int(points.width() * ratio), int(points.height() * ratio)));
}

bool isIconOnly(const QAbstractButton* button) {
    if (button->icon().isNull()) {
        return false;
    }
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        return tool->toolButtonStyle() == Qt::ToolButtonIconOnly || tool->text().isEmpty();
    }
    return button->text().isEmpty();
}

// Shown widgets of the window, in the order of the tree.
template <class Widget>
std::vector<Widget*> shown(QWidget* window) {
    std::vector<Widget*> found;
    for (Widget* widget : window->findChildren<Widget*>()) {
        if (widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0) {
            found.push_back(widget);
        }
    }
    return found;
}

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

// Every icon-only button of the window: its symbol against its background.
void expectReadableSymbols(QWidget* window, qreal ratio, const std::string& where) {
    const QImage image = render(window, ratio);
    keepPicture(image, window->objectName().toStdString(), where);
    int measured = 0;
    for (QAbstractButton* button : shown<QAbstractButton>(window)) {
        if (!isIconOnly(button) || qobject_cast<QLineEdit*>(button->parentWidget())) {
            continue;
        }
        const QRect whole = pixelRect(button, window, ratio);
        const QColor background = commonColour(image, whole);
        QRect glyph(QPoint(0, 0), button->iconSize().boundedTo(button->size()) * ratio);
        glyph.moveCenter(whole.center());
        const double ratioFound = glyphContrast(image, glyph, background);
        EXPECT_GE(ratioFound, 3.0) << where << ": " << describe(button).toStdString() << " on "
                                   << background.name().toStdString();
        ++measured;
    }
    EXPECT_GT(measured, 0) << where << ": no icon-only control measured";
}

// No text cut off: every label and titled button is at least as large as its text needs.
void expectNothingClipped(QWidget* window, const std::string& where) {
    for (QLabel* label : shown<QLabel>(window)) {
        if (label->text().isEmpty()) {
            continue;
        }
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
        EXPECT_LE(button->sizeHint().width(), button->width())
            << where << ": " << button->text().toStdString();
    }
}

// What a screen reader says for the control: its own name, a button's title, or its label's text.
QString spokenName(QWidget* widget) {
    if (!widget->accessibleName().isEmpty()) {
        return widget->accessibleName();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text().remove(QLatin1Char('&'));
    }
    for (QLabel* label : widget->window()->findChildren<QLabel*>()) {
        if (label->buddy() == widget) {
            return label->text().remove(QLatin1Char('&'));
        }
    }
    return {};
}

bool isControl(QWidget* widget) {
    if (qobject_cast<QScrollBar*>(widget)) {
        return false;  // part of its view
    }
    if (qobject_cast<QLineEdit*>(widget) && qobject_cast<QComboBox*>(widget->parentWidget())) {
        return false;  // the text of an editable combo box, named with it
    }
    if (qobject_cast<QAbstractButton*>(widget) && qobject_cast<QLineEdit*>(widget->parentWidget())) {
        return false;  // a field's own clear button, which Qt names
    }
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
           qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           widget->focusPolicy() != Qt::NoFocus;
}

void expectNamedControls(QWidget* window, const std::string& where) {
    // A file or symbol name ("compact-rows-icon") is no name to say.
    static const QRegularExpression fileName(QStringLiteral("^[a-z0-9]+([-._][a-z0-9]+)+$"));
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
        EXPECT_FALSE(fileName.match(name).hasMatch()) << where << ": " << describe(widget).toStdString();
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && isIconOnly(button)) {
            EXPECT_FALSE(button->toolTip().isEmpty()) << where << ": " << describe(widget).toStdString();
        }
    }
    EXPECT_GT(walked, 0) << where;
}

// ---- the looks ---------------------------------------------------------------------------------------

struct Look {
    const char* name;
    int uiMode;  // 1 light, 2 dark
    qreal ratio;
};

void PrintTo(const Look& look, std::ostream* os) {
    *os << look.name;
}

const auto kLooks = ::testing::Values(Look{"light at scale 1", 1, 1.0}, Look{"light at scale 2", 1, 2.0},
                                      Look{"dark at scale 1", 2, 1.0}, Look{"dark at scale 2", 2, 2.0});

void chooseLook(Appearance& appearance, int uiMode) {
    platform::UserDefaults::standard().setValue(kUIModeKey.name, uiMode);
    appearance.updateAppearanceBasedOnPreference();
    QCoreApplication::processEvents();
}

// ---- the main window ---------------------------------------------------------------------------------

class MainWindowLooks : public MainWindowAssemblyTest, public ::testing::WithParamInterface<Look> {
  protected:
    void TearDown() override {
        chooseLook(appearance_, 1);
        MainWindowAssemblyTest::TearDown();
    }
    QBMainWindow* shownWindow() {
        build();
        QBMainWindow* window = assembly_->window();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
    Appearance appearance_;
};

TEST_P(MainWindowLooks, SymbolsStandOutAndNoTextIsCutOff) {
    chooseLook(appearance_, GetParam().uiMode);
    QBMainWindow* window = shownWindow();
    expectReadableSymbols(window, GetParam().ratio, GetParam().name);
    expectNothingClipped(window, GetParam().name);

    // The product menu's entries.
    auto* cog = window->findChild<QToolButton*>(QStringLiteral("cogMenuButton"));
    ASSERT_NE(cog, nullptr);
    QMenu* menu = cog->menu();
    ASSERT_NE(menu, nullptr);
    menu->ensurePolished();
    menu->adjustSize();
    const QColor menuBackground = commonColour(render(menu, 1.0), menu->rect());
    int symbols = 0;
    for (QAction* action : menu->actions()) {
        if (!action->icon().isNull()) {
            EXPECT_GE(symbolContrast(action->icon(), QSize(16, 16), GetParam().ratio, menuBackground), 3.0)
                << action->text().toStdString();
            ++symbols;
        }
    }
    EXPECT_GT(symbols, 5);
}

INSTANTIATE_TEST_SUITE_P(Looks, MainWindowLooks, kLooks, test::CaseNameOf());

TEST_F(MainWindowAssemblyTest, EveryControlHasANameAndEveryIconOnlyButtonATip) {
    build();
    QBMainWindow* window = assembly_->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    expectNamedControls(window, "main window");
}

// The desktop (or the setting) turns dark while the window shows: the window is drawn again in the
// new colours, its symbols with it, and back.
TEST_F(MainWindowAssemblyTest, AnAppearanceSwitchRepaintsTheShownWindow) {
    Appearance appearance;
    chooseLook(appearance, 1);
    build();
    QBMainWindow* window = assembly_->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* toolbar = window->findChild<QWidget*>(QStringLiteral("MainWindowToolbar"));
    ASSERT_NE(toolbar, nullptr);
    // What the screen shows: the window's own pixels, as the last repaint left them.
    const auto toolbarShade = [&] {
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        return commonColour(shot, pixelRect(toolbar, window, shot.devicePixelRatio())).lightness();
    };
    ASSERT_TRUE(test::waitUntil([&] { return toolbarShade() > 128; }));

    chooseLook(appearance, 2);
    EXPECT_TRUE(test::waitUntil([&] { return toolbarShade() < 128; })) << toolbarShade();
    expectReadableSymbols(window, 1.0, "switched to dark");

    chooseLook(appearance, 1);
    EXPECT_TRUE(test::waitUntil([&] { return toolbarShade() > 128; })) << toolbarShade();
    expectReadableSymbols(window, 1.0, "switched back to light");
}

// ---- the settings window -----------------------------------------------------------------------------

class SettingsLooks : public ::testing::TestWithParam<Look>, public test::SettingsFixture {
  protected:
    void TearDown() override { chooseLook(appearance_, 1); }
    Appearance appearance_;
};

TEST_P(SettingsLooks, EveryTabsSymbolsStandOutAndNoTextIsCutOff) {
    chooseLook(appearance_, GetParam().uiMode);
    SettingsWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QBSettingsView*>();
    ASSERT_NE(tabs, nullptr);
    const QImage picture = render(&window, GetParam().ratio);
    for (int index = 0; index < tabs->count(); ++index) {
        const std::string where = GetParam().name + std::string(", ") + tabs->tabText(index).toStdString();
        ASSERT_FALSE(tabs->tabIcon(index).isNull()) << where;
        const QRect tab = tabs->tabBar()->tabRect(index).translated(tabs->tabBar()->mapTo(&window, QPoint()));
        const QColor background =
            commonColour(picture, QRect(tab.topLeft() * GetParam().ratio, tab.size() * GetParam().ratio));
        EXPECT_GE(symbolContrast(tabs->tabIcon(index), tabs->iconSize(), GetParam().ratio, background), 3.0)
            << where;
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
        expectNothingClipped(&window, where);
        keepPicture(render(&window, GetParam().ratio), "settings", where);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, SettingsLooks, kLooks, test::CaseNameOf());

class SettingsNames : public ::testing::Test, public test::SettingsFixture {};

TEST_F(SettingsNames, EveryControlOfEveryTabHasAName) {
    SettingsWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QBSettingsView*>();
    ASSERT_NE(tabs, nullptr);
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
        expectNamedControls(tabs->widget(index), tabs->tabText(index).toStdString());
    }
}

}  // namespace
}  // namespace quenbrook
