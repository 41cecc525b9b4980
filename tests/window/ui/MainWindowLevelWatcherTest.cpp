#include "window/ui/MainWindowLevelWatcher.h"
#include "window/ui/QuestionKeyboard.h"

#include "kit/ui/PopoverHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenbrook {
namespace {

constexpr int kFloating = MainWindowLevelCoordinator::kFloatingLevel;
constexpr int kNormal = MainWindowLevelCoordinator::kNormalLevel;
constexpr int kWaitLimitMilliseconds = 5000;

// A window that refuses to close while `refuse` is set.
class RefusingWindow : public QWidget {
  public:
    bool refuse = false;

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

class MainWindowLevelWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        main_ = std::make_unique<QWidget>();
        main_->setWindowTitle(QStringLiteral("main"));
        watcher_ = std::make_unique<MainWindowLevelWatcher>(
            main_.get(), [this] { return keepNormal_; },
            [this](QWidget*, int level) { applied_.push_back(level); });
        main_->show();
        activate(main_.get());
        ASSERT_TRUE(waitForLevel(kFloating));
    }

    void TearDown() override {
        watcher_.reset();
        main_.reset();
    }

    static void activate(QWidget* window) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kWaitLimitMilliseconds));
    }

    bool waitForLevel(int level) {
        return QTest::qWaitFor([&] { return watcher_->mainWindowLevel() == level; }, kWaitLimitMilliseconds);
    }

    std::unique_ptr<QWidget> main_;
    std::unique_ptr<MainWindowLevelWatcher> watcher_;
    std::vector<int> applied_;
    bool keepNormal_ = false;
};

TEST_F(MainWindowLevelWatcherTest, OrdinaryWindowActivatedThenClosed) {
    QWidget editor;
    editor.show();
    activate(&editor);
    EXPECT_TRUE(waitForLevel(kNormal));
    ASSERT_FALSE(applied_.empty());
    EXPECT_EQ(applied_.back(), kNormal);

    ASSERT_TRUE(editor.close());
    EXPECT_TRUE(waitForLevel(kFloating));
    EXPECT_EQ(applied_.back(), kFloating);
}

TEST_F(MainWindowLevelWatcherTest, RefusedCloseKeepsNormal) {
    RefusingWindow editor;
    editor.refuse = true;
    editor.show();
    activate(&editor);
    ASSERT_TRUE(waitForLevel(kNormal));

    EXPECT_FALSE(editor.close());
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher_->mainWindowLevel(), kNormal);
    EXPECT_TRUE(editor.isVisible());
}

TEST_F(MainWindowLevelWatcherTest, MinimisedThenRestored) {
    QWidget editor;
    editor.show();
    activate(&editor);
    ASSERT_TRUE(waitForLevel(kNormal));

    editor.showMinimized();
    EXPECT_TRUE(waitForLevel(kFloating));
    editor.showNormal();
    EXPECT_TRUE(waitForLevel(kNormal));
}

TEST_F(MainWindowLevelWatcherTest, SheetOnMainWindowLeavesItFloating) {
    QDialog sheet(main_.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    activate(&sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher_->mainWindowLevel(), kFloating);
    sheet.reject();
}

TEST_F(MainWindowLevelWatcherTest, SheetOverOrdinaryWindowFollowsRule) {
    QWidget editor;
    editor.show();
    activate(&editor);
    ASSERT_TRUE(waitForLevel(kNormal));
    QDialog sheet(&editor);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    activate(&sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher_->mainWindowLevel(), kNormal);
    sheet.reject();
    editor.close();
    EXPECT_TRUE(waitForLevel(kFloating));
}

TEST_F(MainWindowLevelWatcherTest, KeepNormalHoldsNormal) {
    keepNormal_ = true;
    watcher_->coordinator().applyLevelRule();
    EXPECT_EQ(watcher_->mainWindowLevel(), kNormal);
    activate(main_.get());
    QWidget other;
    other.show();
    other.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher_->mainWindowLevel(), kNormal);
}

struct NotOrdinaryCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

