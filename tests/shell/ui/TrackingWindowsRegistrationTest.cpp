// The tracking windows as the running program reaches them: registered at start-up with the main
// window's presenter, made on first use over the program's own data model, and shown.
#include "shell/ui/TrackingWindowsRegistration.h"

#include "TempHome.h"
#include "model/ZMDataModel.h"
#include "window/SecondaryWindowPresenter.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

// Searches the application's top-level widgets, so it finds a window without help from its
// controller. A hidden window with the right name is passed over, and null means none is visible.
QWidget* visibleWindowNamed(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible())
            return top;
    }
    return nullptr;
}

// The window's role is a template argument of the presenter, which a table can't hold as a value,
// so each case wraps its own call in a function.
struct RoleCase {
    const char* name;
    std::function<SecondaryWindowController*(SecondaryWindowPresenter&)> make;
    QString objectName;
    QString title;
};

TEST(TrackingWindowsRegistration, ThePresenterOpensBothRealWindowsAtTheirPlace) {
    test::TempHome home;
    // Set before the data model is first asked for in this test.
    qputenv(ZMDataModel::kTestEnvironmentVariable, "1");
    ASSERT_NE(ZMDataModel::sharedDataModel()->uiContext(), nullptr);
    registerTrackingSettingsWindows();
    {
        SecondaryWindowPresenter presenter([] {}, [] {});
        // The "[*]" is Qt's place for the modified mark. windowTitle() gives the title back with
        // it, so the expected text carries it too.
        const RoleCase cases[] = {
            {"file tracking settings",
             [](SecondaryWindowPresenter& p) { return p.windowController<FileTrackingSettingsWindow>(); },
             QStringLiteral("fileTrackingSettingsWindow"), QStringLiteral("File Tracking Settings[*]")},
            {"URL tracking options",
             [](SecondaryWindowPresenter& p) { return p.windowController<URLTrackingOptionsWindow>(); },
             QStringLiteral("urlTrackingOptionsWindow"), QStringLiteral("URL Tracking Options[*]")},
        };
        for (const RoleCase& c : cases) {
            SCOPED_TRACE(c.name);
            SecondaryWindowController* controller = c.make(presenter);
            ASSERT_NE(controller, nullptr);
            EXPECT_EQ(c.make(presenter), controller);  // one per program
            ASSERT_TRUE(controller->windowFrameSize().has_value());
            // Moved before it is shown, so the position checked below also proves that showing
            // keeps the place.
            controller->moveWindowTo(QPointF(40, 50));
            controller->showWindow();
            EXPECT_TRUE(controller->isWindowVisible());
            QWidget* window = visibleWindowNamed(c.objectName);
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->windowTitle(), c.title);
            EXPECT_EQ(window->pos(), QPoint(40, 50));
            window->hide();
        }
    }
    // The factories belong to the class and not to one presenter, so they would outlast this test;
    // they go once the presenter's block has ended.
    SecondaryWindowPresenter::clearFactories();
}

}  // namespace
}  // namespace quenbrook
