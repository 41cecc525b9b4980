/*
 * Puts the rule editor and the name and icon editor into chosen states over an in-memory store and
 * saves what they draw as PNG files. The rule editor tests save their rules, open the window,
 * drain the main queue and assert the state they need before the grab, so a picture is not taken
 * of the wrong state. The pictures are not compared with anything: a test checks only that the
 * file could be written.
 */
#include "FilterEditorTestSupport.h"
#include "TestPaths.h"

#include "filters/ui/QBEmojiPickerHostView.h"
#include "filters/ui/QBFilterNameAndIconViewController.h"
#include "filters/ui/QBFiltersWindowController.h"
#include "filters/ui/QBSFSymbolPickerHostView.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::waitUntil;

// Pictures of the editors for a person to look at, written into the build folder.
class FilterEditorScreenshots : public test::FilterEditorFixture {
  protected:
    // The folder is made on demand, and mkpath also succeeds when it exists. Its result is dropped
    // because a missing folder shows up as a failed save in the caller.
    QString shotPath(const QString& name) {
        const QString dir = QStringLiteral(QB_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }
};

// Only ~/Work is watched, so ~/Work/Client gets no caution and ~/Elsewhere does. The title holds
// markup so that the picture shows how it is drawn.
TEST_F(FilterEditorScreenshots, RuleEditorWithACautionRowAndTheDropTestPopup) {
    model->insertSettingType(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Work"), ui);
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Client <b>x</b>"), QString(), ui);
    filter->addAttributes(model->insertFilterAttributesOfType(
        FilterAttribute::IncludedFolder, {QStringLiteral("~/Work/Client"), QStringLiteral("~/Elsewhere")},
        ui));
    filter->addAttributes(model->insertFilterAttributesOfType(FilterAttribute::Extension, {"txt"}, ui));
    saveUI();
    QBFiltersWindowController::Services services;
    services.dataModel = model.get();
    QBFiltersWindowController editor(services);
    editor.showWindow();
    editor.editFilter(filter);
    ASSERT_TRUE(test::drainMainQueue());
    // Sorted by the last path component: Client, then Elsewhere.
    ASSERT_EQ(editor.rowTexts(), (QStringList{"~/Work/Client", "~/Elsewhere"}));
    ASSERT_TRUE(editor.cautionToolTipForRow(0).isEmpty());
    ASSERT_FALSE(editor.cautionToolTipForRow(1).isEmpty());
    EXPECT_TRUE(editor.grab().save(shotPath(QStringLiteral("filter-rule-editor-step1.png"))));

    // The file has the extension of one rule but lies outside both included folders. The popup is
    // looked up right after the call, with no wait, so it must be created before the call returns.
    editor.fileToCheckDropped(QUrl::fromLocalFile(makeFile(QStringLiteral("Other/report.txt"))));
    auto* popup = editor.findChild<QWidget*>(QStringLiteral("dropTestPopup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->grab().save(shotPath(QStringLiteral("filter-drop-test-popup.png"))));
}

TEST_F(FilterEditorScreenshots, RuleEditorStepOneWithAPathMenuOpen) {
    makeFolder(QStringLiteral("Work/Client"));
    model->insertSettingType(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Work"), ui);
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Client"), QString(), ui);
    filter->addAttributes(
        model->insertFilterAttributesOfType(FilterAttribute::IncludedFolder,
                                            {QStringLiteral("~/Work/Client"), QStringLiteral("~/Elsewhere"),
                                             QString(QBFiltersWindowController::kICloudPath)},
                                            ui));
    saveUI();
    QBFiltersWindowController::Services services;
    services.dataModel = model.get();
    QBFiltersWindowController editor(services);
    editor.resize(640, 480);
    editor.showWindow();
    editor.editFilter(filter);
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_TRUE(editor.grab().save(shotPath(QStringLiteral("filter-rule-editor-step1-cloud-row.png"))));
    // The row is found by its text, so the test does not depend on where the cloud row sorts. A
    // missing row gives -1 and stops the test here.
    const int row = int(editor.rowTexts().indexOf(QStringLiteral("~/Work/Client")));
    ASSERT_GE(row, 0);
    const QRect arrow = editor.pathMenuArrowRect(row);
    ASSERT_FALSE(arrow.isEmpty());
    // The arrow's rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the table around it.
    QTest::mouseClick(editor.tableView()->viewport(), Qt::LeftButton, {}, arrow.center());
    QMenu* menu = editor.pathMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    // The menu is a window of its own: draw it over the editor where it opened.
    QPixmap shot = editor.grab();
    {
        // The inner block ends the painter before the pixmap is saved. The menu's position is
        // global and is mapped into the editor: with the editor's origin at (100, 100), a menu at
        // (150, 220) is drawn at (50, 120).
        QPainter painter(&shot);
        painter.drawPixmap(editor.mapFromGlobal(menu->pos()), menu->grab());
    }
    EXPECT_TRUE(shot.save(shotPath(QStringLiteral("filter-rule-editor-step1-path-menu.png"))));
}

TEST_F(FilterEditorScreenshots, NameAndIconEditorOnEachTab) {
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), QStringLiteral("c-folder"), ui);
    QBFilterNameAndIconViewController editor(filter);
    editor.show();
    // The order must match the tabs, since the index picks both the tab and the file name: tab 2
    // is saved as filter-name-and-icon-emoji.png.
    const QStringList names = {"builtin", "symbols", "emoji", "image"};
    editor.selectSFSymbolName(QStringLiteral("folder"), false);
    editor.selectEmoji(QStringLiteral("🍋"), false);
    editor.selectImageURL(QUrl::fromLocalFile(makeImage(QStringLiteral("pic.png"))), false);
    for (int tab = 0; tab < 4; ++tab) {
        editor.iconTabView()->setCurrentIndex(tab);
        // The pickers' lists load in the background.
        if (auto* symbols = editor.findChild<QBSFSymbolPickerHostView*>(); symbols && tab == 1)
            waitUntil([&] { return symbols->contentState() != QLatin1String("loading"); });
        // The wait's result is dropped, so a list that is still loading at the timeout is pictured
        // as it is and does not fail the test.
        if (auto* emoji = editor.findChild<QBEmojiPickerHostView*>(); emoji && tab == 2)
            waitUntil([&] { return emoji->contentState() != QLatin1String("loading"); });
        EXPECT_TRUE(
            editor.grab().save(shotPath(QStringLiteral("filter-name-and-icon-%1.png").arg(names[tab]))));
    }
}

}  // namespace
}  // namespace quenbrook
