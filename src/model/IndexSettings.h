#pragma once

#include "model/generated/IndexSettingsBase.h"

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
class IndexSettings : public IndexSettingsBase {};

}  // namespace quenbrook
