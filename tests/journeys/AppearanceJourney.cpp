// The look of the main window as a person sees it, at the desktop's scale 1 and 2, in the light
// appearance and after "Always Dark" was chosen in the settings: the screen is read back and the window's
// own area measured, and the pictures are kept for a look (build/screenshots/journeys/appearance-*.png).
#include "CaseNames.h"
#include "Journey.h"

#include <QCborValue>

using namespace quenbrook::journey;

namespace {

struct Scale {
    const char* name;
    const char* factor;
};

// The mean brightness (0 to 255) of a part of a picture.
double meanLightness(const QImage& image, const QRect& area) {
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty()) {
        return -1;
    }
    double sum = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            sum += QColor(image.pixel(x, y)).lightness();
        }
    }
    return sum / (((inside.width() + 1) / 2) * ((inside.height() + 1) / 2));
}

class AppearanceJourney : public Journey, public ::testing::WithParamInterface<Scale> {
  protected:
    // The main window shown, the pointer away from it, the picture taken and the window's area measured.
    double lookAt(const QString& window, const QString& name) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("995")});
        EXPECT_TRUE(waitForStill(geometry(window)));
        const QImage shot =
            screenshot(QStringLiteral("appearance-%1-%2").arg(name, QString::fromLatin1(GetParam().name)));
        return meanLightness(shot, geometry(window));
    }
};

TEST_P(AppearanceJourney, TheWindowTurnsDarkWhenAlwaysDarkIsChosen) {
    qputenv("QT_SCALE_FACTOR", GetParam().factor);
    const QString window = launch();
    qunsetenv("QT_SCALE_FACTOR");
    ASSERT_FALSE(window.isEmpty());
    addFile(QStringLiteral("Reports/quarterly report.txt"));
    addFile(QStringLiteral("Reports/budget.csv"));
    const QRect frame = geometry(window);
    // The window keeps its size in points: twice the pixels at scale 2.
    EXPECT_GE(frame.width(), 550 * QByteArray(GetParam().factor).toInt()) << frame.width();

    activate(window);
    const double light = lookAt(window, QStringLiteral("light"));

    // Settings, the Appearance tab, the third of the appearance choices in its row: "Always Dark".
    keys({QStringLiteral("ctrl+comma")});
    QString settings;
    ASSERT_TRUE(waitFor([&] {
        return !(settings = visibleWindow(QStringLiteral("Quenbrook Settings"))).isEmpty();
    })) << output().toStdString();
    activate(settings);
    keys({QStringLiteral("ctrl+Tab"), QStringLiteral("Tab"), QStringLiteral("Right"),
          QStringLiteral("Right")});
    EXPECT_TRUE(waitFor([] { return storedSetting(QStringLiteral("UIMode")) == QVariant(2); }))
        << storedSetting(QStringLiteral("UIMode")).toString().toStdString();
    screenshot(QStringLiteral("appearance-settings-dark-%1").arg(QString::fromLatin1(GetParam().name)));
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([] { return visibleWindow(QStringLiteral("Quenbrook Settings")).isEmpty(); }));

    // Back through the tray icon, as a person brings the window back.
    if (visibleWindow(kMainWindowTitle).isEmpty()) {
        clickAt(trayIcon().center());
    }
    ASSERT_TRUE(waitFor([&] { return !visibleWindow(kMainWindowTitle).isEmpty(); }))
        << output().toStdString();
    const double dark = lookAt(visibleWindow(kMainWindowTitle), QStringLiteral("dark"));
    EXPECT_GT(light, 150) << "light " << light;
    EXPECT_LT(dark, 110) << "dark " << dark;
}

INSTANTIATE_TEST_SUITE_P(Scales, AppearanceJourney, ::testing::Values(Scale{"1x", "1"}, Scale{"2x", "2"}),
                         [](const auto& info) {
                             return std::string(info.param.name) == "1x" ? "Scale1" : "Scale2";
                         });

}  // namespace
