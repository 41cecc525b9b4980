/*
 * Adapts the two tracking window controllers to the window roles the presenter works with, and
 * registers a factory for each. Each adapter holds its controller by value, so the controller
 * lives exactly as long as the role object the presenter receives.
 */
#include "shell/ui/TrackingWindowsRegistration.h"

#include "tracking/ui/QBIndexSettingsWindowController.h"
#include "tracking/ui/QBURLTrackingOptionsController.h"
#include "window/SecondaryWindowPresenter.h"

#include <QWidget>

namespace quenbrook {

namespace {

// A tracking window controller in the role the main window's presenter knows it by.
template <class Role, class Controller>
class TrackingWindowRole : public Role {
  public:
    void showWindow() override { controller_.showWindow(); }
    bool isWindowVisible() const override { return controller_.window()->isVisible(); }
    // Only a visible window reports its size with the frame, because the window manager's
    // decorations are not known before it is shown; a hidden one gives its content size.
    std::optional<QSizeF> windowFrameSize() const override {
        QWidget* window = controller_.window();
        const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
        return QSizeF(size);
    }
    void moveWindowTo(const QPointF& topLeft) override { controller_.window()->move(topLeft.toPoint()); }
    // Our windows never cascade: the presenter's placement stands as it is.
    void setCascading(bool) override {}

    Controller& controller() { return controller_; }

  private:
    Controller controller_;
};

}  // namespace

void registerTrackingSettingsWindows() {
    // Registration builds no window: a controller comes into being when its factory is run.
    SecondaryWindowPresenter::registerFactory<FileTrackingSettingsWindow>([] {
        return std::make_unique<
            TrackingWindowRole<FileTrackingSettingsWindow, QBIndexSettingsWindowController>>();
    });
    SecondaryWindowPresenter::registerFactory<URLTrackingOptionsWindow>([] {
        return std::make_unique<
            TrackingWindowRole<URLTrackingOptionsWindow, QBURLTrackingOptionsController>>();
    });
}

}  // namespace quenbrook
