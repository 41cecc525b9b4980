#pragma once

#include "items/ItemsHostWindow.h"
#include "platform/foundation/ObserverToken.h"
#include "window/MainWindowActions.h"
#include "window/MainWindowPlacement.h"
#include "window/MainWindowToggling.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quenbrook {

namespace platform {
class NotificationCenter;
class UserDefaults;
}  // namespace platform

class ItemsManagerWrapper;

// Posted by the main window right after it came to the front (object: the window); the will-notice is
// kWindowWillOrderFrontNotification of the items list.
inline constexpr QLatin1StringView kWindowDidOrderFrontNotification{"ZMWindowDidOrderFrontNotification"};
// Posted once the application has stayed inactive for a turn of the event loop (another program took
// the focus); the main window hides on it unless anchored.
inline constexpr const char* kApplicationDidResignActiveNotification =
    "NSApplicationDidResignActiveNotification";
// Posted by the tracking settings pane and the older preferences window.
inline constexpr const char* kShowTrackerSettingsNotification = "ShowTrackerSettingsNotification";
inline constexpr const char* kDisplayURLTrackingOptionsNotification = "DisplayURLTrackingOptionsNotification";

// Window levels: normal and floating.
inline constexpr int kNormalWindowLevel = 0;
inline constexpr int kFloatingWindowLevel = 3;

// Which sheet the first show brings up.
enum class OnboardingFlow { newUser, whatsNew };
QString onboardingFlowName(OnboardingFlow flow);

// The onboarding and what's-new sheet's state, as the main window sees it (OnboardingSheetHost in the
// program; headless runs and tests have none or their own).
// In the program: OnboardingSheetHost (window/ui/OnboardingSheetHost.h).
class OnboardingSheetPresenting {
  public:
    virtual ~OnboardingSheetPresenting() = default;
    // The sheet is on screen.
    virtual bool isPresented() const = 0;
    virtual bool allowsTips() const = 0;
    virtual void setAllowsTips(bool allows) = 0;
    // The store came from the legacy store and what's new was not offered yet.
    virtual bool shouldShowWhatsNew() const = 0;
    // Brings the sheet up over the main window (nothing when it is up already).
    virtual void present(OnboardingFlow flow, bool reTriggered) = 0;
    // Builds the sheet of `flow` hidden, ahead of a present that is coming, so the present only shows
    // it. Nothing is presented and nothing changes until then.
    virtual void prepare(OnboardingFlow flow) { (void)flow; }
};

// Takes the window's opacity to 0; the widget layer animates it, tests step it by hand.
// In the program: WindowOpacityFade (window/ui/WindowOpacityFade.h).
class MainWindowFade {
  public:
    virtual ~MainWindowFade() = default;
    // Starts the fade; `completion` runs once when it ends on its own, never after stop().
    virtual void start(int milliseconds, std::function<void()> completion) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// What the controller does to its window. The widget layer implements it over QBMainWindow; tests use
// a fake.
// In the program: MainWindowWidgetSurface (window/ui/MainWindowWidgetSurface.h).
class MainWindowSurface {
  public:
    virtual ~MainWindowSurface() = default;

    virtual QWidget* widget() const = 0;
    virtual bool isVisible() const = 0;
    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;
    // Brings the window to the front and makes it active; posts the will- and did-order-front
    // notifications around it (the will-notice while the window already counts as visible).
    // `timestamp`: the X server time of the user's action that asked for it, 0 when unknown.
    virtual void orderFront(quint32 timestamp) = 0;
    virtual void orderOut() = 0;
    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
    // The level rule: normal while another ordinary window of ours is up (or the sheet), else floating.
    virtual void applyLevelRule() = 0;
    // Another ordinary window of ours comes back in front with the focus.
    virtual void bringOtherWindowForward() = 0;
    // The windows hidden with the application, and the questions hidden with the window, come back.
    virtual void restoreHiddenWindows() = 0;
    // Hides our other visible windows (remembered for the next show).
    virtual void hideOtherWindows() = 0;
    virtual void layoutContent() = 0;
    // A visible preview panel closes.
    virtual void closePreviewPanel() = 0;

