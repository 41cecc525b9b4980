/*
 * Narrows a drag to its local files and hands their paths to the callback. Hover and drop use the
 * same filter, so they agree on what counts as a file; the source's allowed actions are tested
 * during the hover alone.
 */
#include "kit/QBStatusItemDropHandler.h"

#include "platform/files/NativePath.h"

#include <QMimeData>

namespace quenbrook {

QList<QUrl> QBStatusItemDropHandler::fileURLsFromMimeData(const QMimeData* mimeData) {
    QList<QUrl> files;
    if (mimeData == nullptr || !mimeData->hasUrls())
        return files;
    for (const QUrl& url : mimeData->urls()) {
        // A file URL can still have an empty path, so both tests are needed; performDragOperation
        // relies on this and passes on no empty path.
        if (url.isLocalFile() && !platform::localPath(url).isEmpty())
            files.append(url);
    }
    return files;
}

Qt::DropAction QBStatusItemDropHandler::draggingEntered(const QMimeData* mimeData,
                                                        Qt::DropActions sourceActions) {
    if (!sourceActions.testFlag(Qt::CopyAction) || fileURLsFromMimeData(mimeData).isEmpty())
        return Qt::IgnoreAction;
    return Qt::CopyAction;
}

bool QBStatusItemDropHandler::performDragOperation(const QMimeData* mimeData) const {
    const QList<QUrl> files = fileURLsFromMimeData(mimeData);
    if (files.isEmpty())
        return false;
    QStringList paths;
    paths.reserve(files.size());
    for (const QUrl& url : files)
        paths.append(platform::localPath(url));
    // Without a callback the paths are dropped, yet the result is still true.
    if (addPaths_)
        addPaths_(paths);
    return true;
}

}  // namespace quenbrook
