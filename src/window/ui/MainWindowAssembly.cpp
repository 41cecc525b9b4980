#include "window/ui/MainWindowAssembly.h"

#include "items/FileItemIcons.h"
#include "items/ItemsManagerWrapper.h"
#include "kit/ApplicationActivation.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/WindowHints.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/FilterManagerWrapper.h"
#include "window/ApplicationActivationDebounce.h"
#include "window/ui/ControlsBarView.h"
#include "window/ui/IconAndNamePopover.h"
#include "window/ui/KeyboardReturn.h"
#include "window/ui/MainWindowLevelWatcher.h"
#include "window/ui/MainWindowView.h"
#include "window/ui/OnboardingSheetHost.h"
#include "window/ui/QBMainWindow.h"
#include "window/ui/QuestionKeyboard.h"
#include "window/ui/WindowOpacityFade.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quenbrook {

namespace {

// The visible state of the first main window among the application's windows.
bool firstMainWindowIsVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QBMainWindow*>(widget)) {
            return window->isVisible();
        }
    }
    return false;
}

}  // namespace

// Marks the tray icon's windows (an XEmbed icon is a small top-level of ours) as leaving the level to
// the rule, as soon as they show: they never take the main window down.
class MainWindowAssembly::TrayIconMarker : public QObject {
  public:
    static void markAll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            mark(widget);
        }
    }
    static void mark(QWidget* widget) {
        if (widget->inherits("QSystemTrayIconSys") && !MainWindowLevelWatcher::leavesLevelToRule(widget)) {
            MainWindowLevelWatcher::setLeavesLevelToRule(widget);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            mark(static_cast<QWidget*>(watched));
        }
        return false;
    }
};

MainWindowAssembly::MainWindowAssembly(Options options) : options_(std::move(options)) {
    makeItemsManager();
    FilterManagerWrapper* filterManager = buildWindow();
    makeController();
    wireFilterActions(filterManager);
    wireViewActions();
    wireWindowDelegate();
    bindHints();
    followWindowMapping();
    watchResignActive();
    installKeyboardHandling();
    if (options_.registerShared) {
        registerAsShared();
    }
}

MainWindowAssembly::~MainWindowAssembly() {
    if (options_.registerShared) {
        if (QBMainWindowController::shared() == controller_) {
            QBMainWindowController::setShared(nullptr);
        }
        if (ItemsHostWindow::shared() == controller_) {
            ItemsHostWindow::setShared(nullptr);
        }
        ItemsManagerWrapper::setMainWindowVisibilityQuery({});
    }
    controller_.reset();
    trayIconMarker_.reset();
    keyboardReturn_.reset();
    levelWatcher_.reset();
    sheet_.reset();
    iconAndNamePopover_.reset();
    window_.reset();
}

// The items list model.
void MainWindowAssembly::makeItemsManager() {
    if (options_.makeItemsManager) {
        itemsManager_ = options_.makeItemsManager();
    } else {
        ItemsManagerWrapper::Environment environment;
        if (ZMDataModel* dataModel = ZMDataModel::sharedDataModel()) {
            environment.dataModel = dataModel;
            environment.context = dataModel->uiContext().get();
        }
        itemsManager_ = std::make_unique<ItemsManagerWrapper>(std::move(environment));
    }
    // The filter and favorites list models join here once they exist.
    FileItemIcons::setPreviewIconSize(48, 48);
}

// The window with its content.
FilterManagerWrapper* MainWindowAssembly::buildWindow() {
    window_ = std::make_unique<QBMainWindow>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The filter list model, restored from the settings; it lives as long as the window.
    FilterManagerWrapper::Environment filterEnvironment;
    if (ZMDataModel* dataModel = ZMDataModel::sharedDataModel()) {
        filterEnvironment.dataModel = dataModel;
        filterEnvironment.context = dataModel->uiContext();
    }
    auto* filterManager = new FilterManagerWrapper(std::move(filterEnvironment), true, window_.get());
    view_ = new MainWindowView(itemsManager_.get(), filterManager, window_.get());
    layout->addWidget(view_);
    window_->restoreFrame();
    return filterManager;
}

