/*
 * Shows, places and hides the main window through its surface, and posts a notification for each
 * show and hide. A show places the window, brings it to the front, and places it once more when it
 * has been mapped. Losing activation hides the window unless it was just shown, is anchored or is
 * in onboarding; a held pointer button turns the hide into a wait for the release. Onboarding is
 * scheduled before the show and presented from the main queue, with a pending flag that keeps the
 * window transparent and unplaced until then.
 */
#include "window/QBMainWindowController.h"

#include "integrations/TipCenter.h"
#include "items/ItemsConstants.h"
#include "kit/ApplicationActivation.h"
#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "window/DefaultHotKey.h"

namespace quenbrook {

namespace {

const QString kWindowCategory = QStringLiteral("Window");

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Holds null until setShared() is called, so callers of shared() have to expect that.
std::shared_ptr<QBMainWindowController>& sharedController() {
    static std::shared_ptr<QBMainWindowController> controller;
    return controller;
}

// 1 January 2001, UTC, in seconds since the Unix epoch.
constexpr double kReferenceDateOffset = 978307200.0;

}  // namespace

QString onboardingFlowName(OnboardingFlow flow) {
    return flow == OnboardingFlow::newUser ? QStringLiteral("newUser") : QStringLiteral("whatsNew");
}

// Fills in the queue, delay and hot key functions when the environment lacks them, so the rest of
// the class calls these without a check. The onboarding, waitingForOnboarding and itemsManager
// members stay optional and are tested where they are used.
QBMainWindowController::QBMainWindowController(Environment environment,
                                               std::unique_ptr<MainWindowSurface> surface,
                                               std::unique_ptr<MainWindowFade> fade)
    : env_(std::move(environment)), surface_(std::move(surface)), fade_(std::move(fade)) {
    if (!env_.postToMainQueue) {
        env_.postToMainQueue = [](std::function<void()> block) {
            platform::DispatchQueue::main().async(std::move(block));
        };
    }
    if (!env_.runAfter) {
        env_.runAfter = [](int milliseconds, std::function<void()> block) {
            platform::DispatchQueue::main().after(std::chrono::milliseconds(milliseconds), std::move(block));
        };
    }
    if (!env_.createDefaultHotKey) {
        env_.createDefaultHotKey = [this] { quenbrook::createDefaultHotKey(defaults()); };
    }
    // Each callback given to the actions checks this flag before touching the controller, so one
    // that runs after destruction does nothing.
    std::weak_ptr<bool> alive = alive_;
    MainWindowActions::Options actions;
    actions.restoreWindowLevel = [this, alive] {
        if (const auto live = alive.lock(); live && *live) {
            restoreWindowLevel();
        }
    };
    actions.mainWindowScreenArea = [this, alive]() -> std::optional<QRectF> {
        const auto live = alive.lock();
        if (!live || !*live || !surface_) {
            return std::nullopt;
        }
        if (const auto screen = screenOrFallback(surface_->windowScreen())) {
            return screen->available;
        }
        return std::nullopt;
    };
    actions.itemsManager = [this, alive]() -> ItemsManagerWrapper* {
        const auto live = alive.lock();
        return live && *live && env_.itemsManager ? env_.itemsManager() : nullptr;
    };
    actions.invalidateWatchedFoldersTip = [] {
        TipCenter::shared().invalidate(QString(TipCenter::kWatchedFoldersTip),
                                       TipCenter::InvalidationReason::actionPerformed);
    };
    actions.iconAndNameEditor = env_.iconAndNameEditor;
    actions.defaults = env_.defaults;
    // The first callback lowers the window to the normal level and the second hides it;
    // restoreWindowLevel above undoes the first.
    actions_ = std::make_unique<MainWindowActions>(
        [this, alive] {
            if (const auto live = alive.lock(); live && *live) {
                lowerWindowLevelForSecondaryWindow();
            }
        },
        [this, alive] {
            if (const auto live = alive.lock(); live && *live) {
                hideMainWindow();
            }
        },
        std::move(actions));
    // Comes last because two of the observers' steps call actions_, which has just been built.
    installNotificationObservers();
}

// The flag turns false before the fade stops and the observers go, so a callback run during or
// after this finds the controller closed.
QBMainWindowController::~QBMainWindowController() {
    *alive_ = false;
    if (fade_) {
        fade_->stop();
    }
    notificationObservers_.clear();
}

std::shared_ptr<QBMainWindowController> QBMainWindowController::shared() {
    return sharedController();
}

void QBMainWindowController::setShared(std::shared_ptr<QBMainWindowController> controller) {
    sharedController() = std::move(controller);
}

// Seconds since the 2001 reference date, with fractions. Ten seconds after that date the Unix time
// is 978307210, so the result is 10.0. The show and hide times are kept on this scale and can be
// subtracted from each other.
double QBMainWindowController::now() {
    return double(platform::Clock::now().toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

platform::UserDefaults& QBMainWindowController::defaults() const {
    return env_.defaults ? *env_.defaults : platform::UserDefaults::standard();
}

platform::NotificationCenter& QBMainWindowController::notifications() const {
    return env_.notifications ? *env_.notifications : platform::NotificationCenter::defaultCenter();
}

bool QBMainWindowController::onboardingPresented() const {
    return env_.onboarding && env_.onboarding->isPresented();
}

void QBMainWindowController::installNotificationObservers() {
    platform::NotificationCenter& center = notifications();
    std::weak_ptr<bool> alive = alive_;
    // Delivery is requested on the main queue, so a step may run later than the post; the flag
    // covers one that comes after the destructor.
    auto observe = [&](const char* name, std::function<void()> step) {
        notificationObservers_.push_back(
            center.addObserver(QLatin1String(name), nullptr, &platform::DispatchQueue::main(),
                               [alive, step = std::move(step)](const platform::Notification&) {
                                   if (const auto live = alive.lock(); live && *live) {
                                       step();
                                   }
                               }));
    };
    observe(kShowTrackerSettingsNotification, [this] { actions_->showFileTrackingSettings(); });
    observe(kDisplayURLTrackingOptionsNotification, [this] { actions_->showURLTrackingSettings(); });
    observe(kApplicationDidResignActiveNotification, [this] { autoHideOnResignActive(); });
    // With the program active again a release outside no longer has to hide the window. A check
    // already scheduled finds the flag false and ends.
    observe(kApplicationDidBecomeActiveNotification.data(), [this] { watchingRelease_ = false; });
}

void QBMainWindowController::postVisibility(bool visible) {
    notifications().post(QLatin1String(kMainWindowVisibilityChangedNotification), this,
                         {{QLatin1String(kMainWindowVisibilityKey), visible}});
}

// ---- showing and hiding -----------------------------------------------------------------------------

void QBMainWindowController::showMainWindow(quint32 timestamp) {
    lastShowTime_ = now();
    // Must precede the show: the pending flag it sets makes the show keep the window transparent
    // and skip placement, so the centred position stays.
    presentOnboardingIfNeeded();
    showMainWindowRepositioning(true, timestamp);
}

void QBMainWindowController::showMainWindowWithoutRepositioning() {
    showMainWindowRepositioning(false, 0);
}

void QBMainWindowController::showMainWindowRepositioning(bool reposition) {
    showMainWindowRepositioning(reposition, 0);
}

// The common path of every show. A timestamp of 0 means that the time of the user's action is
// unknown.
void QBMainWindowController::showMainWindowRepositioning(bool reposition, quint32 timestamp) {
    if (!surface_) {
        return;
    }
    // A show during the fade of a hide wins: the fade stops, the window stays.
    ++showGeneration_;
    if (fade_ && fade_->isRunning()) {
        fade_->stop();
    }
    const bool mayPlace = !onboardingPresented() && !onboardingPresentationPending_;
    if (mayPlace) {
        // Cleared before placeForShow(), because centerAroundStatusBar() refuses to move the
        // window while this is set.
        keepsOnboardingPosition_ = false;
        if (env_.onboarding) {
            env_.onboarding->setAllowsTips(true);
        }
    }
    const bool atCursor = defaults().get(kOpenAtCursorKey);
    QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("show reposition=%1 atCursor=%2 attached=%3")
                                                .arg(boolText(reposition), boolText(atCursor),
                                                     boolText(defaults().get(kAttachedKey))));
    lastShowTime_ = now();
    // Set before orderFront(), so the request is there whenever the map is reported. A show
    // without repositioning also clears a request left by an earlier one.
    placeAgainAfterMap_ = reposition && mayPlace;
    if (placeAgainAfterMap_) {
        placeForShow();
    }
    // Transparent until presentOnboardingSheet() has laid out and centred the window. In the other
    // case this also undoes the partial opacity of a fade that was stopped above.
    surface_->setAlpha(onboardingPresentationPending_ ? 0.0 : 1.0);
    surface_->applyLevelRule();
    surface_->orderFront(timestamp);
    surface_->restoreHiddenWindows();
    surface_->bringOtherWindowForward();
    postVisibility(true);
}

// Both callers make sure that surface_ is set. The opening-at-cursor setting picks the path, and
// the last step runs for both, so a detached window, which centerAroundStatusBar() leaves alone,
// is still brought into the work area.
void QBMainWindowController::placeForShow() {
    if (defaults().get(kOpenAtCursorKey)) {
        if (const auto screen = screenOrFallback(screenUnderMouse())) {
            // Fitting goes first, since the position is worked out from the frame's size.
            fitWindowToScreen(*screen);
            positionAtCursor(*screen);
        }
    } else if (const auto screen = screenOrFallback(surface_->windowScreen())) {
        fitWindowToScreen(*screen);
        centerAroundStatusBar(false, *screen);
    }
    keepInWorkAreaAndOffStatusItem();
}

void QBMainWindowController::keepInWorkAreaAndOffStatusItem() {
    // Whatever placed it (the icon, the cursor, the user's last drag), the window shows inside the work
    // area of the screen it lies on, and never over the tray icon that toggles it.
    const QRectF frame = surface_->frame();
    std::optional<ScreenGeometry> screen;
    for (const ScreenGeometry& candidate : surface_->screens()) {
        // The centre decides which screen a window lying across two of them belongs to.
        if (candidate.frame.contains(frame.center())) {
            screen = candidate;
            break;
        }
    }
    if (!screen) {
        screen = screenOrFallback(surface_->windowScreen());
    }
    if (!screen) {
        return;
    }
    const QRectF kept = placement::keepInWorkAreaAndOffIcon(frame, *screen, statusItemFrame());
    // Touches the window only when the kept frame differs, which avoids a needless move.
    if (kept != frame) {
        surface_->setFrame(kept);
    }
}

// Reading the flag also clears it, so the second placement happens at most once for a show and a
// later map does not move the window.
void QBMainWindowController::windowDidMap() {
    // The window manager's frame is known only once the window is mapped: the placement of the show
    // runs again with it.
    if (std::exchange(placeAgainAfterMap_, false) && surface_ && surface_->isVisible()) {
        placeForShow();
    }
}

void QBMainWindowController::hideMainWindow() {
    hideMainWindowAnimated(defaults().get(kFadeOutKey));
}

// Ends with the window ordered out and its opacity back at 1, either at once or when the fade
// finishes. The fade is used only for a visible window.
void QBMainWindowController::hideMainWindowAnimated(bool animated) {
    if (!surface_) {
        return;
    }
    QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("hide animated=%1").arg(boolText(animated)));
    // Posted at the start of the hide, so listeners do not wait for the fade to finish.
    postVisibility(false);
    surface_->closePreviewPanel();
    if (animated && fade_ && surface_->isVisible()) {
        // Remembers which show this hide belongs to. If it starts at generation 3 and a new show
        // raises the count to 4, the end of the fade sees the difference and leaves the window
        // alone.
        const quint64 generation = showGeneration_;
        std::weak_ptr<bool> alive = alive_;
        fade_->start(kFadeMilliseconds, [this, alive, generation] {
            const auto live = alive.lock();
            if (!live || !*live) {
                return;
            }
            // A show after this hide keeps the window.
            if (generation != showGeneration_) {
                return;
            }
            // Opacity returns only after the window is out; the other order would flash it at full
            // strength.
            surface_->orderOut();
            surface_->setAlpha(1.0);
        });
        return;
    }
    // An immediate hide overtakes a fade in progress, which would otherwise go on changing the
    // opacity reset below.
    if (fade_ && fade_->isRunning()) {
        fade_->stop();
    }
    surface_->orderOut();
    surface_->setAlpha(1.0);
}

void QBMainWindowController::hideMainWindowAndDeactivate() {
    hideMainWindowAndApplication(defaults().get(kFadeOutKey));
}

// The other windows are hidden straight away, without waiting for the main window's fade.
void QBMainWindowController::hideMainWindowAndApplication(bool animated) {
    hideMainWindowAnimated(animated);
    if (surface_) {
        surface_->hideOtherWindows();
    }
}

// Visibility alone decides, so a window that is visible but lacks the focus is hidden too. The
// show branch takes the same steps as showMainWindow().
void QBMainWindowController::toggleMainWindow(quint32 timestamp) {
    if (surface_ && surface_->isVisible()) {
        hideMainWindow();
        return;
    }
    lastShowTime_ = now();
    presentOnboardingIfNeeded();
    showMainWindowRepositioning(true, timestamp);
}

// The grace period since the last show keeps a focus change that comes with showing the window
// from hiding it again. Past that, onboarding and the anchor setting each keep the window, and
// only then does the pointer button matter.
void QBMainWindowController::autoHideOnResignActive() {
    if (surface_ && surface_->isVisible() && now() - lastShowTime_ > kAutoHideGraceSeconds) {
        if (onboardingPresented() || onboardingPresentationPending_) {
            QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("autoHideSkipped reason=onboarding"));
        } else if (defaults().get(kAnchorKey)) {
            QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("autoHideSkipped reason=anchored"));
        } else if (surface_->pointerButtonHeld()) {
            // The press that took the focus may be the start of a drag towards the window (a file
            // for a folder favorite): the window stays until the button comes up outside it.
            QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("autoHideDeferred reason=button-held"));
            watchOutsideRelease();
        } else {
            QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("autoHide reason=resigned-active"));
            hideMainWindow();
            // Recorded here and after a release outside, but not for other hides, so
            // wasHiddenOnDeactivationWithin() can tell automatic hides from those the user asked
            // for.
            noteAutoHide();
        }
        return;
    }
    QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("autoHideSkipped reason=hidden-or-just-shown"));
}

