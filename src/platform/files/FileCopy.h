#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>

namespace quenbrook::platform {

// Copies what is at `from` to `to` without following any link and without ever replacing: `to` must
// not exist. Every entry is looked at with lstat before anything is opened: files are created
// exclusively and filled, folders recreated with their contents, symbolic links copied as links,
// FIFOs made anew (opening one would block). Sockets and devices cannot be copied: the copy fails
// naming the entry. Mode, access and modification times and the `user.*` extended attributes are
// kept. On failure what was made under `to` stays; the caller removes it.
// `progress`, when given, hears the bytes written after each chunk (and 0 before each entry) on the
// copying thread; when it answers false the copy stops with ECANCELED.
using CopyProgress = std::function<bool(qint64 bytes)>;
bool copyItemNoFollow(const QString& from, const QString& to, Error* error = nullptr,
                      const CopyProgress& progress = {});

// Copies the plain file at `from` to `to` so that nothing stands under `to` until the whole copy does:
// the data, mode, times and `user.*` attributes go into an unnamed file in `to`'s folder, which is
// then linked in under `to`, never replacing what is there. A failed or stopped copy leaves nothing.
// `notPossible` (nothing made, no error set) when `from` is no plain file or `to`'s file system cannot
// do it that way: copy to a hidden name with copyItemNoFollow and rename that into place instead.
enum class FilePlacement { placed, failed, notPossible };
FilePlacement copyFileIntoPlace(const QString& from, const QString& to, Error* error = nullptr,
                                const CopyProgress& progress = {});

// Removes what is at `path` (a folder with everything inside it), never following a link.
// `forceWritable` lets it make folders of our own writable first (a copied read-only folder).
bool removeItemTree(const QString& path, bool forceWritable, Error* error = nullptr);

}  // namespace quenbrook::platform
