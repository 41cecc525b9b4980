// The main window among the program's other windows and the window manager: moved and resized with
// the window manager's title-bar drag and modifier-drag it stays up; when one of our windows closes the
// keyboard comes back to the main window; a hot-key show brings an open Settings or rule editor back in
// front; our own questions open above the floating main window.
#include "Journey.h"

#include <QCborMap>
#include <QCborValue>

using namespace quenbrook::journey;

namespace {

// The cog button in the main window's client area, after the sidebar button of the toolbar; the menu's
// "Check for Updates..." is eight presses of Down away.
const QPoint kCogButton(52, 23);
constexpr int kCheckForUpdatesDowns = 8;
// The first filter's tile in the sidebar, and the controls bar's filter button from the bottom left.
const QPoint kFirstFilterTile(22, 48 + 60);
constexpr int kFilterButtonX = 69;
constexpr int kFilterButtonFromBottom = 22;
// Openbox's title bar over the client area.
constexpr int kTitleBarAbove = 11;

const QString kSettingsTitle = QStringLiteral("Quenbrook Settings");

class FocusJourney : public Journey {
  protected:
    // The window manager's clients bottom to top, as decimal window ids (as xdotool names them).
    static QStringList stackingOrder() {
        const QString answer =
            onDisplay(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                                QStringLiteral("_NET_CLIENT_LIST_STACKING")})
                .out;
        QStringList order;
        static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
        for (auto match = hex.globalMatch(answer); match.hasNext();) {
            order << QString::number(match.next().captured(0).toULongLong(nullptr, 16));
        }
        return order;
    }

    static bool isAbove(const QString& upper, const QString& lower) {
        const QStringList order = stackingOrder();
        return order.contains(upper) && order.contains(lower) && order.indexOf(upper) > order.indexOf(lower);
    }

    static QString waitForWindow(const QString& title) {
        QString found;
        waitFor([&] { return !(found = visibleWindow(title)).isEmpty(); });
        return found;
    }

    // The pointer moved there (no --sync: it waits for a motion that never comes when it is there).
    static void pointTo(const QPoint& at) {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(100);
    }

    // A drag with the left button from one point to another, in steps as a hand moves, with keys held.
    static void drag(const QPoint& from, const QPoint& to, const QString& held = {}) {
        pointTo(from);
        if (!held.isEmpty()) {
            xdotool({QStringLiteral("keydown"), held});
        }
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = from + (to - from) * step / 8;
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
            QThread::msleep(60);
        }
        // Held still a while at the end: a drag that hid the window would have done so by now.
        QThread::msleep(700);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        if (!held.isEmpty()) {
            xdotool({QStringLiteral("keyup"), held});
        }
    }

    // Opens the cog menu with a click and chooses the entry `downs` presses of Down away.
    void chooseFromProductMenu(const QString& window, int downs) {
        ASSERT_FALSE(openPopup([&] {
                         xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                  QString::number(kCogButton.x()), QString::number(kCogButton.y()),
                                  QStringLiteral("click"), QStringLiteral("1")});
                     }).isEmpty());
        keys(QStringList(downs, QStringLiteral("Down")) + QStringList{QStringLiteral("Return")});
    }

    void hotKey() { keys({QStringLiteral("super+z")}); }

    // In a fresh home the fifth show asks whether to start at login: the window is put away and shown
    // again by the hot key until the settings count five shows, and that show's question is waited for
    // in full. Each show is followed until the settings counted it: a hot key pressed while the question
    // was still coming would meet it instead of the window. Answers the question (empty if none came).
    QString showUntilTheLoginQuestion(const QString& window, const std::function<bool()>& mainWindowShown) {
        const auto opens = [] { return storedSetting(QStringLiteral("Opens")).toInt(); };
        for (int show = 0; show < 6 && opens() < 5; ++show) {
            const int before = opens();
            hotKey();
            EXPECT_TRUE(waitFor([&] { return !mainWindowShown(); })) << show;
            hotKey();
            EXPECT_TRUE(waitFor(mainWindowShown)) << show;
            EXPECT_TRUE(waitFor([&] { return opens() > before; })) << show;
        }
        QString question;
        waitFor([&] { return !(question = otherWindowTitled(kMainWindowTitle, window)).isEmpty(); });
        return question;
    }
};

