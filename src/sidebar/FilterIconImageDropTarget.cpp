/*
 * Accepts image files dropped on it and passes one of them to a callback. While a drag hovers,
 * files are judged by extension alone; contents are decoded only at the drop, which gathers the
 * candidates and tries them in the order they were dragged. A file decoded in the background
 * answers later, and its callback either hands the file on or resumes the search behind it.
 */
#include "sidebar/FilterIconImageDropTarget.h"

#include "model/FilterIconAssetStore.h"

#include <QFileInfo>

namespace quenbrook {

FilterIconImageDropTarget::FilterIconImageDropTarget(std::function<void(const QUrl&)> onImageDrop)
    : onImageDrop_(std::move(onImageDrop)) {}

QStringList FilterIconImageDropTarget::draggedTypes() const {
    return {QStringLiteral("text/uri-list")};
}

// One local file is enough, whatever its extension: a file of an unsupported kind is claimed too,
// and dropOperation then answers IgnoreAction for it.
bool FilterIconImageDropTarget::claims(const QMimeData& mimeData) const {
    if (!mimeData.hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = mimeData.urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

std::optional<QUrl> FilterIconImageDropTarget::firstImageURL(const QMimeData* mimeData, bool verify) {
    if (mimeData == nullptr || !mimeData->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = mimeData->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        if (!FilterIconAssetStore::isSupportedImageExtension(QFileInfo(url.toLocalFile()).suffix())) {
            continue;
        }
        // Without `verify` the image load is skipped, so hovering never decodes a file.
        if (!verify || FilterIconAssetStore::canLoadImageAtURL(url)) {
            return url;
        }
    }
    return std::nullopt;
}

Qt::DropAction FilterIconImageDropTarget::dropOperation(const DragInfo& info) {
    return firstImageURL(info.mimeData, false) ? Qt::CopyAction : Qt::IgnoreAction;
}

void FilterIconImageDropTarget::dropExited(const DragInfo*) {}

bool FilterIconImageDropTarget::prepareDrop(const DragInfo&) {
    return true;
}

bool FilterIconImageDropTarget::performDrop(const DragInfo& info) {
    if (info.mimeData == nullptr || !info.mimeData->hasUrls()) {
        return false;
    }
    QList<QUrl> candidates;
    for (const QUrl& url : info.mimeData->urls()) {
        if (url.isLocalFile() &&
            FilterIconAssetStore::isSupportedImageExtension(QFileInfo(url.toLocalFile()).suffix())) {
            candidates.append(url);
        }
    }
    // Pending counts as accepted, although nothing is handed on later when no remaining candidate
    // decodes.
    return verifyFrom(candidates, 0, onImageDrop_) != Verified::none;
}

// Static and working on captured copies, so a late answer needs neither this object nor the drag's
// mime data. With [a.pdf, b.png] and a.pdf read in the background, the call returns pending at
// index 0; a null image restarts it at index 1, where b.png is tried.
FilterIconImageDropTarget::Verified FilterIconImageDropTarget::verifyFrom(
    const QList<QUrl>& candidates, qsizetype index, const std::function<void(const QUrl&)>& onImageDrop) {
    for (; index < candidates.size(); ++index) {
        const QUrl& url = candidates.at(index);
        if (FilterIconAssetStore::decodesInBackground(url)) {
            // Its page is drawn off the main thread: the drop is taken now, and what it opens waits for
            // the picture; a file that does not decode opens nothing, and the next candidate is tried.
            FilterIconAssetStore::loadImageAtURLInBackground(
                url, [candidates, index, onImageDrop](const QImage& image) {
                    if (image.isNull()) {
                        // The result is ignored here, since performDrop has already answered.
                        verifyFrom(candidates, index + 1, onImageDrop);
                    } else if (onImageDrop) {
                        onImageDrop(candidates.at(index));
                    }
                });
            return Verified::pending;
        }
        if (FilterIconAssetStore::canLoadImageAtURL(url)) {
            if (onImageDrop) {
                onImageDrop(url);
            }
            return Verified::found;
        }
    }
    return Verified::none;
}

}  // namespace quenbrook
