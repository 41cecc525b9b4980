/*
 * A target claims a drag as soon as one of its formats matches; an empty list claims nothing.
 */
#include "sidebar/DragSourceDropTarget.h"

namespace quenbrook {

bool DragSourceDropTarget::claims(const QMimeData& mimeData) const {
    const QStringList types = draggedTypes();
    for (const QString& type : types) {
        if (mimeData.hasFormat(type)) {
            return true;
        }
    }
    return false;
}

}  // namespace quenbrook
