#pragma once

#include "window/MainWindowActions.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quenbrook {

class PopoverHost;

// The name-and-icon editor of a filter in the popover host, transient for the main window: to the
// right of the anchor's global rect, else in the middle of the main window. The editor's widget comes
// from a factory its own part registers at start-up; without one nothing is shown (logged).
class IconAndNamePopover : public IconAndNameEditorPresenter {
  public:
    // Makes the editor for a filter and an optional image file to preselect; `close` closes the popover.
    using EditorFactory = std::function<QWidget*(Filter* filter, const std::optional<QString>& imagePath,
                                                 std::function<void()> close)>;
    static void setEditorFactory(EditorFactory factory);

    // `lowerMainWindowLevel` puts the main window at the normal level before the popover shows.
    IconAndNamePopover(QWidget* mainWindow, std::function<void()> lowerMainWindowLevel);
    ~IconAndNamePopover() override;

    void presentIconAndNameEditor(Filter* filter, const std::optional<QString>& imagePath,
                                  const std::optional<QRectF>& anchor) override;

    // The host while it is shown (tests).
    PopoverHost* host() const;

  private:
    QPointer<QWidget> mainWindow_;
    std::function<void()> lowerMainWindowLevel_;
    QPointer<PopoverHost> host_;
};

}  // namespace quenbrook