void QBMainWindowController::watchOutsideRelease() {
    watchingRelease_ = true;
    // The caller has just seen the button down; starting from true lets the first check already
    // notice a release.
    buttonWasHeld_ = true;
    scheduleReleaseCheck();
}

void QBMainWindowController::scheduleReleaseCheck() {
    // At most one check is pending. A watch that starts again meanwhile uses the one already
    // scheduled.
    if (watchScheduled_) {
        return;
    }
    watchScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    env_.runAfter(kButtonWatchMilliseconds, [this, alive] {
        if (const auto live = alive.lock(); live && *live) {
            // Cleared before the check, which may schedule the next one; left true, it would make
            // scheduleReleaseCheck() return and the polling would end.
            watchScheduled_ = false;
            checkOutsideRelease();
        }
    });
}

void QBMainWindowController::checkOutsideRelease() {
    // The watch ends when the program became active again, the window went away or a hide is
    // already fading it.
    if (!watchingRelease_ || !surface_ || !surface_->isVisible() || isFading()) {
        watchingRelease_ = false;
        return;
    }
    const bool held = surface_->pointerButtonHeld();
    // A release is a change from held to not held between two checks. After a release over the
    // window the stored value is false, so the next one counts only once a check has seen a new
    // press.
    const bool released = buttonWasHeld_ && !held;
    buttonWasHeld_ = held;
    if (released && !surface_->frame().contains(surface_->cursorPosition())) {
        watchingRelease_ = false;
        QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("autoHide reason=released-outside"));
        hideMainWindow();
        noteAutoHide();
        return;
    }
    // Released over the window (a drop on it): it stays, and the next click outside hides it.
    scheduleReleaseCheck();
}

