// Where the main window opens, as a person sees it on the desktop: under the tray icon, at the pointer
// with "Pop window up at mouse cursor" (the list scrolled or not), and under the icon again once that is
// turned off; never over the tray icon that toggles it, always inside the screen's work area.
#include "Journey.h"

#include <QCborMap>
#include <QCborValue>

using namespace quenbrook::journey;

namespace {

class PlacementJourney : public Journey {
  protected:
    static bool waitForHidden() {
        return waitFor([] { return visibleWindow(kMainWindowTitle).isEmpty(); });
    }
    static bool waitForShown() {
        return waitFor([] { return !visibleWindow(kMainWindowTitle).isEmpty(); });
    }

    // Settings (Ctrl+,), General: "Pop window up at mouse cursor" clicked; Escape closes Settings.
    void toggleOpenAtCursor(const QString& window, bool expected) {
        activate(window);
        keys({QStringLiteral("ctrl+comma")});
        QString settings;
        ASSERT_TRUE(waitFor([&] {
            return !(settings = visibleWindow(QStringLiteral("Quenbrook Settings"))).isEmpty();
        })) << output().toStdString();
        ASSERT_TRUE(waitForActive(settings)) << activeWindow().toStdString();
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), settings, QStringLiteral("36"),
                 QStringLiteral("%1").arg(kOpenAtCursorRow), QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(waitFor([&] {
            return storedSetting(QStringLiteral("OpenAtCursor")) == QVariant(expected);
        })) << storedSetting(QStringLiteral("OpenAtCursor")).toString().toStdString();
        screenshot(expected ? QStringLiteral("placement-settings-at-cursor-on")
                            : QStringLiteral("placement-settings-at-cursor-off"));
        keys({QStringLiteral("Escape")});
        ASSERT_TRUE(waitFor([&] { return visibleWindow(QStringLiteral("Quenbrook Settings")).isEmpty(); }));
    }

    // The window's frame, the window manager's decorations included, is inside the work area and
    // clear of the tray icon.
    static void expectInsideTheWorkAreaOffTheIcon(const QString& window) {
        const QRect frame = frameOf(window);
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(work.contains(frame)) << rectText(frame) << " in " << rectText(work);
        EXPECT_FALSE(frame.intersects(trayIcon())) << rectText(frame) << " over " << rectText(trayIcon());
    }

    static std::string rectText(const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .toStdString();
    }

    static void clickTrayIcon() { clickAt(trayIcon().center()); }

    // Shows the window with the hot key with the pointer at `pointer`.
    static void showWithHotKeyAt(const QPoint& pointer) {
        xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
        keys({QStringLiteral("super+z")});
    }

    // The "Pop window up at mouse cursor" check box, down from the top of the Settings window.
    static constexpr int kOpenAtCursorRow = 197;
};

TEST_F(PlacementJourney, AtTheCursorOffTheTrayIconAndUnderItAgainOnceTurnedOff) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    QStringList paths;
    for (int i = 0; i < 30; ++i) {
        paths << addFile(QStringLiteral("Notes/placement-%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    }
    ASSERT_TRUE(waitFor([&] { return !entry(paths.last()).isEmpty(); })) << output().toStdString();
    const QRect tray = trayIcon();
    ASSERT_FALSE(tray.isEmpty());

    // Attached under the icon, as at the first start (shown again once the icon is in the tray).
    clickTrayIcon();
    ASSERT_TRUE(waitForHidden());
    clickTrayIcon();
    ASSERT_TRUE(waitForShown()) << output().toStdString();
    EXPECT_TRUE(waitForSettledPlace(window));
    expectInsideTheWorkAreaOffTheIcon(window);
    const QRect attached = clientArea(window);
    screenshot(QStringLiteral("placement-attached"));

    toggleOpenAtCursor(window, true);

    // With the pointer on the tray icon the window would reach over it: it opens under it instead, and
    // the icon still puts it away.
    clickTrayIcon();
    ASSERT_TRUE(waitForHidden());
    clickTrayIcon();
    ASSERT_TRUE(waitForShown()) << output().toStdString();
    EXPECT_TRUE(waitForSettledPlace(window));
    expectInsideTheWorkAreaOffTheIcon(window);
    screenshot(QStringLiteral("placement-at-cursor-on-the-tray-icon"));
    clickTrayIcon();
    ASSERT_TRUE(waitForHidden()) << output().toStdString();

    // With the pointer in the screen's middle the window opens around it: the pointer on a row of the
    // list (the first it shows), a little in from the list's left edge.
    const QPoint middle(700, 500);
    showWithHotKeyAt(middle);
    ASSERT_TRUE(waitForShown()) << output().toStdString();
    EXPECT_TRUE(waitForSettledPlace(window));
    QRect area = clientArea(window);
    screenshot(QStringLiteral("placement-at-cursor"));
    EXPECT_TRUE(area.contains(middle)) << rectText(area);
    EXPECT_LT(middle.y() - area.top(), 130) << rectText(area);
    expectInsideTheWorkAreaOffTheIcon(window);

    // The list scrolled down a long way: the pointer still lands on a row near the top of the list,
    // not where the first row would be far above the window.
    activate(window);
    keys({QStringLiteral("ctrl+2"), QStringLiteral("End")});
    // The list scrolls in the program's own time; the hot key's hide comes after it in any case, and
    // the show after that is what is measured.
    pause(300);
    keys({QStringLiteral("super+z")});
    ASSERT_TRUE(waitForHidden());
    showWithHotKeyAt(middle);
    ASSERT_TRUE(waitForShown()) << output().toStdString();
    EXPECT_TRUE(waitForSettledPlace(window));
    area = clientArea(window);
    screenshot(QStringLiteral("placement-at-cursor-scrolled"));
    EXPECT_TRUE(area.contains(middle)) << rectText(area);
    EXPECT_LT(middle.y() - area.top(), 130) << rectText(area);

    // "At cursor" turned off: the next show is under the tray icon again, where it was at the start.
    toggleOpenAtCursor(window, false);
    keys({QStringLiteral("super+z")});
    ASSERT_TRUE(waitForHidden());
    showWithHotKeyAt(QPoint(300, 800));
    ASSERT_TRUE(waitForShown()) << output().toStdString();
    EXPECT_TRUE(waitForSettledPlace(window));
    screenshot(QStringLiteral("placement-attached-again"));
    EXPECT_EQ(clientArea(window).topLeft(), attached.topLeft()) << rectText(clientArea(window));
    expectInsideTheWorkAreaOffTheIcon(window);
    EXPECT_EQ(storedSetting(QStringLiteral("Attached")), QVariant(true));
}

}  // namespace
