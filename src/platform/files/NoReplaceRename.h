#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace quenbrook::platform {

// Renames without ever replacing what is at the destination. File systems that cannot rename that
// way (EINVAL) get a hard link and an unlink for a file, which fails just as surely on an existing
// name; a folder there gets a clear error instead of a replacing rename.
bool renameNoReplace(const QString& from, const QString& to, Error* error = nullptr);

}  // namespace quenbrook::platform