// Stores the time and pointer position that wasHiddenOnDeactivationWithin() compares with a later
// click.
void QBMainWindowController::noteAutoHide() {
    lastAutoHideTime_ = now();
    lastAutoHidePointer_ = surface_ ? surface_->cursorPosition() : QPointF();
}

bool QBMainWindowController::wasHiddenOnDeactivationWithin(double seconds,
                                                           std::optional<QPoint> clickedAt) const {
    // A show since then makes the hide history.
    if (!lastAutoHideTime_ || *lastAutoHideTime_ < lastShowTime_ || now() - *lastAutoHideTime_ > seconds) {
        return false;
    }
    // The press that hid the window and the click on the icon are one when the pointer has not moved
    // further than a shaky hand moves it.
    constexpr double kSamePressDistance = 10;
    // Without a click position the time alone decides. With the pointer at (100, 4) during the
    // hide, a click at (104, 9) is 4 + 5 = 9 away and counts as the same press; one at (106, 9) is
    // 11 away and does not.
    return !clickedAt || (QPointF(*clickedAt) - lastAutoHidePointer_).manhattanLength() <= kSamePressDistance;
}

// A controller without a surface counts as hidden.
bool QBMainWindowController::isHidden() const {
    return !surface_ || !surface_->isVisible();
}