    // Geometry, frame included.
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF& frame) = 0;
    virtual std::optional<ScreenGeometry> windowScreen() const = 0;
    virtual std::optional<ScreenGeometry> primaryScreen() const = 0;
    virtual std::vector<ScreenGeometry> screens() const = 0;
    virtual QPointF cursorPosition() const = 0;
    // Whether a pointer button is held down now, whichever program the pointer is over (a drag from
    // another program included).
    virtual bool pointerButtonHeld() const { return false; }
    // The first cell of the items table relative to the window frame's top-left; none without a table
    // or rows.
    virtual std::optional<QRectF> firstCellInFrame() const = 0;
};

// Owns the main window: builds it once, shows, hides and toggles it for the tray icon, the hot key, the
// start-up and the window's own controls, hides it when another program takes the focus, runs the
// first show with the onboarding or what's-new sheet, and announces every show and hide. Main thread
// only; never deleted before the program ends.
class QBMainWindowController : public MainWindowToggling,
                               public ItemsHostWindow,
                               public std::enable_shared_from_this<QBMainWindowController> {
  public:
    static constexpr int kFadeMilliseconds = 200;
    // A resign-active this soon after a show request is the show's own doing.
    static constexpr double kAutoHideGraceSeconds = 0.1;
    // How often the pointer's buttons are looked at while a hide waits for their release.
    static constexpr int kButtonWatchMilliseconds = 80;
    static constexpr int kWhatsNewVersion = 4;

    struct Environment {
        platform::UserDefaults* defaults = nullptr;             // the standard settings unless given
        platform::NotificationCenter* notifications = nullptr;  // the default centre unless given
        // Whether the store waits for the user to finish onboarding.
        std::function<bool()> waitingForOnboarding;
        OnboardingSheetPresenting* onboarding = nullptr;  // none: no sheet is ever due
        // Runs a block on the main queue, next turn (the dispatch main queue unless given).
        std::function<void(std::function<void()>)> postToMainQueue;
        // Runs a block on the main queue after that many milliseconds (the dispatch main queue unless
        // given).
        std::function<void(int, std::function<void()>)> runAfter;
        // Stores the first-run hot key (createDefaultHotKey on the settings unless given).
        std::function<void()> createDefaultHotKey;
        // The items list model, once the window is built.
        std::function<ItemsManagerWrapper*()> itemsManager;
        // The filter name-and-icon editor, when the widgets registered one.
        IconAndNameEditorPresenter* iconAndNameEditor = nullptr;
    };

    QBMainWindowController(Environment environment, std::unique_ptr<MainWindowSurface> surface,
                           std::unique_ptr<MainWindowFade> fade);
    ~QBMainWindowController() override;
    QBMainWindowController(const QBMainWindowController&) = delete;
    QBMainWindowController& operator=(const QBMainWindowController&) = delete;

    // The program's controller once start-up made it; none in headless runs.
    static std::shared_ptr<QBMainWindowController> shared();
    static void setShared(std::shared_ptr<QBMainWindowController> controller);

    // ---- showing and hiding ----
    // Sets the last show time, runs the first-show hook and shows placed.
    void showMainWindow(quint32 timestamp = 0);
    void showMainWindowWithoutRepositioning();
    // The core show; `timestamp` of the user's action that asked for it.
    void showMainWindowRepositioning(bool reposition, quint32 timestamp);
    // The window was mapped (shown on screen): a placed show places again with the real frame.
    void windowDidMap();
    // With the "Fade out" setting.
    void hideMainWindow();
    void hideMainWindowAnimated(bool animated) override;
    // Hides the window, then our other windows, as the application hiding itself.
    void hideMainWindowAndDeactivate();
    void autoHideOnResignActive();
    // Keeps when and where the window hid itself on losing the focus.
    void noteAutoHide();
    // Whether the window waits, inactive, for a pointer button to be released outside it.
    bool isWatchingOutsideRelease() const { return watchingRelease_; }
    bool wasHiddenOnDeactivationWithin(double seconds, std::optional<QPoint> clickedAt = {}) const override;
    bool isHidden() const;
    bool isAttached() const;
    void setIsAttached(bool attached);

    // ---- the first show ----
    void presentOnboardingIfNeeded();
    // Builds the sheet that presentOnboardingIfNeeded would bring up, hidden, ahead of it.
    void prepareOnboardingIfNeeded();
    void presentOnboardingSheet(OnboardingFlow flow);
    bool keepsMainWindowNormalLevel() const;
    // The user starts dragging the window.
    void windowWillMove();

    // ---- placement ----
    void fitWindowToScreen(const ScreenGeometry& screen);
    void centerAroundStatusBar(bool animated, std::optional<ScreenGeometry> screen);
    void positionAtCursor(const ScreenGeometry& screen);
    // Any move of the window not made by placement: updates "Attached" (not while it opens at the
    // cursor).
    void windowDidMove();
    // Attached origin (top-left) for a window of `size` on `screen`.
    QPointF attachedOrigin(const QSizeF& size, const ScreenGeometry& screen) const;
    QPointF cursorAnchorOffset() const;
    QPointF fallbackCursorOffset() const;
    std::optional<ScreenGeometry> screenUnderMouse() const;

    // ---- level, secondary windows and item actions (forwarded to the actions) ----
    void lowerWindowLevelForSecondaryWindow();
    void restoreWindowLevel();
    MainWindowActions& actions() { return *actions_; }
    void flagSelectedItems() { actions_->flagSelectedItems(); }
    void unflagSelectedItems() { actions_->unflagSelectedItems(); }

    // ---- MainWindowToggling ----
    bool isMainWindowVisible() const override;
    void toggleMainWindow(quint32 timestamp) override;
    void setStatusItem(std::weak_ptr<platform::StatusItemButton> statusItem) override;
    void centerAroundStatusBar(bool animated) override;

    // ---- ItemsHostWindow ----
    QWidget* mainWindow() const override;
    void showMainWindowRepositioning(bool reposition) override;
    // Escape: the window, then our other windows, as the program hiding itself.
    void hideMainWindowAndApplication(bool animated) override;
    bool takeNeedsInitialItemsFocus() override;

    // ---- state ----
    double lastShowTime() const { return lastShowTime_; }
    void setLastShowTime(double seconds) { lastShowTime_ = seconds; }
    bool needsInitialItemsFocus() const { return needsInitialItemsFocus_; }
    void setNeedsInitialItemsFocus(bool value) { needsInitialItemsFocus_ = value; }
    bool keepsOnboardingPosition() const { return keepsOnboardingPosition_; }
    bool onboardingPresentationPending() const { return onboardingPresentationPending_; }
    MainWindowSurface* surface() const { return surface_.get(); }
    bool isFading() const { return fade_ && fade_->isRunning(); }
    // The tray icon's frame, when there is an icon.
    std::optional<QRectF> statusItemFrame() const;

    // Seconds since 1 January 2001, UTC, on the program's clock.
    static double now();

  private:
    void installNotificationObservers();
    void placeForShow();
    void keepInWorkAreaAndOffStatusItem();
    void postVisibility(bool visible);
    void centerWindowOnScreen();
    std::optional<ScreenGeometry> screenOrFallback(std::optional<ScreenGeometry> first) const;
    platform::UserDefaults& defaults() const;
    platform::NotificationCenter& notifications() const;
    bool onboardingPresented() const;
    void watchOutsideRelease();
    void scheduleReleaseCheck();
    void checkOutsideRelease();

    Environment env_;
    std::unique_ptr<MainWindowSurface> surface_;
    std::unique_ptr<MainWindowFade> fade_;
    std::unique_ptr<MainWindowActions> actions_;
    std::vector<platform::ObserverToken> notificationObservers_;
    std::weak_ptr<platform::StatusItemButton> statusItem_;
    bool needsInitialItemsFocus_ = true;
    double lastShowTime_ = 0;
    std::optional<double> lastAutoHideTime_;
    // Where the pointer was then.
    QPointF lastAutoHidePointer_;
    bool keepsOnboardingPosition_ = false;
    bool onboardingPresentationPending_ = false;
    // Goes up at every show: a fade's completion orders the window out only when no show came after
    // the hide that started it.
    quint64 showGeneration_ = 0;
    bool placeAgainAfterMap_ = false;
    // Lost the focus: hides at the next release of a pointer button outside the window, until the
    // program is active again. `buttonWasHeld_` is the button state at the last look.
    bool watchingRelease_ = false;
    bool buttonWasHeld_ = false;
    bool watchScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