// The controller over the window, with the sheet, the name-and-icon popover and the list model
// wherever the environment did not bring its own.
void MainWindowAssembly::makeController() {
    auto surface = std::make_unique<MainWindowWidgetSurface>(window_.get(), options_.hints);
    surface_ = surface.get();
    QBMainWindowController::Environment environment = options_.environment;
    if (!environment.onboarding) {
        sheet_ = std::make_unique<OnboardingSheetHost>(
            [this] { return static_cast<QWidget*>(window_.get()); }, options_.shouldShowWhatsNew,
            [this] {
                // The sheet went away: back to the level rule.
                if (controller_) {
                    controller_->restoreWindowLevel();
                }
            });
        environment.onboarding = sheet_.get();
    }
    if (!environment.iconAndNameEditor) {
        // The editor inside comes from the factory the filter editors register at start-up.
        iconAndNamePopover_ = std::make_unique<IconAndNamePopover>(window_.get(), [this] {
            if (controller_) {
                controller_->lowerWindowLevelForSecondaryWindow();
            }
        });
        environment.iconAndNameEditor = iconAndNamePopover_.get();
    }
    if (!environment.itemsManager) {
        ItemsManagerWrapper* items = itemsManager_.get();
        environment.itemsManager = [items] { return items; };
    }
    if (!environment.waitingForOnboarding) {
        environment.waitingForOnboarding = [] {
            ZMDataModel* dataModel = ZMDataModel::sharedDataModel();
            return dataModel && dataModel->waitingForOnboarding();
        };
    }
    controller_ = std::make_shared<QBMainWindowController>(
        std::move(environment), std::move(surface), std::make_unique<WindowOpacityFade>(window_.get()));
}

// The filter commands of the sidebar tiles and the controls bar.
void MainWindowAssembly::wireFilterActions(FilterManagerWrapper* filterManager) {
    std::weak_ptr<QBMainWindowController> weak = controller_;
    FilterActions filterActions;
    filterActions.edit = [weak](Filter* filter) {
        if (const auto controller = weak.lock()) {
            controller->actions().editFilter(filter);
        }
    };
    filterActions.add = [weak] {
        if (const auto controller = weak.lock()) {
            controller->actions().addFilter();
        }
    };
    filterActions.editIconAndName = [weak](Filter* filter, const std::optional<QUrl>& imageURL,
                                           QWidget* anchor) {
        if (const auto controller = weak.lock()) {
            std::optional<QRectF> rect;
            if (anchor != nullptr) {
                rect = QRectF(anchor->mapToGlobal(QPoint(0, 0)), QSizeF(anchor->size()));
            }
            std::optional<QString> imagePath;
            if (imageURL && imageURL->isLocalFile()) {
                imagePath = imageURL->toLocalFile();
            }
            controller->actions().presentIconAndNameEditor(filter, imagePath, rect);
        }
    };
    // Deleting a filter cannot be undone: the user confirms it first (Return deletes, Escape keeps).
    filterActions.deleteFilter = [manager = QPointer<FilterManagerWrapper>(filterManager),
                                  window = QPointer<QWidget>(window_.get())](Filter* filter) {
        if (filter == nullptr || !manager) {
            return;
        }
        MessageBoxPresenter().askWindowModal(
            window, QStringLiteral("Delete the filter \u201c%1\u201d?").arg(filter->localizedTitle()),
            QStringLiteral(
                "Its rules are deleted and cannot be restored. The items it shows stay in the list."),
            QStringLiteral("Delete"), QStringLiteral("Cancel"), [manager, filter](bool deleteChosen) {
                if (!deleteChosen || !manager) {
                    return;
                }
                // The filter may have gone while the question was open.
                const auto& filters = manager->filters();
                if (std::find(filters.begin(), filters.end(), filter) != filters.end()) {
                    manager->deleteFilter(filter);
                }
            });
    };
    view_->setFilterActions(std::move(filterActions));
}

// The View and Sort pickers and the current-application toggle are the window's view actions.
void MainWindowAssembly::wireViewActions() {
    std::weak_ptr<QBMainWindowController> weak = controller_;
    const auto viewAction = [weak](void (MainWindowActions::*act)()) {
        return [weak, act] {
            if (const auto controller = weak.lock()) {
                (controller->actions().*act)();
            }
        };
    };
    ControlsBarView::ViewActions viewActions;
    viewActions.showLargeRows = viewAction(&MainWindowActions::showLargeRows);
    viewActions.showSmallRows = viewAction(&MainWindowActions::showSmallRows);
    viewActions.sortByName = viewAction(&MainWindowActions::sortByName);
    viewActions.recentOnTop = viewAction(&MainWindowActions::recentOnTop);
    viewActions.toggleOnlyActiveApp = viewAction(&MainWindowActions::toggleOnlyActiveApp);
    view_->controlsBar()->setViewActions(std::move(viewActions));
}

// What the window asks of its controller: closing, moving, flagging and favoriting the selection.
void MainWindowAssembly::wireWindowDelegate() {
    QBMainWindow::Delegate delegate;
    std::weak_ptr<QBMainWindowController> weak = controller_;
    delegate.closeRequested = [weak] {
        if (const auto controller = weak.lock()) {
            controller->hideMainWindow();
        }
    };
    delegate.willMove = [weak] {
        if (const auto controller = weak.lock()) {
            controller->windowWillMove();
        }
    };
    delegate.didMove = [weak] {
        if (const auto controller = weak.lock()) {
            controller->windowDidMove();
        }
    };
    delegate.flagItems = [weak](bool flag) {
        if (const auto controller = weak.lock()) {
            flag ? controller->flagSelectedItems() : controller->unflagSelectedItems();
        }
    };
    delegate.favoriteItems = [weak](bool favorite) {
        if (const auto controller = weak.lock()) {
            favorite ? controller->actions().favoriteSelectedItems()
                     : controller->actions().unfavoriteSelectedItems();
        }
    };
    window_->setDelegate(std::move(delegate));
}

