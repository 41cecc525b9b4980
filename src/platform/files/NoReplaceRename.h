#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>

namespace quenbrook::platform {

// Renames without ever replacing what is at the destination. File systems that cannot rename that
// way (EINVAL) get a hard link and an unlink for a file, which fails just as surely on an existing
// name; a folder there gets a clear error instead of a replacing rename.
bool renameNoReplace(const QString& from, const QString& to, Error* error = nullptr);

// Tests stand in for the system call (to make a file system refuse the flag, or a rename cross file
// systems): the call answers 0 or -1 with errno set, as renameat2 does. Null restores the system's.
using NoReplaceRenameCall = std::function<int(const char* from, const char* to)>;
void setNoReplaceRenameCallForTesting(NoReplaceRenameCall call);

}  // namespace quenbrook::platform
