#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

namespace quenbrook {

class Filter;

// A window another part of the program opens over the main window (the filter editor, the tracking
// settings, the Add URL window), as the main window's actions drive it.
// In the program: through the roles below (FilterEditorWindow, FileTrackingSettingsWindow,
// URLTrackingOptionsWindow, URLInputWindow), each answered by its window's own controller.
class SecondaryWindowController {
  public:
    virtual ~SecondaryWindowController() = default;
    virtual void showWindow() = 0;
    virtual bool isWindowVisible() const = 0;
    // The window's frame size; none before it exists.
    virtual std::optional<QSizeF> windowFrameSize() const = 0;
    // Moves the window's frame to `topLeft` (global, y-down).
    virtual void moveWindowTo(const QPointF& topLeft) = 0;
    // Whether the window cascades from the last position when shown (on by default).
    virtual void setCascading(bool) {}
};

// The roles the other windows' controllers take; the presenter keys its controllers by these types.
// In the program: FilterEditorWindowAdapter (shell/ui/FilterEditorsBinding.cpp).
class FilterEditorWindow : public SecondaryWindowController {
  public:
    virtual void editFilter(Filter* filter) = 0;
    virtual void startWithAddingFilter() = 0;
};
// In the program: TrackingWindowRole over QBIndexSettingsWindowController
// (shell/ui/TrackingWindowsRegistration.cpp).
class FileTrackingSettingsWindow : public SecondaryWindowController {};
// In the program: TrackingWindowRole over QBURLTrackingOptionsController
// (shell/ui/TrackingWindowsRegistration.cpp).
class URLTrackingOptionsWindow : public SecondaryWindowController {};
// In the program: QBURLInputWindowController (shell/ui/QBURLInputWindowController.h).
class URLInputWindow : public SecondaryWindowController {
  public:
    // Added URL and title, both none when the user cancelled.
    using Completion = std::function<void(std::optional<QString> url, std::optional<QString> title)>;
    virtual void showURLInputWithCompletion(Completion completion) = 0;
};

// One controller per window class for as long as the process runs, made on first use by the factory
// the owning part registered at start-up, and the main window controller's two closures for them.
class SecondaryWindowPresenter {
  public:
    using Factory = std::function<std::unique_ptr<SecondaryWindowController>()>;

    // Registers how to make the controller for `type` (one of the roles above); a later registration
    // replaces an earlier one. Main thread.
    static void registerFactory(std::type_index type, Factory factory);
    template <class Role>
    static void registerFactory(std::function<std::unique_ptr<Role>()> make) {
        registerFactory(
            std::type_index(typeid(Role)),
            [make = std::move(make)]() -> std::unique_ptr<SecondaryWindowController> { return make(); });
    }
    // Forgets every factory (tests).
    static void clearFactories();

    SecondaryWindowPresenter(std::function<void()> lowerMainWindowLevel,
                             std::function<void()> hideMainWindow);
    ~SecondaryWindowPresenter();
    SecondaryWindowPresenter(const SecondaryWindowPresenter&) = delete;
    SecondaryWindowPresenter& operator=(const SecondaryWindowPresenter&) = delete;

    // The stored controller for `type`, else a new one from its factory (kept); none without a factory
    // or when the factory makes none.
    SecondaryWindowController* windowController(std::type_index type);
    template <class Role>
    Role* windowController() {
        return dynamic_cast<Role*>(windowController(std::type_index(typeid(Role))));
    }

    void lowerMainWindowLevel() const;
    void hideMainWindow() const;

  private:
    std::map<std::type_index, std::unique_ptr<SecondaryWindowController>> controllers_;
    std::function<void()> lowerMainWindowLevel_;
    std::function<void()> hideMainWindow_;
};

}  // namespace quenbrook
