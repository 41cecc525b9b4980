#include "FilterEditorTestSupport.h"
#include "TestPaths.h"

#include "filters/ui/QBFilterNameAndIconViewController.h"
#include "filters/ui/QBFiltersWindowController.h"
#include "kit/ui/PopoverHost.h"
#include "model/IndexSettings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::waitUntil;

constexpr int kWaitMilliseconds = 10000;

void xdotool(const QStringList& arguments) {
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QFileDialog* openFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

class FilterEditorsX11 : public test::FilterEditorFixture {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X11 display";
        FilterEditorFixture::SetUp();
        // The real dialogs.
        FolderChooser::setShared(nullptr);
    }
    void screenshot(QWidget* widget, const QString& name) {
        const QString dir = QStringLiteral(QB_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        widget->grab().save(dir + QLatin1Char('/') + name);
    }
};

// The popover host is no Qt::Popup: the file dialog that Browse opens from it does not close it, nor
// does cancelling that dialog; a click into the window it belongs to does.
TEST_F(FilterEditorsX11, TheNameAndIconPopoverOutlivesBrowsesDialogAndClosesOnAClickInItsParent) {
    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("main window"));
    mainWindow.setGeometry(100, 100, 500, 600);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow, kWaitMilliseconds));

    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), QStringLiteral("c-folder"), ui);
    PopoverHost host;
    auto* editor = new QBFilterNameAndIconViewController(filter);
    editor->setDataModel(model.get());
    editor->setPopoverClose([&host] { host.close(); });
    host.setContent(editor);
    host.showRelativeTo(&mainWindow, QRectF(150, 150, 40, 40), PopoverHost::Edge::Right);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, kWaitMilliseconds));
    host.activateWindow();

    editor->iconTabView()->setCurrentIndex(3);
    editor->browseButton()->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openFileDialog()) != nullptr; }, kWaitMilliseconds));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kWaitMilliseconds));
    QTest::qWait(300);  // a wrong hide of the popover would come by now; nothing marks its absence
    EXPECT_TRUE(host.isVisible());

    // Cancelled with the keyboard, as a user does.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, kWaitMilliseconds));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return openFileDialog() == nullptr; }, kWaitMilliseconds));
    QTest::qWait(300);  // as above, for a hide when the dialog goes
    EXPECT_TRUE(host.isVisible());

    // A click into the main window closes it.
    const QPoint inside = mainWindow.mapToGlobal(QPoint(60, 500));
    xdotool({QStringLiteral("mousemove"), QString::number(inside.x()), QString::number(inside.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return !host.isVisible(); }, kWaitMilliseconds));
}

// The window manager's close of the sheet (openbox binds Alt+F4) is a cancel: nothing is created.
TEST_F(FilterEditorsX11, TheAddingSheetClosedByTheWindowManagerCreatesNothing) {
    const int before = filterCountInUI();
    QBFiltersWindowController::Services services;
    services.dataModel = model.get();
    QBFiltersWindowController editor(services);
    editor.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, kWaitMilliseconds));
    editor.startWithAddingFilter();
    QPointer<QDialog> sheet = test::nameSheet(&editor);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, kWaitMilliseconds));
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, kWaitMilliseconds));
    screenshot(sheet, QStringLiteral("filter-add-sheet.png"));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitUntil([&] { return !editor.isVisible(); }, kWaitMilliseconds));
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_EQ(test::ruleList(&editor)->filter(), nullptr);
    EXPECT_EQ(filterCountInUI(), before);
    EXPECT_FALSE(test::ruleList(&editor)->context()->hasChanges());
}

// A folder row's menu arrow pressed and released with the real pointer: the menu opens and stays open
// after the release; a folder picked from it with the pointer becomes the row's path.
TEST_F(FilterEditorsX11, APathMenuOpenedWithThePointerStaysOpenAndPicksAFolder) {
    makeFolder(QStringLiteral("Work/Client"));
    model->insertSettingType(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Work"), ui);
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), QString(), ui);
    filter->addAttributes(model->insertFilterAttributesOfType(FilterAttribute::IncludedFolder,
                                                              {QStringLiteral("~/Work/Client")}, ui));
    saveUI();
    QBFiltersWindowController::Services services;
    services.dataModel = model.get();
    QBFiltersWindowController editor(services);
    editor.setGeometry(100, 100, 700, 480);
    editor.showWindow();
    editor.editFilter(filter);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, kWaitMilliseconds));
    editor.activateWindow();
    ASSERT_TRUE(test::drainMainQueue());

    QWidget* viewport = test::ruleTable(&editor)->viewport();
    const QPoint arrow = viewport->mapToGlobal(test::ruleTable(&editor)->pathMenuArrowRect(0).center());
    xdotool({QStringLiteral("mousemove"), QString::number(arrow.x()), QString::number(arrow.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return test::pathMenu(&editor) && test::pathMenu(&editor)->isVisible(); },
                          kWaitMilliseconds));
    QTest::qWait(300);  // a menu closed again by a late focus change would be gone by now
    QMenu* menu = test::pathMenu(&editor);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());

    QAction* work = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Work"))
            work = action;
    }
    ASSERT_NE(work, nullptr);
    const QPoint item = menu->mapToGlobal(menu->actionGeometry(work).center());
    xdotool({QStringLiteral("mousemove"), QString::number(item.x()), QString::number(item.y())});
    ASSERT_TRUE(waitUntil([&] { return menu->activeAction() == work; }, kWaitMilliseconds));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return test::rowTexts(&editor) == QStringList{QStringLiteral("~/Work")}; },
                          kWaitMilliseconds))
        << test::rowTexts(&editor).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(editor.isWindowModified());
    EXPECT_TRUE(waitUntil([&] { return !test::pathMenu(&editor) || !test::pathMenu(&editor)->isVisible(); },
                          kWaitMilliseconds));
}

}  // namespace
}  // namespace quenbrook
