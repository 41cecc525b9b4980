#pragma once

#include <QString>

#include <optional>

namespace quenbrook {

// Where a folder lies when it belongs to a cloud-storage provider. `devonthink` is never found from a
// path: rows give it to items that come from DEVONthink.
enum class CloudStorageKind { iCloud, dropbox, googleDrive, oneDrive, devonthink };

// The provider whose local folder holds `path` (after "~" expansion), judged by the path text alone
// (case-sensitive); none for any other path.
std::optional<CloudStorageKind> cloudStorageKind(const QString& path);

// `path` shortened to the provider's name followed by the path below the provider's folder
// ("Dropbox/Team"); the path exactly as given when it cannot be shortened or has no provider.
QString shortenedDisplayPath(const QString& path, std::optional<CloudStorageKind> kind);

}  // namespace quenbrook
