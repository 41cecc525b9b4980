/*
 * Connects the main window's filter commands to the real editors by registering two factories. The
 * first wraps the rule editor's window in an adapter that forwards each call to it; the second
 * builds the name-and-icon editor as a widget for the popover. Binding builds neither editor: each
 * is made when its factory runs.
 */
#include "shell/ui/FilterEditorsBinding.h"

#include "filters/ui/QBFilterNameAndIconViewController.h"
#include "filters/ui/QBFiltersWindowController.h"
#include "window/QBMainWindowController.h"
#include "window/SecondaryWindowPresenter.h"
#include "window/ui/IconAndNamePopover.h"

#include <QUrl>

namespace quenbrook {

namespace {

// The rule editor in the role the main window's actions drive.
class FilterEditorWindowAdapter : public FilterEditorWindow {
  public:
    FilterEditorWindowAdapter() {
        QBFiltersWindowController::Services services;
        // The main window's actions lower the level before they show the editor.
        services.restoreWindowLevel = [] {
            // Looked up when the editor asks rather than captured, so with no main window the
            // request is skipped.
            if (const auto controller = QBMainWindowController::shared())
                controller->actions().restoreWindowLevel();
        };
        window_ = std::make_unique<QBFiltersWindowController>(std::move(services));
    }

    void showWindow() override { window_->showWindow(); }
    bool isWindowVisible() const override { return window_->isVisible(); }
    std::optional<QSizeF> windowFrameSize() const override { return QSizeF(window_->frameGeometry().size()); }
    void moveWindowTo(const QPointF& topLeft) override { window_->move(topLeft.toPoint()); }
    void editFilter(Filter* filter) override { window_->editFilter(filter); }
    void startWithAddingFilter() override { window_->startWithAddingFilter(); }

  private:
    std::unique_ptr<QBFiltersWindowController> window_;
};

}  // namespace

void bindFilterEditors() {
    SecondaryWindowPresenter::registerFactory<FilterEditorWindow>(
        [] { return std::make_unique<FilterEditorWindowAdapter>(); });
    IconAndNamePopover::setEditorFactory(
        [](Filter* filter, const std::optional<QString>& imagePath, std::function<void()> close) -> QWidget* {
            // Made without a parent and returned as a raw pointer, so the caller of the factory
            // has to take it over.
            auto* editor = new QBFilterNameAndIconViewController(filter);
            editor->setPopoverClose(std::move(close));
            // Without a value the editor opens with no dropped image; a value is a local path and
            // has to become a file URL first.
            if (imagePath)
                editor->prepareWithDroppedImageURL(QUrl::fromLocalFile(*imagePath));
            return editor;
        });
}

}  // namespace quenbrook