void MainWindowAssembly::followWindowMapping() {
    std::weak_ptr<QBMainWindowController> weak = controller_;
    QObject::connect(window_.get(), &QBMainWindow::mapped, &context_, [weak] {
        if (const auto controller = weak.lock()) {
            controller->windowDidMap();
        }
    });
}

// The keyboard goes back where the user was when one of our windows closes, and a question of ours
// keeps it.
void MainWindowAssembly::installKeyboardHandling() {
    keyboardReturn_ = std::make_unique<KeyboardReturn>(window_.get());
    questionKeyboard_ = std::make_unique<QuestionKeyboard>();
}

void MainWindowAssembly::registerAsShared() {
    QBMainWindowController::setShared(controller_);
    ItemsHostWindow::setShared(controller_);
    ItemsManagerWrapper::setMainWindowVisibilityQuery(&firstMainWindowIsVisible);
}

void MainWindowAssembly::bindHints() {
    std::weak_ptr<QBMainWindowController> weak = controller_;
    levelWatcher_ = std::make_unique<MainWindowLevelWatcher>(window_.get(), [weak] {
        const auto controller = weak.lock();
        return controller && controller->keepsMainWindowNormalLevel();
    });
    MainWindowLevelWatcher* watcher = levelWatcher_.get();
    // The tray icon's own little window is no ordinary window of ours.
    trayIconMarker_ = std::make_unique<TrayIconMarker>();
    qApp->installEventFilter(trayIconMarker_.get());
    TrayIconMarker::markAll();
    MainWindowWidgetSurface::Hints hints = options_.hints;
    if (!hints.setLevel) {
        hints.setLevel = [watcher](QWidget*, int level) { watcher->setMainWindowLevel(level); };
    }
    if (!hints.level) {
        hints.level = [watcher] { return watcher->mainWindowLevel(); };
    }
    if (!hints.applyLevelRule) {
        hints.applyLevelRule = [watcher] {
            TrayIconMarker::markAll();
            watcher->coordinator().applyLevelRule();
        };
    }
    if (!hints.bringOtherWindowForward) {
        hints.bringOtherWindowForward = [watcher] { watcher->coordinator().bringOtherWindowForward(); };
    }
    if (!hints.afterMap) {
        std::function<bool()> trayShowsIcon = options_.trayShowsIcon;
        hints.afterMap = [watcher, trayShowsIcon](QWidget* window) {
            const auto id = quint32(window->winId());
            platform::WindowHints::setOnAllDesktops(id, true);
            platform::WindowHints::setSkipTaskbarAndPager(id, trayShowsIcon && trayShowsIcon());
            platform::WindowHints::setFloating(
                id, watcher->mainWindowLevel() == MainWindowLevelCoordinator::kFloatingLevel);
        };
    }
    if (!hints.activate) {
        hints.activate = [](QWidget* window, quint32 timestamp) {
            platform::WindowHints::activate(quint32(window->winId()), timestamp);
        };
    }
    surface_->setHints(std::move(hints));
}

void MainWindowAssembly::watchResignActive() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        return;
    }
    // Another program took the focus: the state goes inactive and is still inactive a turn later (a
    // focus moving between two windows of ours passes through inactive for a moment).
    // Coming back after such a resign is the program becoming active again.
    ApplicationActivationDebounce::Handlers handlers;
    handlers.resigned = [] {
        platform::NotificationCenter::defaultCenter().post(
            QLatin1String(kApplicationDidResignActiveNotification), qApp);
    };
    handlers.becameActive = [] {
        platform::NotificationCenter::defaultCenter().post(
            QLatin1String(kApplicationDidBecomeActiveNotification), qApp);
    };
    activation_ = std::make_unique<ApplicationActivationDebounce>(
        std::move(handlers),
        [this](std::function<void()> block) { QTimer::singleShot(0, &context_, std::move(block)); },
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    // A window manager's move or resize grabs the keyboard: the toolkit says inactive while the focus
    // stays in our window. That is no resign: the window stays up through the drag.
    activation_->setGrabAwareness(
        [] { return platform::WindowHints::available() && KeyboardReturn::focusIsOurs(); },
        [this](std::function<void()> block) { QTimer::singleShot(150, &context_, std::move(block)); });
    ApplicationActivationDebounce* activation = activation_.get();
    QObject::connect(app, &QGuiApplication::applicationStateChanged, &context_,
                     [activation](Qt::ApplicationState state) {
                         activation->stateChanged(state == Qt::ApplicationActive);
                     });
}

}  // namespace quenbrook