// A title-bar drag and a Super-drag (the test desktop's openbox moves windows with Super held, as GNOME
// does) move the window without hiding it; a Super+right-drag resizes it. Moved far from the tray icon
// it is no longer attached, and the next show leaves it where it was put.
TEST_F(FocusJourney, TheWindowMovesAndResizesWithoutHiding) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    const QRect start = clientArea(window);

    // The title bar dragged left and down.
    const QPoint grip(start.center().x(), start.top() - kTitleBarAbove);
    drag(grip, grip + QPoint(-400, 120));
    EXPECT_FALSE(visibleWindow(kMainWindowTitle).isEmpty()) << output().toStdString();
    QRect moved;
    EXPECT_TRUE(waitFor([&] { return (moved = clientArea(window)).left() < start.left() - 300; }))
        << moved.left() << " " << start.left();
    screenshot(QStringLiteral("focus-window-dragged-by-its-title-bar"));
    EXPECT_TRUE(waitFor([] { return storedSetting(QStringLiteral("Attached")) == QVariant(false); }))
        << output().toStdString();
    EXPECT_TRUE(waitForActive(window)) << activeWindow().toStdString();

    // Super-drag from the middle of the window.
    const QRect before = clientArea(window);
    drag(before.center(), before.center() + QPoint(-150, 60), QStringLiteral("super"));
    EXPECT_FALSE(visibleWindow(kMainWindowTitle).isEmpty()) << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return clientArea(window).left() < before.left() - 100; }));

    // Super+right-drag near the bottom right corner resizes it.
    const QRect unsized = clientArea(window);
    pointTo(unsized.bottomRight() - QPoint(20, 20));
    xdotool({QStringLiteral("keydown"), QStringLiteral("super")});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("3")});
    for (int step = 1; step <= 6; ++step) {
        const QPoint at = unsized.bottomRight() - QPoint(20, 20) + QPoint(step * 15, step * 10);
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(60);
    }
    QThread::msleep(700);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("3")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("super")});
    EXPECT_FALSE(visibleWindow(kMainWindowTitle).isEmpty()) << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return clientArea(window).width() > unsized.width() + 40; }))
        << clientArea(window).width() << " " << unsized.width();
    screenshot(QStringLiteral("focus-window-moved-and-resized"));
    EXPECT_FALSE(output().contains(QStringLiteral("autoHide reason=resigned-active")))
        << output().toStdString();

    // Detached: the hot key hides it and brings it back where it was left.
    const QRect left = clientArea(window);
    activate(window);
    hotKey();
    ASSERT_TRUE(waitFor([] { return visibleWindow(kMainWindowTitle).isEmpty(); }));
    hotKey();
    ASSERT_TRUE(waitFor([] { return !visibleWindow(kMainWindowTitle).isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return clientArea(window).topLeft() == left.topLeft(); }))
        << clientArea(window).left() << "," << clientArea(window).top() << " " << left.left() << ","
        << left.top();

    // Another program taking the keyboard still puts the window away.
    activate(window);
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("other-program"),
                                             QStringLiteral("another program")});
    ASSERT_TRUE(other.waitForStarted());
    QString otherWindow;
    ASSERT_TRUE(
        waitFor([&] { return !(otherWindow = visibleWindow(QStringLiteral("other-program"))).isEmpty(); }));
    activate(otherWindow);
    EXPECT_TRUE(waitFor([] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();
    other.terminate();
    other.waitForFinished();
}

// Settings closed with Escape and with the window manager's close, a message box answered, a rule editor
// closed: each time the main window has the keyboard again, its list still the focused panel.
TEST_F(FocusJourney, TheKeyboardComesBackToTheMainWindow) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString alpha = addFile(QStringLiteral("Notes/alpha-focus.txt"));
    const QString beta = addFile(QStringLiteral("Notes/beta-focus.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(alpha).isEmpty() && !entry(beta).isEmpty(); }));
    activate(window);
    keys({QStringLiteral("ctrl+2")});

    const auto settingsClosedWith = [&](const QString& key) {
        keys({QStringLiteral("ctrl+comma")});
        const QString settings = waitForWindow(kSettingsTitle);
        ASSERT_FALSE(settings.isEmpty()) << output().toStdString();
        ASSERT_TRUE(waitForActive(settings)) << activeWindow().toStdString();
        keys({key});
        EXPECT_TRUE(waitFor([] { return visibleWindow(kSettingsTitle).isEmpty(); })) << key.toStdString();
        EXPECT_TRUE(waitForActive(window)) << key.toStdString() << " " << activeWindow().toStdString();
    };
    settingsClosedWith(QStringLiteral("Escape"));
    settingsClosedWith(QStringLiteral("alt+F4"));
    screenshot(QStringLiteral("focus-back-after-settings"));

    // "Check for Updates..." answers in a message box; Return puts it away.
    chooseFromProductMenu(window, kCheckForUpdatesDowns);
    QString box;
    ASSERT_TRUE(waitFor([&] { return !(box = otherWindowTitled(kMainWindowTitle, window)).isEmpty(); }))
        << output().toStdString();
    EXPECT_TRUE(waitForActive(box)) << activeWindow().toStdString();
    EXPECT_TRUE(isAbove(box, window));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return otherWindowTitled(kMainWindowTitle, window).isEmpty(); }));
    EXPECT_TRUE(waitForActive(window)) << activeWindow().toStdString();

    // The rule editor of the first filter, from the controls bar's filter button, closed by the window
    // manager.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
             QString::number(kFirstFilterTile.x()), QString::number(kFirstFilterTile.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([] { return !storedSetting(QStringLiteral("ActiveFilter")).toString().isEmpty(); }));
    ASSERT_FALSE(openPopup([&] {
                     xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                              QString::number(kFilterButtonX),
                              QString::number(clientArea(window).height() - kFilterButtonFromBottom),
                              QStringLiteral("click"), QStringLiteral("1")});
                 }).isEmpty());
    keys({QStringLiteral("Down"), QStringLiteral("Return")});
    QString rules;
    ASSERT_TRUE(waitFor([&] {
        const QStringList found = visibleWindows(QStringLiteral("^Editing Filter"));
        rules = found.value(0).trimmed();
        return !rules.isEmpty();
    })) << output().toStdString();
    ASSERT_TRUE(waitForActive(rules));
    keys({QStringLiteral("alt+F4")});
    EXPECT_TRUE(waitFor([] { return visibleWindows(QStringLiteral("^Editing Filter")).isEmpty(); }));
    EXPECT_TRUE(waitForActive(window)) << activeWindow().toStdString();

    // The list kept the keyboard inside the window: Ctrl+A selects its rows.
    keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+a")});
    EXPECT_TRUE(waitFor([&] {
        return script(QStringLiteral("Count"), {QStringLiteral("selectedEntries")})
            .out.contains(QStringLiteral("2"));
    }));
}

