// The filter editors as a person sees them, light and dark, at the screen scales 1 and 2: the rule
// editor at each of its steps (with a folder row that shows its caution, the cloud folder's row and the
// drop-test report), the sheet that names a new filter, and the name-and-icon editor on each of its
// tabs. Their symbols and text stand out from their backgrounds, no text is cut off, every control
// has a name a screen reader can say.
#include "FilterEditorTestSupport.h"

#include "CaseNames.h"
#include "ReadableChecks.h"
#include "filters/ui/QBEmojiPickerHostView.h"
#include "filters/ui/QBFilterNameAndIconViewController.h"
#include "filters/ui/QBFiltersWindowController.h"
#include "filters/ui/QBSFSymbolPickerHostView.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"
#include "shell/ui/Appearance.h"

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::Look;
using test::waitUntil;

class FilterEditorLooks : public test::FilterEditorFixture, public ::testing::WithParamInterface<Look> {
  protected:
    void SetUp() override {
        FilterEditorFixture::SetUp();
        test::chooseLook(appearance_, GetParam().uiMode);
    }
    void TearDown() override {
        test::chooseLook(appearance_, 1);
        FilterEditorFixture::TearDown();
    }
    std::string where(const QString& what) const { return what.toStdString() + ", " + GetParam().name; }

    Appearance appearance_;
};

TEST_P(FilterEditorLooks, TheRuleEditorAtEachStep) {
    makeFolder(QStringLiteral("Work/Client"));
    model->insertSettingType(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Work"), ui);
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Client"), QString(), ui);
    // A watched folder's row, one outside every watched folder (its caution shows) and the cloud's.
    filter->addAttributes(
        model->insertFilterAttributesOfType(FilterAttribute::IncludedFolder,
                                            {QStringLiteral("~/Work/Client"), QStringLiteral("~/Elsewhere"),
                                             QString(RuleListModel::kCloudFolderPath)},
                                            ui));
    filter->addAttributes(model->insertFilterAttributesOfType(FilterAttribute::Extension, {"txt"}, ui));
    saveUI();
    QBFiltersWindowController::Services services;
    services.dataModel = model.get();
    QBFiltersWindowController editor(services);
    editor.resize(640, 480);
    editor.showWindow();
    editor.editFilter(filter);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(test::drainMainQueue());
    ASSERT_FALSE(test::ruleList(&editor)->cautionToolTipForRow(1).isEmpty());
    for (const auto& step : ruleSteps()) {
        if (!test::stepSwitcher(&editor)->button(step.number)->isEnabled()) {
            continue;
        }
        editor.showStep(step.number);
        ASSERT_TRUE(test::drainMainQueue());
        const std::string at = where(QStringLiteral("step %1").arg(step.number));
        test::expectReadable(&editor, GetParam(), at, "filter rule editor");
        test::expectNamedControls(&editor, at);
    }

    editor.testDroppedFile(QUrl::fromLocalFile(makeFile(QStringLiteral("Other/report.txt"))));
    auto* report = editor.findChild<QWidget*>(QStringLiteral("dropTestPopup"));
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(waitUntil([&] { return report->isVisible(); }));
    test::expectReadable(report, GetParam(), where(QStringLiteral("drop test")), "filter drop test");
}

TEST_P(FilterEditorLooks, TheSheetThatNamesANewFilter) {
    QBFiltersWindowController::Services services;
    services.dataModel = model.get();
    QBFiltersWindowController editor(services);
    editor.showWindow();
    editor.startWithAddingFilter();
    QDialog* sheet = test::nameSheet(&editor);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    test::expectReadable(sheet, GetParam(), where(QStringLiteral("new filter")), "filter name sheet");
    test::expectNamedControls(sheet, where(QStringLiteral("new filter")));
    sheet->reject();
}

TEST_P(FilterEditorLooks, TheNameAndIconEditorOnEachTab) {
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), QStringLiteral("c-folder"), ui);
    QBFilterNameAndIconViewController editor(filter);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.selectSFSymbolName(QStringLiteral("folder"), false);
    editor.selectEmoji(QStringLiteral("🍋"), false);
    editor.selectImageURL(QUrl::fromLocalFile(makeImage(QStringLiteral("pic.png"))), false);
    QTabWidget* tabs = editor.iconTabView();
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        // The pickers' lists load in the background.
        if (auto* symbols = editor.findChild<QBSFSymbolPickerHostView*>(); symbols && symbols->isVisible()) {
            ASSERT_TRUE(waitUntil([&] { return symbols->contentState() != QLatin1String("loading"); }));
        }
        if (auto* emoji = editor.findChild<QBEmojiPickerHostView*>(); emoji && emoji->isVisible()) {
            ASSERT_TRUE(waitUntil([&] { return emoji->contentState() != QLatin1String("loading"); }));
        }
        const std::string at = where(tabs->tabText(tab));
        test::expectReadable(&editor, GetParam(), at, "filter name and icon");
        test::expectNamedControls(&editor, at);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, FilterEditorLooks, test::looks(), test::CaseNameOf());

}  // namespace
}  // namespace quenbrook
