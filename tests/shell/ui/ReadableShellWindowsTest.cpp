// The About window and each page of the Help window, light and dark, at the screen scales 1 and 2:
// their symbols and text stand out from their backgrounds, no text is cut off, every control has a
// name a screen reader can say.
#include "CaseNames.h"
#include "ReadableChecks.h"
#include "TempHome.h"
#include "shell/ui/Appearance.h"
#include "shell/ui/QBAboutWindowController.h"
#include "shell/ui/QBHelpWindowController.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quenbrook {
namespace {

// One window as it opens: the controller that keeps it, and the window.
struct Opened {
    std::shared_ptr<QObject> controller;
    QWidget* window;
};

struct ShellWindow {
    const char* name;
    std::function<Opened()> open;
    int iconOnlyControls;
};

Opened openAbout() {
    auto about = std::make_shared<QBAboutWindowController>();
    about->showWindow();
    return {about, about->window()};
}

Opened openHelp(void (QBHelpWindowController::*page)()) {
    auto help = std::make_shared<QBHelpWindowController>();
    help->showWindow();
    (help.get()->*page)();
    return {help, help->window()};
}

const ShellWindow kShellWindows[] = {
    {"About", openAbout, 1},
    {"Help interface", [] { return openHelp(&QBHelpWindowController::interfacePressed); }, 0},
    {"Help keyboard", [] { return openHelp(&QBHelpWindowController::keyboardPressed); }, 0},
    {"Help mouse", [] { return openHelp(&QBHelpWindowController::mousePressed); }, 0},
};

class ShellWindowLooks : public ::testing::TestWithParam<std::tuple<ShellWindow, test::Look>> {
  protected:
    void TearDown() override { test::chooseLook(appearance_, 1); }
    test::TempHome home_;
    Appearance appearance_;
};

TEST_P(ShellWindowLooks, SymbolsAndTextStandOutNothingIsCutOffAndEveryControlHasAName) {
    const auto& [shell, look] = GetParam();
    test::chooseLook(appearance_, look.uiMode);
    const Opened opened = shell.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(opened.window));
    // The case's name says which window; the look names the picture beside the window's name.
    EXPECT_EQ(test::expectReadable(opened.window, look, look.name, shell.name), shell.iconOnlyControls);
    test::expectNamedControls(opened.window, look.name);
    opened.window->close();
}

INSTANTIATE_TEST_SUITE_P(Looks, ShellWindowLooks,
                         ::testing::Combine(::testing::ValuesIn(kShellWindows), test::looks()),
                         [](const auto& info) {
                             return test::caseName(std::string(std::get<0>(info.param).name) + " " +
                                                   std::get<1>(info.param).name);
                         });

}  // namespace
}  // namespace quenbrook
