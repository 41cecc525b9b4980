/*
 * Walks from the focused widget up through its parents and invokes the first `renameSelection()`
 * that Qt's meta-object system knows; without a focused widget or a match, it answers false.
 */
#include "items/ui/ItemActionsUI.h"

#include "items/QBItemActionsHandler.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace quenbrook {

void installItemActionsUI() {
    QBItemActionsHandler::setRenameSelectionHandler([] {
        for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
            if (widget->metaObject()->indexOfMethod("renameSelection()") >= 0) {
                return QMetaObject::invokeMethod(widget, "renameSelection");
            }
        }
        return false;
    });
}

}  // namespace quenbrook