TEST_F(MainWindowLevelWatcherTest, WindowsThatDoNotCount) {
    const std::vector<NotOrdinaryCase> cases{
        {"popup", [] { return std::make_unique<QWidget>(nullptr, Qt::Popup); }},
        {"tool tip", [] { return std::make_unique<QWidget>(nullptr, Qt::ToolTip); }},
        {"refuses focus",
         [] { return std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus); }},
        {"stays on top",
         [] { return std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint); }},
        {"popover host", [] { return std::make_unique<PopoverHost>(); }},
        {"alert",
         [] {
             return std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("t"),
                                                  QStringLiteral("x"));
         }},
    };
    for (const NotOrdinaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window = c.make();
        window->show();
        window->activateWindow();
        QCoreApplication::processEvents();
        EXPECT_EQ(watcher_->mainWindowLevel(), kFloating);
        window->hide();
    }
}

// An alert opened with no owner while the main window floats is made transient for the main window,
// so the window manager keeps it above; the main window stays floating.
TEST_F(MainWindowLevelWatcherTest, AParentlessAlertDuringAShowStaysAboveTheMainWindow) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("x"));
    alert.show();
    activate(&alert);
    ASSERT_NE(alert.windowHandle(), nullptr);
    EXPECT_EQ(alert.windowHandle()->transientParent(), main_->windowHandle());
    EXPECT_EQ(watcher_->mainWindowLevel(), kFloating);
    alert.hide();

    // With the main window hidden there is nothing to stay above.
    main_->hide();
    QMessageBox later(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("y"));
    later.show();
    ASSERT_NE(later.windowHandle(), nullptr);
    EXPECT_EQ(later.windowHandle()->transientParent(), nullptr);
}

// Under a window-modal sheet of the main window an alert is owned by the sheet: the sheet blocks the
// window under it, and would block an alert owned by that window, which then took no keys. An alert up
// before the sheet came is handed to the sheet too.
TEST_F(MainWindowLevelWatcherTest, AnAlertUnderASheetIsOwnedByTheSheet) {
    QMessageBox before(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("before"));
    before.show();
    ASSERT_NE(before.windowHandle(), nullptr);
    EXPECT_EQ(before.windowHandle()->transientParent(), main_->windowHandle());

    QDialog sheet(main_.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    ASSERT_NE(sheet.windowHandle(), nullptr);
    EXPECT_EQ(before.windowHandle()->transientParent(), sheet.windowHandle());

    QMessageBox after(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("after"));
    after.show();
    ASSERT_NE(after.windowHandle(), nullptr);
    EXPECT_EQ(after.windowHandle()->transientParent(), sheet.windowHandle());
    after.hide();
    before.hide();
    sheet.hide();
}

// A question takes the keyboard back from a window the program brings forward while it is up; a window
// the person keys to keeps it.
TEST_F(MainWindowLevelWatcherTest, AQuestionTakesTheKeyboardBackUnlessThePersonChoseAnotherWindow) {
    QuestionKeyboard questions;
    QMessageBox question(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("asked"));
    question.show();
    activate(&question);

    // The program brings the main window forward: the question has the keyboard again.
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get(), kWaitLimitMilliseconds));
    EXPECT_TRUE(QTest::qWaitFor([&] { return question.isActiveWindow(); }, kWaitLimitMilliseconds));

    // A key the person types into the main window after the question came leaves it there.
    main_->activateWindow();
    QTest::keyClick(main_.get(), Qt::Key_A);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get(), kWaitLimitMilliseconds));
    QTest::qWait(400);  // a wrong take-back by the question would have come by now
    EXPECT_TRUE(main_->isActiveWindow());
    question.hide();
}

TEST_F(MainWindowLevelWatcherTest, BringsOpenEditorForwardAfterShow) {
    QWidget editor;
    editor.show();
    activate(&editor);
    ASSERT_TRUE(waitForLevel(kNormal));
    main_->hide();
    main_->show();
    activate(main_.get());
    watcher_->coordinator().applyLevelRule();
    EXPECT_EQ(watcher_->mainWindowLevel(), kNormal);
    watcher_->coordinator().bringOtherWindowForward();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&editor, kWaitLimitMilliseconds));
    EXPECT_EQ(watcher_->mainWindowLevel(), kNormal);
}

}  // namespace
}  // namespace quenbrook
