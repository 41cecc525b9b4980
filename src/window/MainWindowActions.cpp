/*
 * Carries out the main window's commands. Secondary windows come from the presenter, item commands
 * go to an items model fetched at each call, and view commands only write settings. A command that
 * opens a secondary window lowers the main window before asking for the controller, and the
 * tracking and URL input commands hide it as their last step. Parts that were not supplied are
 * tolerated: the command then logs or does nothing.
 */
#include "window/MainWindowActions.h"

#include "kit/SettingKeys.h"

#include "items/ItemsManagerWrapper.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/foundation/UserDefaults.h"

namespace quenbrook {

namespace {
const QString kWindowCategory = QStringLiteral("Window");
}

// With the empty options the item commands and the level restore do nothing, the icon editor
// request is only logged, and settings go to the standard store.
MainWindowActions::MainWindowActions(std::function<void()> lowerMainWindowLevel,
                                     std::function<void()> hideMainWindow)
    : MainWindowActions(std::move(lowerMainWindowLevel), std::move(hideMainWindow), Options{}) {}

MainWindowActions::MainWindowActions(std::function<void()> lowerMainWindowLevel,
                                     std::function<void()> hideMainWindow, Options options)
    : options_(std::move(options)), presenter_(std::move(lowerMainWindowLevel), std::move(hideMainWindow)) {}

platform::UserDefaults& MainWindowActions::defaults() const {
    return options_.defaults ? *options_.defaults : platform::UserDefaults::standard();
}

// The level drops before the editor is asked for, so it is lowered even when no editor can be had.
// The editor window is shown first and given its filter afterwards, and the main window is not
// hidden.
void MainWindowActions::editFilter(Filter* filter) {
    presenter_.lowerMainWindowLevel();
    auto* editor = presenter_.windowController<FilterEditorWindow>();
    if (!editor) {
        QBDiagnosticLog::warning(kWindowCategory,
                                 QStringLiteral("secondaryWindowUnavailable window=filter-editor"));
        return;
    }
    editor->showWindow();
    editor->editFilter(filter);
}

// Takes the same path as editFilter, but ends by starting a new filter instead of loading an
// existing one.
void MainWindowActions::addFilter() {
    presenter_.lowerMainWindowLevel();
    auto* editor = presenter_.windowController<FilterEditorWindow>();
    if (!editor) {
        QBDiagnosticLog::warning(kWindowCategory,
                                 QStringLiteral("secondaryWindowUnavailable window=filter-editor"));
        return;
    }
    editor->showWindow();
    editor->startWithAddingFilter();
}

// Unlike the window commands, this neither lowers nor hides the main window. The filter, image
// path and anchor are passed on unchecked.
void MainWindowActions::presentIconAndNameEditor(Filter* filter, const std::optional<QString>& imagePath,
                                                 const std::optional<QRectF>& anchor) {
    if (!options_.iconAndNameEditor) {
        QBDiagnosticLog::info(kWindowCategory, QStringLiteral("iconAndNameEditorUnavailable"));
        return;
    }
    options_.iconAndNameEditor->presentIconAndNameEditor(filter, imagePath, anchor);
}

// Puts the window's centre on the centre of the area. An area of 1920 by 1040 at (0, 0) has its
// centre at (960, 520), so a window of 800 by 600 gets its top left corner at (560, 220).
void MainWindowActions::presentCentredOn(SecondaryWindowController* controller, const char* name,
                                         const std::optional<QRectF>& screenArea) {
    if (!controller) {
        QBDiagnosticLog::warning(
            kWindowCategory, QStringLiteral("secondaryWindowUnavailable window=%1").arg(QLatin1String(name)));
    } else {
        if (screenArea) {
            // Cascading is switched off only when there is an area to centre on; otherwise the
            // controller's own placement is left as it is.
            controller->setCascading(false);
            // Without a known frame size the centring is skipped, but the window is still shown.
            if (const std::optional<QSizeF> size = controller->windowFrameSize()) {
                const QPointF centre = screenArea->center();
                controller->moveWindowTo(
                    QPointF(centre.x() - size->width() / 2.0, centre.y() - size->height() / 2.0));
            }
        }
        // Shown only after the move, so that the window does not appear in one place and jump to
        // another.
        controller->showWindow();
    }
    // Runs on both paths: the main window is hidden even when the tracking window was unavailable
    // and only a warning was logged.
    presenter_.hideMainWindow();
}

// An unset closure and a closure that returns nothing both yield no area, and the tracking window
// then opens without being centred.
std::optional<QRectF> MainWindowActions::lowerForTrackingWindow() {
    // Taken before the main window is lowered or hidden.
    const std::optional<QRectF> area =
        options_.mainWindowScreenArea ? options_.mainWindowScreenArea() : std::nullopt;
    presenter_.lowerMainWindowLevel();
    return area;
}

void MainWindowActions::showFileTrackingSettings() {
    if (options_.invalidateWatchedFoldersTip)
        options_.invalidateWatchedFoldersTip();
    // This is a statement of its own because C++ leaves the order of a call's arguments open.
    // Written inside the call below, the controller might be fetched before the area was read and
    // the main window lowered.
    const std::optional<QRectF> area = lowerForTrackingWindow();
    presentCentredOn(presenter_.windowController<FileTrackingSettingsWindow>(), "file-tracking-settings",
                     area);
}

void MainWindowActions::showURLTrackingSettings() {
    const std::optional<QRectF> area = lowerForTrackingWindow();
    presentCentredOn(presenter_.windowController<URLTrackingOptionsWindow>(), "url-tracking-options", area);
}

// The completion holds its own copy of the restore closure, so it does not reach back into this
// object. It ignores both results it is given and only restores the level.
void MainWindowActions::showURLInput() {
    presenter_.lowerMainWindowLevel();
    if (auto* input = presenter_.windowController<URLInputWindow>()) {
        // The owner of these actions outlives every window it opens; the restore closure checks for
        // the main window itself.
        input->showURLInputWithCompletion(
            [restore = options_.restoreWindowLevel](std::optional<QString>, std::optional<QString>) {
                if (restore)
                    restore();
            });
    } else {
        QBDiagnosticLog::warning(kWindowCategory,
                                 QStringLiteral("secondaryWindowUnavailable window=url-input"));
    }
    // Hides the main window whether or not the input window could be opened.
    presenter_.hideMainWindow();
}

void MainWindowActions::lowerWindowLevelForSecondaryWindow() {
    presenter_.lowerMainWindowLevel();
}

void MainWindowActions::restoreWindowLevel() {
    if (options_.restoreWindowLevel)
        options_.restoreWindowLevel();
}

namespace {
// Asks for the model at each call instead of keeping a pointer, since there is none until the
// window is built. An unset closure or a null model turns the command into a no-op.
template <typename Act>
void withItems(const std::function<ItemsManagerWrapper*()>& itemsManager, Act act) {
    if (ItemsManagerWrapper* items = itemsManager ? itemsManager() : nullptr)
        act(*items);
}
}  // namespace

void MainWindowActions::flagSelectedItems() {
    withItems(options_.itemsManager, [](ItemsManagerWrapper& items) { items.setFlagForSelectedItems(true); });
}
void MainWindowActions::unflagSelectedItems() {
    withItems(options_.itemsManager,
              [](ItemsManagerWrapper& items) { items.setFlagForSelectedItems(false); });
}
void MainWindowActions::favoriteSelectedItems() {
    withItems(options_.itemsManager,
              [](ItemsManagerWrapper& items) { items.setFavoriteForSelectedItems(true); });
}
void MainWindowActions::unfavoriteSelectedItems() {
    withItems(options_.itemsManager,
              [](ItemsManagerWrapper& items) { items.setFavoriteForSelectedItems(false); });
}
// Only the setting is written, 1 for large rows and 0 for small ones; nothing is redrawn from
// here.
void MainWindowActions::showLargeRows() {
    defaults().set(kRowModeKey, 1);
}
void MainWindowActions::showSmallRows() {
    defaults().set(kRowModeKey, 0);
}
void MainWindowActions::sortByName() {
    defaults().set(kSortModeKey, 1);
}
// The value 0 is the same as kSortModeFallback, so this order also applies while the key is
// absent.
void MainWindowActions::recentOnTop() {
    defaults().set(kSortModeKey, 0);
}
// Reads and writes through the same store, so the new value is the opposite of what that store
// reports now.
void MainWindowActions::toggleOnlyActiveApp() {
    defaults().set(kOnlyActiveAppKey, !defaults().get(kOnlyActiveAppKey));
}

}  // namespace quenbrook
