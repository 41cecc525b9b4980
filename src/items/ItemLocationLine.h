#pragma once

#include "items/CloudStorage.h"

#include <QString>

namespace quenbrook {

class FileItem;

// The second line of an extended item row: where the item lives, with a small badge.
struct ItemLocationLine {
    enum class Badge { None, Web, ICloud, Dropbox, GoogleDrive, OneDrive, DEVONthink };
    enum class BadgeArt { None, Symbol, Image };

    QString text;
    Badge badge = Badge::None;
    // Shown over the line; empty for none.
    QString toolTip;

    // What a badge is drawn from: a symbol name or the name of one of our images.
    static BadgeArt badgeArt(Badge badge);
    static QString badgeName(Badge badge);

    // The line of `item`; an item that is gone has an empty text.
    static ItemLocationLine forItem(FileItem* item);
    // Whether the item came from DEVONthink (a file whose source application's name says so).
    static bool isDEVONthinkItem(FileItem* item);
};

// The item is deleted, or its context let go of it: rows show no name, no location and no indicators.
bool isItemGone(const FileItem* item);

}  // namespace quenbrook