bool QBMainWindowController::isMainWindowVisible() const {
    return !isHidden();
}

// Attachment lives in the settings and not in a member, so placement and windowDidMove() read and
// write the same value.
bool QBMainWindowController::isAttached() const {
    return defaults().get(kAttachedKey);
}

void QBMainWindowController::setIsAttached(bool attached) {
    defaults().set(kAttachedKey, attached);
}

QWidget* QBMainWindowController::mainWindow() const {
    return surface_ ? surface_->widget() : nullptr;
}

// Reading clears the request, so only the first caller after it was set gets true.
bool QBMainWindowController::takeNeedsInitialItemsFocus() {
    const bool needed = needsInitialItemsFocus_;
    needsInitialItemsFocus_ = false;
    return needed;
}

// ---- the first show ---------------------------------------------------------------------------------

void QBMainWindowController::presentOnboardingIfNeeded() {
    // A waiting new user takes precedence: the what's-new question is asked only when there is
    // none.
    const bool newUser = env_.waitingForOnboarding && env_.waitingForOnboarding();
    if (!newUser && !(env_.onboarding && env_.onboarding->shouldShowWhatsNew())) {
        return;
    }
    // Keeps a second show, made before the queued sheet has appeared, from scheduling another.
    if (onboardingPresented() || onboardingPresentationPending_) {
        return;
    }
    // Both flags are set before centring, so a move reported for it is not taken by
    // windowDidMove() as the user detaching the window.
    keepsOnboardingPosition_ = true;
    onboardingPresentationPending_ = true;
    if (env_.onboarding) {
        env_.onboarding->setAllowsTips(false);
    }
    centerWindowOnScreen();
    if (newUser) {
        env_.createDefaultHotKey();
    } else {
        defaults().set(kWhatsNewShownVersionKey, kWhatsNewVersion);
    }
    const OnboardingFlow flow = newUser ? OnboardingFlow::newUser : OnboardingFlow::whatsNew;
    std::weak_ptr<bool> alive = alive_;
    // Queued so that the show in progress can finish first; presentOnboardingSheet() gives up when
    // the window is not visible.
    env_.postToMainQueue([this, alive, flow] {
        if (const auto live = alive.lock(); live && *live) {
            presentOnboardingSheet(flow);
        }
    });
}

