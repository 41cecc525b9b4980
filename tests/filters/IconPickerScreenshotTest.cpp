// Writes pictures of both pickers (light and dark palettes, a selected cell) into the build folder.
#include "FakeClock.h"
#include "PickerTestSupport.h"
#include "TempHome.h"
#include "TestPaths.h"
#include "WaitFor.h"

#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmojiPickerModel.h"
#include "filters/QBFilterIconPickerSelection.h"
#include "filters/QBSFSymbolPickerModel.h"
#include "filters/ui/QBEmojiPickerHostView.h"
#include "filters/ui/QBFilterIconPickerHostingController.h"
#include "filters/ui/QBSFSymbolPickerHostView.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::PickerHost;
using test::RecordingPickerDelegate;

// Roles not set here keep what a default QPalette gives. Highlight is among those set because the
// pictures are meant to show a selected cell against the dark base.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    return palette;
}

// The name ends up both in the test's name and in the picture's file name, so it has to be
// distinct and limited to letters, digits and underscores.
struct ShotCase {
    const char* name;
    bool dark;
};

class IconPickerScreenshotTest : public ::testing::TestWithParam<ShotCase> {
  protected:
    // The usage memory is shared by the whole process, and the emoji test writes a tone and a use
    // into it. Resetting before and after keeps those out of other tests and keeps theirs out of
    // the pictures.
    void SetUp() override { EmojiUsageMemory::resetShared(); }
    void TearDown() override { EmojiUsageMemory::resetShared(); }
    // A failed ASSERT returns from this helper and not from the calling test, which is harmless as
    // long as saving stays a test's last step.
    void save(QWidget* window, const QString& name) {
        const QString dir = QStringLiteral(QB_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(window->grab().save(file)) << file.toStdString();
    }
    test::TempHome home_;
    test::FakeClock clock_;
};

TEST_P(IconPickerScreenshotTest, SymbolPickerFilteredWithASelection) {
    RecordingPickerDelegate delegate;
    QBFilterIconPickerHostingController controller(&delegate);
    auto* view = static_cast<QBSFSymbolPickerHostView*>(
        controller.symbolPickerViewWithInitialSelection(QStringLiteral("folder-open-symbolic")));
    // The host takes the view into its window. Being declared after the controller, it is
    // destroyed first, so the view goes while its controller and delegate still exist.
    PickerHost host(view, QSize(360, 300));
    if (GetParam().dark) {
        host.window()->setPalette(darkPalette());
    }
    // The symbols load asynchronously. Without this wait the count below could be taken from an
    // empty list and the picture could show a picker that is still loading.
    ASSERT_TRUE(test::waitUntil([view] { return !view->model()->isLoading(); }));
    QTest::keyClicks(view->searchField(), QStringLiteral("folder"));
    ASSERT_GT(view->model()->symbols().size(), 2);
    save(host.window(), QStringLiteral("symbol-picker-") + QString::fromLatin1(GetParam().name));
}

TEST_P(IconPickerScreenshotTest, EmojiBrowserWithATonedEmojiSelected) {
    const QString wave = QString::fromUcs4(U"\U0001F44B");
    EmojiUsageMemory::shared().setStoredSkinTone(5, wave);
    EmojiUsageMemory::shared().recordUsage(wave);
    RecordingPickerDelegate delegate;
    QBFilterIconPickerHostingController controller(&delegate);
    // The selection is the waving hand followed by the modifier U+1F3FE: two code points, four
    // UTF-16 units, one visible character. The picker has to mark the cell of the plain hand in
    // its toned form.
    auto* view = static_cast<QBEmojiPickerHostView*>(
        controller.emojiPickerViewWithInitialSelection(QString::fromUcs4(U"\U0001F44B\U0001F3FE")));
    PickerHost host(view, QSize(360, 420));
    if (GetParam().dark) {
        host.window()->setPalette(darkPalette());
    }
    ASSERT_TRUE(test::waitUntil([view] { return !view->model()->isLoading(); }));
    save(host.window(), QStringLiteral("emoji-picker-") + QString::fromLatin1(GetParam().name));
}

// Two palettes times two tests give four pictures, for example symbol-picker-light.png and
// emoji-picker-dark.png.
INSTANTIATE_TEST_SUITE_P(Palettes, IconPickerScreenshotTest,
                         ::testing::Values(ShotCase{"light", false}, ShotCase{"dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbrook
