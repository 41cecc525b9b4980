#include "platform/store/SQLiteLibrary.h"

#include <sqlite3.h>

namespace quenbrook::platform {

void prepareSQLiteLibrary() {
    // The library takes settings only before it starts, which its first connection does.
    static const bool prepared = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    static_cast<void>(prepared);
}

}  // namespace quenbrook::platform
