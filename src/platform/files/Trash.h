#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>
#include <optional>

namespace quenbrook::platform {

// The desktop's Trash: the home Trash in $XDG_DATA_HOME/Trash and, on other volumes, the volume's
// own Trash ($topdir/.Trash/$uid or $topdir/.Trash-$uid).
class Trash {
  public:
    // $XDG_DATA_HOME/Trash.
    static QString homeTrashDirectory();

    // Whether `path` lies inside the files folder of a Trash. A volume Trash counts only at the top
    // of its volume; `isMountRoot` answers that (tests give their own).
    using MountRootTest = std::function<bool(const QString& folder)>;
    static bool contains(const QString& path);
    static bool contains(const QString& path, const MountRootTest& isMountRoot);

    // Whether `folder` is the top folder of a mounted file system.
    static bool isMountRoot(const QString& folder);

    // Moves `path` (a symbolic link itself, not its target) into the Trash of its volume with its
    // ".trashinfo" record, and answers where it went. Nothing is copied: a file whose volume has no
    // usable Trash stays where it is and an error is answered.
    static std::optional<QString> moveToTrash(const QString& path, Error* error = nullptr);

    // Puts a trashed item back: renames `trashedPath` (an answer of moveToTrash) to `originalPath`
    // without replacing anything there, then removes its ".trashinfo" record.
    static bool restore(const QString& trashedPath, const QString& originalPath, Error* error = nullptr);

    static constexpr const char* kErrorDomain = "Trash";
    enum ErrorCode { NoTrash = 1 };
};

}  // namespace quenbrook::platform