// With Settings or a rule editor open, the hot key hides the main window and brings it back with that
// window in front of it, holding the keyboard, every time.
TEST_F(FocusJourney, AHotKeyShowBringsTheOpenWindowForward) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    keys({QStringLiteral("ctrl+comma")});
    const QString settings = waitForWindow(kSettingsTitle);
    ASSERT_FALSE(settings.isEmpty()) << output().toStdString();
    ASSERT_TRUE(waitForActive(settings));

    for (int round = 0; round < 4; ++round) {
        hotKey();
        ASSERT_TRUE(waitFor([] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << round;
        hotKey();
        ASSERT_TRUE(waitFor([] { return !visibleWindow(kMainWindowTitle).isEmpty(); })) << round;
        EXPECT_TRUE(waitForActive(settings)) << round << " " << activeWindow().toStdString();
        EXPECT_TRUE(waitFor([&] { return isAbove(settings, window); })) << round;
    }
    screenshot(QStringLiteral("focus-hot-key-show-with-settings-open"));
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([] { return visibleWindow(kSettingsTitle).isEmpty(); }));
}

// From the fifth show on, the program asks whether to start at login: the question opens above the
// floating main window, with the keyboard, and has it again when the window is shown again.
TEST_F(FocusJourney, TheLoginQuestionOpensAboveTheWindow) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    QString question =
        showUntilTheLoginQuestion(window, [] { return !visibleWindow(kMainWindowTitle).isEmpty(); });
    ASSERT_FALSE(question.isEmpty()) << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return isAbove(question, window); }))
        << stackingOrder().join(' ').toStdString();
    EXPECT_TRUE(waitForActive(question)) << activeWindow().toStdString();
    // Held a while: the window shown under it does not take the keyboard back.
    pause(600);
    EXPECT_EQ(activeWindow(), question);
    screenshot(QStringLiteral("focus-login-question-above-the-window"));

    // Put away with the window by the hot key and shown again, it has the keyboard again.
    const auto mainWindowShown = [&] {
        for (const QString& each : visibleWindows(QStringLiteral("^Quenbrook$"))) {
            if (each.trimmed() == window) {
                return true;
            }
        }
        return false;
    };
    hotKey();
    ASSERT_TRUE(waitFor([&] { return !mainWindowShown(); })) << output().toStdString();
    screenshot(QStringLiteral("focus-login-question-put-away"));
    hotKey();
    ASSERT_TRUE(waitFor(mainWindowShown)) << output().toStdString();
    ASSERT_TRUE(waitFor([&] { return !(question = otherWindowTitled(kMainWindowTitle, window)).isEmpty(); }))
        << output().toStdString();
    EXPECT_TRUE(waitForActive(question)) << activeWindow().toStdString();
    pause(600);
    EXPECT_EQ(activeWindow(), question);
    // "No" (Escape) puts it away and the keyboard comes back to the window.
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([&] { return otherWindowTitled(kMainWindowTitle, window).isEmpty(); }));
    EXPECT_TRUE(waitForActive(window)) << activeWindow().toStdString();
}

