#include "window/ui/MainWindowLevelWatcher.h"

#include "kit/WindowLevelRoles.h"
#include "platform/desktop/WindowHints.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace quenbrook {

namespace {

// Set on an alert whose owner this watcher chose, which it may choose again.
constexpr char kOwnedHere[] = "quenbrook.alertOwnedByLevelWatcher";

LevelWindowSystem::WindowId idOf(const QWidget* window) {
    return reinterpret_cast<LevelWindowSystem::WindowId>(window);
}

void applyThroughHints(QWidget* window, int level) {
    if (!window || !window->testAttribute(Qt::WA_WState_Created))
        return;
    platform::WindowHints::setFloating(static_cast<quint32>(window->winId()),
                                       level == MainWindowLevelCoordinator::kFloatingLevel);
}

}  // namespace

MainWindowLevelWatcher::MainWindowLevelWatcher(QWidget* mainWindow, std::function<bool()> keepsNormalLevel,
                                               ApplyLevel applyLevel, QObject* parent)
    : QObject(parent),
      mainWindow_(mainWindow),
      applyLevel_(applyLevel ? std::move(applyLevel) : ApplyLevel(applyThroughHints)),
      coordinator_(*this, std::move(keepsNormalLevel)) {
    if (qApp)
        qApp->installEventFilter(this);
}

MainWindowLevelWatcher::~MainWindowLevelWatcher() {
    if (qApp)
        qApp->removeEventFilter(this);
}

void MainWindowLevelWatcher::setLeavesLevelToRule(QWidget* window, bool leaves) {
    if (window)
        window->setProperty(kLeavesLevelToRuleProperty, leaves);
}

bool MainWindowLevelWatcher::leavesLevelToRule(const QWidget* window) {
    if (!window)
        return false;
    // Alerts are message boxes; they stay above the main window on their own.
    return window->property(kLeavesLevelToRuleProperty).toBool() || qobject_cast<const QMessageBox*>(window);
}

std::vector<LevelWindowSystem::WindowState> MainWindowLevelWatcher::orderedWindows() const {
    std::vector<QWidget*> windows;
    for (const QPointer<QWidget>& window : order_) {
        if (window)
            windows.push_back(window);
    }
    // Top-levels never activated come after the activated ones.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.push_back(window);
    }

    std::vector<WindowState> states;
    states.reserve(windows.size());
    for (QWidget* window : windows) {
        const Qt::WindowType type = window->windowType();
        WindowState state;
        state.id = idOf(window);
        state.visible = window->isVisible();
        state.minimized = window->isMinimized();
        state.canBecomeKey = type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
                             !window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
        state.level = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)
                          ? MainWindowLevelCoordinator::kFloatingLevel
                          : MainWindowLevelCoordinator::kNormalLevel;
        state.sheet = window->windowModality() == Qt::WindowModal && window->parentWidget() != nullptr;
        state.leavesLevelToRule = leavesLevelToRule(window);
        states.push_back(state);
    }
    return states;
}

std::optional<LevelWindowSystem::WindowId> MainWindowLevelWatcher::mainWindow() const {
    if (!mainWindow_)
        return std::nullopt;
    return idOf(mainWindow_.data());
}

void MainWindowLevelWatcher::setMainWindowLevel(int level) {
    const bool changed = level != level_;
    level_ = level;
    if (applyLevel_ && mainWindow_)
        applyLevel_(mainWindow_, level);
    if (changed)
        Q_EMIT mainWindowLevelChanged(level);
}

void MainWindowLevelWatcher::makeKeyAndOrderFront(WindowId id) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (idOf(window) != id)
            continue;
        window->raise();
        window->activateWindow();
        if (window->testAttribute(Qt::WA_WState_Created))
            platform::WindowHints::activate(static_cast<quint32>(window->winId()), 0);
        return;
    }
}

QWindow* MainWindowLevelWatcher::alertOwner(const QWidget* alert) const {
    // The window-modal sheets over the main window, the last one shown on top: a window whose owner a
    // sheet blocks takes no input either, so an alert under a sheet is owned by the sheet.
    QWindow* owner = mainWindow_->windowHandle();
    for (bool deeper = owner != nullptr; deeper;) {
        deeper = false;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QWindow* handle = top->windowHandle();
            if (top == alert || !handle || !top->isVisible() || top->windowModality() != Qt::WindowModal ||
                handle->transientParent() != owner)
                continue;
            owner = handle;
            deeper = true;
            break;
        }
    }
    return owner;
}

void MainWindowLevelWatcher::keepAlertAboveMainWindow(QWidget* window) {
    // An alert with no owner of its own would open under the floating main window: it becomes
    // transient for it (or for the sheet over it), so the window manager keeps it above. The show event
    // comes before the map.
    if (window == mainWindow_ || !qobject_cast<QMessageBox*>(window) || window->parentWidget() != nullptr ||
        !mainWindow_->isVisible())
        return;
    QWindow* handle = window->windowHandle();
    if (!handle) {
        window->winId();
        handle = window->windowHandle();
    }
    if (!handle || (handle->transientParent() && !window->property(kOwnedHere).toBool()))
        return;
    if (QWindow* owner = alertOwner(window); owner && owner != handle->transientParent()) {
        handle->setTransientParent(owner);
        window->setProperty(kOwnedHere, true);
    }
}

void MainWindowLevelWatcher::keepAlertsAboveSheet(const QWidget* sheet) {
    // A sheet that comes after an alert would block it through its owner, the window under the sheet.
    if (sheet == mainWindow_ || qobject_cast<const QMessageBox*>(sheet) ||
        sheet->windowModality() != Qt::WindowModal)
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != sheet && top->isVisible() && top->property(kOwnedHere).toBool())
            keepAlertAboveMainWindow(top);
    }
}

bool MainWindowLevelWatcher::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowStateChange &&
        type != QEvent::ActivationChange)
        return QObject::eventFilter(watched, event);
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || !mainWindow_)
        return QObject::eventFilter(watched, event);

    const WindowId id = idOf(window);
    using Event = MainWindowLevelCoordinator::WindowEvent;
    switch (type) {
        case QEvent::Show:
            keepAlertAboveMainWindow(window);
            keepAlertsAboveSheet(window);
            coordinator_.windowEvent(Event::VisibilityChanged, id);
            if (window == mainWindow_) {
                // Qt rewrites the window manager state when it maps the window, after this event: send the
                // level again once the map was requested.
                QTimer::singleShot(0, this, [this] {
                    if (mainWindow_ && mainWindow_->isVisible() && applyLevel_)
                        applyLevel_(mainWindow_, level_);
                });
            }
            break;
        case QEvent::Hide:
            // A close shows up here only once it was accepted: a refused close leaves the window visible.
            coordinator_.windowEvent(Event::VisibilityChanged, id);
            break;
        case QEvent::WindowStateChange: {
            const bool wasMinimized =
                static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMinimized);
            const bool minimized = window->isMinimized();
            if (minimized != wasMinimized)
                coordinator_.windowEvent(minimized ? Event::Minimized : Event::Restored, id);
            break;
        }
        case QEvent::ActivationChange:
            if (window->isActiveWindow()) {
                order_.erase(
                    std::remove_if(order_.begin(), order_.end(),
                                   [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                    order_.end());
                order_.insert(order_.begin(), window);
                coordinator_.windowEvent(Event::BecameKey, id);
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quenbrook