// Picks the flow in the same order as presentOnboardingIfNeeded(), but only prepares it and leaves
// the flags and the window as they are.
void QBMainWindowController::prepareOnboardingIfNeeded() {
    if (!env_.onboarding || onboardingPresented() || onboardingPresentationPending_) {
        return;
    }
    const bool newUser = env_.waitingForOnboarding && env_.waitingForOnboarding();
    if (newUser) {
        env_.onboarding->prepare(OnboardingFlow::newUser);
    } else if (env_.onboarding->shouldShowWhatsNew()) {
        env_.onboarding->prepare(OnboardingFlow::whatsNew);
    }
}

void QBMainWindowController::presentOnboardingSheet(OnboardingFlow flow) {
    // Cleared before the early return as well; otherwise later shows would stay transparent and
    // unplaced.
    onboardingPresentationPending_ = false;
    if (!surface_ || !surface_->isVisible()) {
        return;
    }
    // This layout comes before the frame is measured for centring; the second one follows because
    // centring may have shrunk the window to fit its screen.
    surface_->layoutContent();
    centerWindowOnScreen();
    surface_->layoutContent();
    // Ends the transparency that the show applied while this sheet was pending.
    surface_->setAlpha(1.0);
    surface_->setLevel(kNormalWindowLevel);
    QBDiagnosticLog::info(kWindowCategory,
                          QStringLiteral("firstLaunchPlacement=centered parentVisible=true flow=%1")
                              .arg(onboardingFlowName(flow)));
    if (env_.onboarding) {
        env_.onboarding->present(flow, false);
    }
}

