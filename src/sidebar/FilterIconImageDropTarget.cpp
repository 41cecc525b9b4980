#include "sidebar/FilterIconImageDropTarget.h"

#include "model/FilterIconAssetStore.h"

#include <QFileInfo>

namespace quenbrook {

FilterIconImageDropTarget::FilterIconImageDropTarget(std::function<void(const QUrl&)> onImageDrop)
    : onImageDrop_(std::move(onImageDrop)) {}

QStringList FilterIconImageDropTarget::draggedTypes() const {
    return {QStringLiteral("text/uri-list")};
}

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
    const auto url = firstImageURL(info.mimeData, true);
    if (!url) {
        return false;
    }
    if (onImageDrop_) {
        onImageDrop_(*url);
    }
    return true;
}

}  // namespace quenbrook
