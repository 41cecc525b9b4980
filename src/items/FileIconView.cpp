/*
 * Keeps the icon for one shown item and reloads it only when something that affects the picture
 * changes. show() condenses the item and settings into a RequestID and starts a load if it differs
 * from the current one. The icon source may answer at once, later through a callback, or both, and
 * a late answer is applied only while its RequestID still holds. Until a picture is accepted,
 * image() is empty and placeholder() names the symbol to use instead.
 */
#include "items/FileIconView.h"

#include "items/FileItemIcons.h"
#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "platform/foundation/UserDefaults.h"

#include <QPointer>

namespace quenbrook {

namespace {

bool isAvailable(FileItem* item) {
    return item && item->managedObjectContext() && !item->isDeleted();
}

}  // namespace

// Each field that can change the picture belongs here; one left out would let a stale icon stay.
bool FileIconView::RequestID::operator==(const RequestID& other) const {
    return objectID == other.objectID && size == other.size && showPreviews == other.showPreviews &&
           isURLItem == other.isURLItem && isAvailable == other.isAvailable &&
           modificationDate == other.modificationDate && filePath == other.filePath &&
           faviconData == other.faviconData && sourceApplicationName == other.sourceApplicationName;
}

FileIconView::RequestID FileIconView::makeRequestID(FileItem* item, double size, bool showPreviews) {
    RequestID request;
    if (item) {
        // Taken before the availability check, so two unavailable items still have different
        // identities.
        request.objectID = static_cast<platform::ManagedObject*>(item)->objectID();
    }
    request.size = size;
    request.showPreviews = showPreviews;
    request.isAvailable = isAvailable(item);
    // The attributes of a deleted or detached item are not read.
    if (!request.isAvailable) {
        return request;
    }
    if (item->isURLItem()) {
        request.isURLItem = true;
        const QByteArray favicon = item->faviconData();
        // Only null counts as missing; an empty array that is not null is stored.
        if (!favicon.isNull()) {
            request.faviconData = favicon;
        }
        const QString source = item->sourceApplicationName();
        if (!source.isNull()) {
            request.sourceApplicationName = source;
        }
        return request;
    }
    const QVariant date = item->value(QStringLiteral("modDate"));
    // A missing value or one of another type leaves the field unset. The date is part of the
    // identity so that an edited file gets a new icon.
    if (date.typeId() == QMetaType::QDateTime) {
        request.modificationDate = date.toDateTime();
    }
    const QVariant path = item->value(QStringLiteral("fullpath"));
    if (path.typeId() == QMetaType::QString) {
        request.filePath = path.toString();
    }
    return request;
}

// None means nothing is loaded and the placeholder stays. The order matters: web items are settled
// before the path check, since their requests carry no path, and small sizes before previews, so a
// small icon is never a thumbnail even with previews on.
std::optional<FileIconView::StyleChoice> FileIconView::styleChoice(const RequestID& request) {
    if (!request.isAvailable) {
        return std::nullopt;
    }
    if (request.isURLItem) {
        return StyleChoice{FileItemIcons::IconStyle, request.size > kSmallIconLimit};
    }
    if (request.filePath.value_or(QString()).isEmpty()) {
        return std::nullopt;
    }
    if (request.size <= kSmallIconLimit) {
        return StyleChoice{FileItemIcons::SmallIconStyle, false};
    }
    if (request.showPreviews) {
        return StyleChoice{FileItemIcons::PreviewStyle, true};
    }
    return StyleChoice{FileItemIcons::IconStyle, true};
}

QString FileIconView::placeholderSymbol(const RequestID& request) {
    return QString(request.isURLItem ? kWebPlaceholder : kDocumentPlaceholder);
}

FileIconView::FileIconView(FileItemIcons* icons, platform::UserDefaults* defaults, QObject* parent)
    : QObject(parent),
      icons_(icons ? icons : &FileItemIcons::shared()),
      defaults_(defaults ? defaults : &platform::UserDefaults::standard()) {}

FileIconView::~FileIconView() = default;

bool FileIconView::showPreviews() const {
    return defaults_->get(kShowPreviewsKey);
}

// Meant to be called on any update: with an equal request it does nothing, while a new size or
// preview setting starts a new load.
void FileIconView::show(FileItem* item, double size) {
    item_ = item;
    size_ = size;
    const RequestID request = makeRequestID(item, size, showPreviews());
    if (currentRequest_ && *currentRequest_ == request) {
        return;
    }
    // A new identity replaces the running load: its late result no longer matches and is dropped.
    currentRequest_ = request;
    startLoad(request);
}

QPixmap FileIconView::image() const {
    if (activeRequest_ && currentRequest_ && *activeRequest_ == *currentRequest_) {
        return icon_;
    }
    return {};
}

QString FileIconView::placeholder() const {
    return currentRequest_ ? placeholderSymbol(*currentRequest_) : QString(kDocumentPlaceholder);
}

void FileIconView::startLoad(const RequestID& request) {
    // Set before the icon is requested, because the callback compares against it and may run
    // during that call.
    activeRequest_ = request;
    // The previous item's picture must not stand in for the new one.
    icon_ = QPixmap();
    const std::optional<StyleChoice> choice = styleChoice(request);
    if (!choice || !item_) {
        return;
    }
    ++loadCount_;
    FileItem* item = item_;
    // Asked before the request below, which may itself change the answer.
    const bool previewWasFinished = choice->style == FileItemIcons::PreviewStyle && icons_->hasPreview(item);
    // The callback can outlive this view, so it holds a guarded pointer.
    QPointer<FileIconView> self(this);
    const QPixmap immediate = icons_->iconForStyle(
        item, choice->style, choice->extendedMode, [self, item, request](const QPixmap& image) {
            // A null image changes nothing: whatever was shown, placeholder or icon, stays.
            if (!self || image.isNull()) {
                return;
            }
            // Applied only while this identity is still the one shown and still the item's own.
            if (!self->activeRequest_ || *self->activeRequest_ != request || self->item_ != item ||
                makeRequestID(item, request.size, self->showPreviews()) != request) {
                return;
            }
            self->icon_ = image;
            // Sent only for pictures that come through the callback; one returned at once can be
            // read from image() as soon as show() returns.
            Q_EMIT self->iconApplied(request.objectID);
        });
    // The request is compared again because a receiver of iconApplied may have called show() for
    // another item in the meantime.
    if (immediate.isNull() || !activeRequest_ || *activeRequest_ != request) {
        return;
    }
    // A preview request answers at once with the file icon while the thumbnail is made: keep the
    // placeholder until the thumbnail (or the icon replacing a failed one) arrives.
    if (choice->style == FileItemIcons::PreviewStyle && !previewWasFinished) {
        return;
    }
    icon_ = immediate;
}

}  // namespace quenbrook