bool QBMainWindowController::keepsMainWindowNormalLevel() const {
    return onboardingPresented() || onboardingPresentationPending_;
}

// Once onboarding is over, a move gives up the centred position, and windowDidMove() judges
// attachment again.
void QBMainWindowController::windowWillMove() {
    if (!onboardingPresented() && !(env_.waitingForOnboarding && env_.waitingForOnboarding())) {
        keepsOnboardingPosition_ = false;
    }
}

void QBMainWindowController::centerWindowOnScreen() {
    if (!surface_) {
        return;
    }
    const auto screen = screenOrFallback(surface_->windowScreen());
    if (!screen) {
        return;
    }
    fitWindowToScreen(*screen);
    const QRectF frame = surface_->frame();
    // Centres in the available area, not the whole screen. For an area of 1920 x 1040 at (0, 40)
    // the centre is (960, 560), so a 400 x 600 frame goes to (760, 260).
    const QPointF origin(screen->available.center().x() - frame.width() / 2,
                         screen->available.center().y() - frame.height() / 2);
    surface_->setFrame(QRectF(origin, frame.size()));
}

// ---- placement --------------------------------------------------------------------------------------

std::optional<ScreenGeometry> QBMainWindowController::screenOrFallback(
    std::optional<ScreenGeometry> first) const {
    // Falls back from the given screen to the primary one and then to the first in the list. The
    // result is empty only without a surface or when no screen is known.
    if (first) {
        return first;
    }
    if (!surface_) {
        return std::nullopt;
    }
    if (auto primary = surface_->primaryScreen()) {
        return primary;
    }
    const auto all = surface_->screens();
    if (!all.empty()) {
        return all.front();
    }
    return std::nullopt;
}

std::optional<ScreenGeometry> QBMainWindowController::screenUnderMouse() const {
    if (!surface_) {
        return std::nullopt;
    }
    // The index is valid for this copy of the list, so the search and the lookup both use it.
    const std::vector<ScreenGeometry> screens = surface_->screens();
    if (const auto index = placement::screenUnderMouse(surface_->cursorPosition(), screens)) {
        return screens[*index];
    }
    return std::nullopt;
}

void QBMainWindowController::fitWindowToScreen(const ScreenGeometry& screen) {
    if (!surface_) {
        return;
    }
    const QRectF frame = surface_->frame();
    const QRectF fitted = placement::fitWindowToScreen(frame, screen);
    if (fitted != frame) {
        surface_->setFrame(fitted);
    }
}

// None when the icon is gone or its frame has no positive width and height; placement then uses
// its anchor for an unknown icon.
std::optional<QRectF> QBMainWindowController::statusItemFrame() const {
    const auto item = statusItem_.lock();
    if (!item) {
        return std::nullopt;
    }
    const QRect frame = item->frame();
    if (!frame.isValid()) {
        return std::nullopt;
    }
    // The conversion keeps x, y, width and height. For x 100 and width 22 the right edge becomes
    // 122, as placement counts it, where QRect::right() gives 121.
    return QRectF(frame);
}

QPointF QBMainWindowController::attachedOrigin(const QSizeF& size, const ScreenGeometry& screen) const {
    std::optional<QRectF> mainScreenFrame;
    if (surface_) {
        if (const auto primary = surface_->primaryScreen()) {
            mainScreenFrame = primary->frame;
        }
    }
    // The tray icon has no parent window of ours.
    return placement::attachedOrigin(size, screen, statusItemFrame(), mainScreenFrame, false);
}

void QBMainWindowController::centerAroundStatusBar(bool animated) {
    centerAroundStatusBar(animated, std::nullopt);
}