// In a fresh home the fifth show asks whether to start at login: the question waits over the main
// window, which stays on the screen under it, and a click into the list does not take the keyboard from
// it. Put away with the window by the hot key, it goes with it and comes back with it.
TEST_F(FocusJourney, TheLoginQuestionWaitsOverTheWindowThatStaysUnderIt) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    const auto mainWindowShown = [&] {
        for (const QString& each : visibleWindows(QStringLiteral("^Quenbrook$"))) {
            if (each.trimmed() == window) {
                return true;
            }
        }
        return false;
    };
    QString question = showUntilTheLoginQuestion(window, mainWindowShown);
    ASSERT_FALSE(question.isEmpty()) << output().toStdString();
    EXPECT_TRUE(waitForActive(question)) << activeWindow().toStdString();
    // Looked at for a while: the window stays under the question, which keeps the keyboard.
    for (int look = 0; look < 8; ++look) {
        pause(150);
        EXPECT_TRUE(mainWindowShown()) << look << " " << output().toStdString();
        EXPECT_EQ(otherWindowTitled(kMainWindowTitle, window), question) << look;
    }
    EXPECT_EQ(activeWindow(), question);
    screenshot(QStringLiteral("focus-login-question-over-the-window"));

    // A click into the list, beside the question: the question keeps the keyboard and the window stays.
    const QRect area = clientArea(window);
    const QRect asking = frameOf(question);
    QPoint inList(area.left() + 120, area.bottom() - 60);
    if (asking.contains(inList)) {
        inList.setY(asking.top() - 20);
    }
    clickAt(inList);
    pause(600);
    EXPECT_EQ(activeWindow(), question);
    EXPECT_TRUE(mainWindowShown()) << output().toStdString();
    EXPECT_EQ(otherWindowTitled(kMainWindowTitle, window), question);
    // Nothing hid the window for the focus it lost to the question.
    EXPECT_FALSE(output().contains(QStringLiteral("autoHide reason="))) << output().toStdString();

    // The hot key puts the window away with its question, and brings both back.
    hotKey();
    ASSERT_TRUE(waitFor([&] { return !mainWindowShown(); })) << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return otherWindowTitled(kMainWindowTitle, window).isEmpty(); }))
        << "the question went with the window";
    hotKey();
    ASSERT_TRUE(waitFor(mainWindowShown)) << output().toStdString();
    ASSERT_TRUE(waitFor([&] { return !(question = otherWindowTitled(kMainWindowTitle, window)).isEmpty(); }));
    EXPECT_TRUE(waitForActive(question)) << activeWindow().toStdString();
    // "No" (Escape) puts it away and the keyboard comes back to the window.
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([&] { return otherWindowTitled(kMainWindowTitle, window).isEmpty(); }));
    EXPECT_TRUE(waitForActive(window)) << activeWindow().toStdString();
    EXPECT_TRUE(mainWindowShown());
}

}  // namespace
