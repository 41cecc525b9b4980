// Stand-ins for the main window controller's window, fade and onboarding sheet, for tests without
// widgets.
#pragma once

#include "window/QBMainWindowController.h"

#include <QStringList>

#include <deque>
#include <functional>

namespace quenbrook::test {

// A window on a 1600 x 1000 screen with a 24 px panel at the top; records what was done to it.
class FakeSurface : public MainWindowSurface {
  public:
    QWidget* widget() const override { return nullptr; }
    bool isVisible() const override { return visible; }
    double alpha() const override { return alphaValue; }
    // Alpha and frame changes are not recorded in calls. Tests read their final values, and the
    // expected call lists hold only the steps whose order matters.
    void setAlpha(double value) override { alphaValue = value; }
    void orderFront(quint32 timestamp) override {
        calls << QStringLiteral("orderFront %1").arg(timestamp);
        visible = true;
    }
    void orderOut() override {
        calls << QStringLiteral("orderOut");
        visible = false;
    }
    int level() const override { return levelValue; }
    void setLevel(int value) override {
        calls << QStringLiteral("setLevel %1").arg(value);
        levelValue = value;
    }
    // Stands in for the real level rule: normal while the controller asks for it, otherwise
    // floating. An unset keepsNormal counts as no, so the surface also works before the fixture
    // has connected it.
    void applyLevelRule() override {
        calls << QStringLiteral("applyLevelRule");
        levelValue = keepsNormal && keepsNormal() ? kNormalWindowLevel : kFloatingWindowLevel;
    }
    void bringOtherWindowForward() override { calls << QStringLiteral("bringOtherWindowForward"); }
    void restoreHiddenWindows() override { calls << QStringLiteral("restoreHiddenWindows"); }
    void hideOtherWindows() override { calls << QStringLiteral("hideOtherWindows"); }
    void layoutContent() override {}
    void closePreviewPanel() override { calls << QStringLiteral("closePreviewPanel"); }

    QRectF frame() const override { return frameValue; }
    void setFrame(const QRectF& value) override { frameValue = value; }
    // The window's screen and the primary one are the same here. Clearing the optional makes both
    // empty and leaves screens() with an empty list.
    std::optional<ScreenGeometry> windowScreen() const override { return screen; }
    std::optional<ScreenGeometry> primaryScreen() const override { return screen; }
    std::vector<ScreenGeometry> screens() const override {
        return screen ? std::vector<ScreenGeometry>{*screen} : std::vector<ScreenGeometry>{};
    }
    QPointF cursorPosition() const override { return cursor; }
    bool pointerButtonHeld() const override { return buttonHeld; }
    // No cell is ever reported, so a placement at the cursor has to work without a measured one.
    std::optional<QRectF> firstCellInFrame() const override { return std::nullopt; }

    bool visible = false;
    double alphaValue = 1.0;
    int levelValue = kFloatingWindowLevel;
    std::function<bool()> keepsNormal;
    // Starting place for placement tests: a frame still at (100, 300) after a show was not moved.
    QRectF frameValue{100, 300, 700, 500};
    // The second rectangle is the area left free by the panel: it starts at 24 and ends at 24 +
    // 976 = 1000.
    std::optional<ScreenGeometry> screen = ScreenGeometry{QRectF(0, 0, 1600, 1000), QRectF(0, 24, 1600, 976)};
    QPointF cursor{400, 400};
    bool buttonHeld = false;
    QStringList calls;
};

// A fade the test finishes by hand.
class FakeFade : public MainWindowFade {
  public:
    // Only keeps the completion; the alpha is left to the test. A second start replaces a
    // completion that has not run yet.
    void start(int milliseconds, std::function<void()> completion) override {
        lastDuration = milliseconds;
        running = true;
        ++starts;
        pending = std::move(completion);
    }
    // Keeps the pending completion on purpose for tests in which a fade's end arrives after it was
    // stopped: finish() can still deliver it.
    void stop() override {
        running = false;
        ++stops;
    }
    bool isRunning() const override { return running; }
    // The fade reaches its end.
    void finish() {
        running = false;
        // Empties the member before calling, so a completion that starts a new fade keeps its own,
        // and a second finish() does nothing.
        if (auto completion = std::exchange(pending, {})) {
            completion();
        }
    }

    bool running = false;
    int starts = 0;
    int stops = 0;
    int lastDuration = 0;
    std::function<void()> pending;
};

// The sheet's state without a sheet.
class FakeOnboarding : public OnboardingSheetPresenting {
  public:
    bool isPresented() const override { return presented; }
    bool allowsTips() const override { return tips; }
    void setAllowsTips(bool allows) override { tips = allows; }
    bool shouldShowWhatsNew() const override { return whatsNew && whatsNew(); }
    // A call while the sheet is up is ignored and not counted. Tests that expect a second
    // presentation to be possible must clear presented first, as dismissing the sheet would.
    void present(OnboardingFlow flow, bool reTriggered) override {
        if (presented) {
            return;
        }
        presentations.push_back(flow);
        lastReTriggered = reTriggered;
        presented = true;
        tips = false;
    }

    bool presented = false;
    bool tips = true;
    std::function<bool()> whatsNew;
    std::vector<OnboardingFlow> presentations;
    // Starts as true, the opposite of what a first presentation passes, so a test can tell that
    // the value was really set.
    bool lastReTriggered = true;
};

// The main queue's next turns, run when the test says.
class ManualQueue {
  public:
    // The returned function refers to this queue, so the queue must outlive whoever holds it.
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> block) { blocks.push_back(std::move(block)); };
    }
    // Also runs blocks that are queued while it works, in order. Each one is taken off the queue
    // before it runs, so a block may safely add others.
    void runAll() {
        while (!blocks.empty()) {
            auto block = std::move(blocks.front());
            blocks.pop_front();
            block();
        }
    }
    std::deque<std::function<void()>> blocks;
};

}  // namespace quenbrook::test
