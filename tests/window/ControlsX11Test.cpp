// The product menu and the controls bar on a real display: keys come from the X server (xdotool), so
// the shortcuts go through the window system's key mapping and Alt through its modifier state.
#include "CaseNames.h"
#include "FakeItemsListSource.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "TestPaths.h"
#include "WaitFor.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/MainWindowFocusRouter.h"
#include "platform/foundation/UserDefaults.h"
#include "window/ProductMenuServices.h"
#include "window/ui/CogMenuButton.h"
#include "window/ui/ControlsBarView.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace quenbrook {
namespace {

// QProcess::execute blocks until xdotool ends. A missing program or a crash gives a negative code,
// so both count as false, like a non-zero exit. True says only that the keys were sent, not that
// the window has handled them, which is why callers wait for the effect afterwards.
bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

using NoItems = test::FakeItemsListSource;

// Fixture with a CogMenuButton in a plain window. Its services do nothing real: they append a word
// to calls, and the tests read that list to learn which shortcut was answered and in what order.
class ControlsX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        // After a skip the test body does not run but TearDown still does, so TearDown has to cope
        // with a window and model that were not created.
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        home = std::make_unique<test::TempHome>();
        defaults = std::make_unique<platform::UserDefaults>(home->filePath(QStringLiteral("settings.cbor")));
        ProductMenuServices s;
        s.showSettings = [this] { calls << QStringLiteral("settings"); };
        s.terminate = [this] { calls << QStringLiteral("terminate"); };
        // Joins sub to a fixed base, so the logged address shows which page was asked for. The
        // Ctrl+? cases expect the base with nothing after it.
        s.manualURL = [](const QString& sub) {
            return QUrl(QStringLiteral("https://manual.example/") + sub);
        };
        s.openURL = [this](const QUrl& url) { calls << QStringLiteral("open ") + url.toString(); };
        // A plain pointer: defaults has to outlive the button that holds these services. It is
        // declared before window, and TearDown drops window first.
        s.defaults = defaults.get();
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Controls"));
        auto* layout = new QVBoxLayout(window.get());
        // The window is the button's parent and deletes it, so button is a borrowed pointer that
        // dangles once window is reset.
        button = new CogMenuButton(std::make_shared<const ProductMenuServices>(std::move(s)), {}, {},
                                   window.get());
        layout->addWidget(button, 0, Qt::AlignLeft);
        window->resize(560, 140);
    }

    void TearDown() override {
        // The window goes first because the button's services point into this fixture and its
        // settings.
        window.reset();
        if (model) {
            ASSERT_TRUE(test::drainDataModel(*model));
        }
        // The X server keeps its key state after a test ends. If an assertion stops a test between
        // keydown and keyup, Alt would stay held for the tests that follow.
        xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
    }

    // Typed keys go to whichever window has the keyboard, so a test must see true here before it
    // sends any. False means the window did not become active in time.
    bool showActive() {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<QWidget> window;
    CogMenuButton* button = nullptr;
    QStringList calls;
};

// One chord: name becomes the test's name, keys is the chord in xdotool's spelling, and expected
// is the entry that must come first in calls.
struct KeyCase {
    const char* name;
    const char* keys;
    const char* expected;
};

class ControlsX11Shortcut : public ControlsX11, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ControlsX11Shortcut, WorksBeforeTheMenuWasOpened) {
    const KeyCase& c = GetParam();
    ASSERT_TRUE(showActive());
    // --clearmodifiers lifts modifiers that happen to be held, so that only those named in the
    // chord take part.
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QString::fromLatin1(c.keys)}));
    // The key comes from another process through the X connection, so events have to be processed
    // until a service has written to calls.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !calls.isEmpty();
    }));
    EXPECT_EQ(calls.first(), QString::fromLatin1(c.expected));
    EXPECT_FALSE(button->productMenu()->isVisible());
}

