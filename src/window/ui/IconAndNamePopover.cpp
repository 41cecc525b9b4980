#include "window/ui/IconAndNamePopover.h"

#include "kit/ui/PopoverHost.h"

namespace quenbrook {

namespace {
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

IconAndNamePopover::~IconAndNamePopover() = default;

void IconAndNamePopover::presentIconAndNameEditor(Filter*, const std::optional<QString>&,
                                                  const std::optional<QRectF>&) {}

PopoverHost* IconAndNamePopover::host() const {
    return host_;
}

}  // namespace quenbrook
