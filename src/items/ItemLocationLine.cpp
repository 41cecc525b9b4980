/*
 * Works out the text, badge and tooltip that tell where an item lives. Three cases are tried in
 * order: a web item shows its address, a DEVONthink item its source path, and any other item its
 * folder, shortened and badged by cloud service. The order matters, because the first match
 * returns and the later cases are not looked at.
 */
#include "items/ItemLocationLine.h"

#include "model/FileItem.h"

namespace quenbrook {

namespace {

ItemLocationLine::Badge badgeForKind(std::optional<CloudStorageKind> kind) {
    if (!kind) {
        return ItemLocationLine::Badge::None;
    }
    switch (*kind) {
        case CloudStorageKind::iCloud:
            return ItemLocationLine::Badge::ICloud;
        case CloudStorageKind::dropbox:
            return ItemLocationLine::Badge::Dropbox;
        case CloudStorageKind::googleDrive:
            return ItemLocationLine::Badge::GoogleDrive;
        case CloudStorageKind::oneDrive:
            return ItemLocationLine::Badge::OneDrive;
        case CloudStorageKind::devonthink:
            return ItemLocationLine::Badge::DEVONthink;
    }
    // Reached just for a value outside the enumerators above. Having no default label lets the
    // compiler warn when a new kind is added without a badge.
    return ItemLocationLine::Badge::None;
}

}  // namespace

// The null test comes first because the two other tests read the item.
bool isItemGone(const FileItem* item) {
    return !item || !item->managedObjectContext() || item->isDeleted();
}

ItemLocationLine::BadgeArt ItemLocationLine::badgeArt(Badge badge) {
    switch (badge) {
        case Badge::None:
            return BadgeArt::None;
        case Badge::Web:
        case Badge::ICloud:
        case Badge::OneDrive:
            return BadgeArt::Symbol;
        case Badge::Dropbox:
        case Badge::GoogleDrive:
        case Badge::DEVONthink:
            return BadgeArt::Image;
    }
    return BadgeArt::None;
}

QString ItemLocationLine::badgeName(Badge badge) {
    switch (badge) {
        case Badge::None:
            return {};
        case Badge::Web:
            return QStringLiteral("globe");
        case Badge::ICloud:
            return QStringLiteral("icloud");
        case Badge::Dropbox:
            return QStringLiteral("c-dropbox");
        case Badge::GoogleDrive:
            return QStringLiteral("c-icon-038");
        case Badge::OneDrive:
            return QStringLiteral("externaldrive");
        case Badge::DEVONthink:
            return QStringLiteral("DEVONthink");
    }
    return {};
}

// The name is lowered and compared by prefix, so "DEVONthink 3" and "devonthink" both match.
bool ItemLocationLine::isDEVONthinkItem(FileItem* item) {
    return !isItemGone(item) && !item->isURLItem() &&
           item->sourceApplicationName().toLower().startsWith(QLatin1String("devonthink"));
}

ItemLocationLine ItemLocationLine::forItem(FileItem* item) {
    ItemLocationLine line;
    const bool gone = isItemGone(item);
    if (!gone && item->isURLItem()) {
        line.badge = Badge::Web;
        line.text = item->sourceURL().trimmed();
        if (line.text.isEmpty()) {
            line.text = item->fullpath();
        }
        return line;
    }
    // A gone item is not asked for its folder. It gets a null string, fails the DEVONthink test
    // and continues through the folder case.
    const QString folder = gone ? QString() : item->folder();
    if (isDEVONthinkItem(item)) {
        const QString sourcePath = item->sourceDisplayPath();
        // Tested for null rather than empty: a source path that is present but empty is shown as
        // it is.
        line.text = sourcePath.isNull() ? folder : sourcePath;
        line.badge = Badge::DEVONthink;
        const QString source = item->sourceApplicationName();
        line.toolTip = source.isNull() ? QStringLiteral("DEVONthink") : source;
        return line;
    }
    const std::optional<CloudStorageKind> kind = cloudStorageKind(folder);
    line.text = shortenedDisplayPath(folder, kind);
    line.badge = badgeForKind(kind);
    return line;
}

}  // namespace quenbrook