// The display runs a US layout: "?" is Shift+/, so the user's Ctrl+? arrives as Ctrl+Shift+?.
INSTANTIATE_TEST_SUITE_P(
    Keys, ControlsX11Shortcut,
    ::testing::Values(KeyCase{"ctrl comma", "ctrl+comma", "settings"},
                      KeyCase{"ctrl question", "ctrl+question", "open https://manual.example/"},
                      KeyCase{"ctrl shift slash", "ctrl+shift+slash", "open https://manual.example/"},
                      KeyCase{"ctrl q", "ctrl+q", "terminate"}),
    [](const auto& info) { return test::caseName(info.param.name); });

// Ctrl+/ belongs to the items list (the search field): the manual's shortcut leaves it alone.
TEST_F(ControlsX11, CtrlSlashDoesNotOpenTheManual) {
    ASSERT_TRUE(showActive());
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+slash")}));
    // A shortcut after it shows that the key was handled and nothing answered it.
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !calls.isEmpty();
    }));
    // Keys are handled in the order sent, so if Ctrl+/ had opened the manual, an "open" entry
    // would stand before "terminate" and the lists would differ.
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate")});
}

// A notice of the program beside the window (parentless and not modal, as the tray warning is) has the
// keyboard: the program's shortcuts still reach the product menu. A modal question holds them.
TEST_F(ControlsX11, ShortcutsWorkFromAnAlertOverTheWindowButNotPastAModalQuestion) {
    ASSERT_TRUE(showActive());
    auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Alert"), QStringLiteral("Note"));
    // The alert deletes itself after close(), so the pointer must not be used past that call.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::NonModal);
    alert->show();
    alert->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !calls.isEmpty();
    }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminate")});
    alert->close();

    // Emptied so that the final check speaks only of the modal part.
    calls.clear();
    ASSERT_TRUE(showActive());
    QMessageBox question(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Sure?"),
                         QMessageBox::Yes | QMessageBox::No);
    // Modality takes effect when a window is shown, so it is set before show(). Unlike exec(),
    // show() returns at once and lets the test go on sending keys.
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    question.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")}));
    // The key reached the question (it has the keyboard) and went no further.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    // Escape works because No is the single button with a rejecting role. It was sent after
    // Ctrl+Q, so once the question has closed, the earlier key has been dealt with too.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !question.isVisible();
    }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ControlsX11, AltHeldAtOpeningAndSwappedWhileOpen) {
    ASSERT_TRUE(showActive());
    QMenu* menu = button->productMenu();
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));
    // Asks the window system for the modifiers instead of relying on events already seen. The menu
    // must not open before Alt counts as held, or the first check would test the wrong state.
    ASSERT_TRUE(
        test::waitUntil([] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }));
    // popup() returns at once, where exec() would block the test. The point is the button's lower
    // left corner.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    EXPECT_TRUE(button->showsAlternates());
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}));
    ASSERT_TRUE(test::waitUntil([&] { return !button->showsAlternates(); }));
    EXPECT_TRUE(menu->isVisible()) << "Alt does not close the menu";
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));
    ASSERT_TRUE(test::waitUntil([&] { return button->showsAlternates(); }));
    // The menu drawn with its alternates now: the picture is read after it on the same connection.
    QCoreApplication::sendPostedEvents();
    menu->repaint();
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    const QRect frame = menu->frameGeometry();
    // Window 0 stands for the whole screen, so the picture is cut from what the display shows.
    EXPECT_TRUE(menu->screen()
                    ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .save(QStringLiteral(QB_SCREENSHOT_DIR "/x11-product-menu-alt.png")));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}));
    ASSERT_TRUE(test::waitUntil([&] { return !button->showsAlternates(); }));
    // Sent only after Alt is up: without --clearmodifiers a held Alt would turn this into
    // Alt+Escape.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(test::waitUntil([&] { return !menu->isVisible(); }));
    // Closed, "Settings..." is back with its shortcut.
    EXPECT_TRUE(button->actionTitled(QStringLiteral("Settings..."))->isVisible());
}

}  // namespace
}  // namespace quenbrook
