#pragma once

#include "kit/QBQLPreviewItem.h"

#include <QRect>

#include <memory>
#include <optional>

class QKeyEvent;

namespace quenbrook {

// Where the preview panel takes its items from while a view controls it.
// In the program: ItemsTableCoordinator (items/ui/ItemsTableCoordinator.h).
class PreviewPanelDataSource {
  public:
    virtual ~PreviewPanelDataSource() = default;
    virtual int numberOfPreviewItems() const = 0;
    virtual std::optional<QBQLPreviewItem> previewItemAtIndex(int index) const = 0;
    // The item's place on screen (global coordinates), or an empty rect when it has none.
    virtual QRect sourceFrameOnScreenForPreviewItem(const QBQLPreviewItem& item) const = 0;
    // A key pressed while the panel is active; true when taken.
    virtual bool handlePreviewPanelKeyEvent(QKeyEvent* event) = 0;
};

// A view that can drive the panel. When the panel shows it walks the focus chain of the active window
// (the focus widget and its parents) for the first widget that implements this and accepts.
// In the program: ItemsTableView (items/ui/ItemsTableView.h).
class PreviewPanelController {
  public:
    virtual ~PreviewPanelController() = default;
    virtual bool acceptsPreviewPanelControl() const = 0;
    // The controller hands the panel its data source here, and takes it back at the end.
    virtual void beginPreviewPanelControl(class PreviewPanel& panel) = 0;
    virtual void endPreviewPanelControl(class PreviewPanel& panel) = 0;
};

// The shared preview panel: the program's own preview window (items/ui/PreviewPanelWindow), as the
// desktop offers no system-wide previewer; the items table's panel registers itself at start-up.
// In the program: PreviewPanelWindow (items/ui/PreviewPanelWindow.h).
class PreviewPanel {
  public:
    virtual ~PreviewPanel() = default;
    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void close() = 0;
    // Asks the data source again and shows its first item.
    virtual void reload() = 0;
    // Shows the data source's next (`delta` 1) or previous (-1) item, going round; false, and nothing
    // changes, while it has fewer than two.
    virtual bool step(int delta) {
        (void)delta;
        return false;
    }
    // Null clears it.
    virtual void setDataSource(PreviewPanelDataSource* dataSource) = 0;
    virtual PreviewPanelDataSource* dataSource() const = 0;

    // The registered panel, or null when none exists (headless runs).
    static std::shared_ptr<PreviewPanel> shared();
    static void setShared(std::shared_ptr<PreviewPanel> panel);
};

}  // namespace quenbrook
