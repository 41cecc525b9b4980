/*
 * Shows a filter's editor in a popover beside a given anchor, or in the middle of the main window
 * without one. Each request settles the position, lowers the main window's level, has the
 * registered factory make an editor and hands that to the popover host. The host is created on
 * first need and used again while it exists; the factory is shared by all presenters.
 */
#include "window/ui/IconAndNamePopover.h"

#include "kit/logging/QBDiagnosticLog.h"
#include "kit/ui/PopoverHost.h"

namespace quenbrook {

namespace {

// A local static is built on first use, so a factory can be registered at any point of start-up,
// whatever the order of static initialisation.
IconAndNamePopover::EditorFactory& editorFactory() {
    static IconAndNamePopover::EditorFactory factory;
    return factory;
}

}  // namespace

void IconAndNamePopover::setEditorFactory(EditorFactory factory) {
    editorFactory() = std::move(factory);
}

IconAndNamePopover::IconAndNamePopover(QWidget* mainWindow, std::function<void()> lowerMainWindowLevel)
    : mainWindow_(mainWindow), lowerMainWindowLevel_(std::move(lowerMainWindowLevel)) {}

// The host is created without a parent, so it is deleted here. If it is already gone, the QPointer
// is null and the delete does nothing.
IconAndNamePopover::~IconAndNamePopover() {
    delete host_;
}

void IconAndNamePopover::presentIconAndNameEditor(Filter* filter, const std::optional<QString>& imagePath,
                                                  const std::optional<QRectF>& anchor) {
    if (!mainWindow_)
        return;
    QRectF rect;
    PopoverHost::Edge edge = PopoverHost::Edge::Right;
    if (anchor) {
        rect = *anchor;
    } else {
        // A 2 x 1 rect in the middle of the window's content.
        const QRect content = mainWindow_->rect();
        // For a 800 x 600 window at global (100, 50) this gives (499, 350): the 2 wide rect then
        // spans 499 to 501, centred on 500.
        const QPointF middle = QPointF(mainWindow_->mapToGlobal(QPoint(0, 0))) +
                               QPointF(content.width() / 2.0 - 1.0, content.height() / 2.0);
        rect = QRectF(middle, QSizeF(2, 1));
        edge = PopoverHost::Edge::Below;
    }
    if (lowerMainWindowLevel_)
        lowerMainWindowLevel_();

    if (!editorFactory()) {
        QBDiagnosticLog::info(QStringLiteral("Window"), QStringLiteral("iconAndNameEditorUnavailable"));
        return;
    }
    if (!host_)
        host_ = new PopoverHost();
    // The close function holds a guarded pointer and not this, so an editor may call it even after
    // the presenter and its host are gone.
    QPointer<PopoverHost> host = host_;
    QWidget* editor = editorFactory()(filter, imagePath, [host] {
        if (host)
            host->close();
    });
    if (!editor) {
        QBDiagnosticLog::info(QStringLiteral("Window"), QStringLiteral("iconAndNameEditorUnavailable"));
        return;
    }
    host_->setContent(editor);
    host_->showRelativeTo(mainWindow_, rect, edge);
}

PopoverHost* IconAndNamePopover::host() const {
    return host_;
}

}  // namespace quenbrook