// The first parameter is unused, so the window moves at once whether or not animation was asked
// for.
void QBMainWindowController::centerAroundStatusBar(bool, std::optional<ScreenGeometry> given) {
    // Leaves the window alone when another rule owns its position: the cursor setting, onboarding,
    // or the user having dragged it off the icon.
    if (defaults().get(kOpenAtCursorKey) || keepsOnboardingPosition_ ||
        (env_.waitingForOnboarding && env_.waitingForOnboarding()) || onboardingPresented() ||
        !defaults().get(kAttachedKey) || !surface_) {
        return;
    }
    std::optional<ScreenGeometry> screen;
    // The icon's own screen comes first, since the window has to hang under the icon; the given
    // screen and then the primary one serve only when that is not found.
    if (const auto button = statusItemFrame()) {
        for (const ScreenGeometry& candidate : surface_->screens()) {
            if (candidate.frame.contains(button->center())) {
                screen = candidate;
                break;
            }
        }
    }
    if (!screen) {
        screen = given ? given : surface_->primaryScreen();
    }
    if (!screen) {
        return;
    }
    // Shrinks first, because the attached spot depends on the window's final size.
    fitWindowToScreen(*screen);
    const QRectF frame = surface_->frame();
    const QPointF origin = attachedOrigin(frame.size(), *screen);
    QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("attach screen=%1 origin=%2")
                                                .arg(placement::describeRect(screen->available),
                                                     placement::describePoint(origin)));
    surface_->setFrame(QRectF(origin, frame.size()));
    // The setting was true on entry; writing it again after the move restores it in case a move
    // reported during setFrame() cleared it.
    defaults().set(kAttachedKey, true);
}

void QBMainWindowController::windowDidMove() {
    // While the window opens at the cursor the attached spot plays no part: the moves placement makes
    // there (reported late by the window manager) must not detach the window for when the setting is
    // turned off again.
    if (keepsOnboardingPosition_ || !surface_ || defaults().get(kOpenAtCursorKey)) {
        return;
    }
    // Looks for the icon's screen in the same way as centerAroundStatusBar(), so the spot compared
    // below is the one that function would choose there.
    std::optional<ScreenGeometry> screen;
    if (const auto button = statusItemFrame()) {
        for (const ScreenGeometry& candidate : surface_->screens()) {
            if (candidate.frame.contains(button->center())) {
                screen = candidate;
                break;
            }
        }
    }
    if (!screen) {
        screen = surface_->windowScreen();
    }
    if (!screen) {
        return;
    }
    const QRectF frame = surface_->frame();
    const QPointF spot = attachedOrigin(frame.size(), *screen);
    // With the spot at (800, 30), a window at (860, 45) is 60 sideways and 15 down and stays
    // attached; at (860, 50) it is 20 down, which reaches the limit and detaches it.
    const bool attached = placement::isAttachedAt(frame.topLeft(), spot);
    // Writes only a change, as a drag can report many moves.
    if (attached != defaults().get(kAttachedKey)) {
        defaults().set(kAttachedKey, attached);
    }
}

QPointF QBMainWindowController::fallbackCursorOffset() const {
    return placement::fallbackCursorOffset(int(defaults().get(kRowModeKey)),
                                           defaults().get(kSidebarVisibleKey));
}

QPointF QBMainWindowController::cursorAnchorOffset() const {
    // Without a surface there is no first cell, and placement uses its fallback offset.
    return placement::cursorAnchorOffset(surface_ ? surface_->firstCellInFrame() : std::nullopt,
                                         int(defaults().get(kRowModeKey)),
                                         defaults().get(kSidebarVisibleKey));
}

void QBMainWindowController::positionAtCursor(const ScreenGeometry& screen) {
    if (!surface_) {
        return;
    }
    const QRectF frame = surface_->frame();
    const QPointF origin =
        placement::positionAtCursor(surface_->cursorPosition(), frame.size(), screen, cursorAnchorOffset());
    // Only the origin changes; the size is the one fitted beforehand by placeForShow().
    surface_->setFrame(QRectF(origin, frame.size()));
}

// ---- level ------------------------------------------------------------------------------------------

void QBMainWindowController::lowerWindowLevelForSecondaryWindow() {
    if (surface_) {
        surface_->setLevel(kNormalWindowLevel);
    }
}

// No earlier level is saved when it is lowered; the surface applies its rule afresh.
void QBMainWindowController::restoreWindowLevel() {
    if (surface_) {
        surface_->applyLevelRule();
    }
}

// Held weakly, so the controller does not keep the icon alive. This does not move the window;
// centerAroundStatusBar() does that.
void QBMainWindowController::setStatusItem(std::weak_ptr<platform::StatusItemButton> statusItem) {
    statusItem_ = std::move(statusItem);
}

}  // namespace quenbrook
