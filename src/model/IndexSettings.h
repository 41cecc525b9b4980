#pragma once

#include "model/generated/IndexSettingsBase.h"

#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace quenbrook {

// Kinds of tracking-rule rows (`IndexSettings.type`); 0 to 4 feed the file tracking rules, 5 to 7
// the URL capture filter.
enum IndexSettingsType : qint32 {
    IndexSettingsTypeWatchedFolder = 0,
    IndexSettingsTypeExcludedPath = 1,
    IndexSettingsTypeExcludedExtension = 2,
    IndexSettingsTypeExcludedSubstring = 3,
    IndexSettingsTypeAllowedSubstring = 4,
    IndexSettingsTypeBlockedURLSource = 5,
    IndexSettingsTypeURLExcludePattern = 6,
    IndexSettingsTypeURLAllowPattern = 7,
};

// One tracking-rule row.
class IndexSettings : public IndexSettingsBase {
  public:
    // The row as the monitors receive it: "type" (number), "value" (string) and "bookmark" (the
    // data, or a null value under the key when there is none). None when the row has no value.
    std::optional<QVariantMap> dictionaryIndexSettings() const;

    // A file URL for the value, with a leading "~" expanded against the real home.
    QUrl pathURL() const;
    // Stores the URL's path with the real home written as "~".
    void setPathURL(const QUrl& url);

    // For a watched folder only: stores a bookmark of the folder at `url` (none when it cannot be
    // made, which is logged). Rows of other types are left as they are.
    void addSecureBookmarkForURL(const QUrl& url);

    // The null value a rule dictionary or the watched-folders map holds for a missing bookmark.
    static QVariant nullBookmark();
};

}  // namespace quenbrook
