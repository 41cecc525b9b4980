#pragma once

// Internal to the store: the settings of the SQLite library the whole process shares, made before
// the first connection opens.

namespace quenbrook::platform {

// Turns off SQLite's count of the memory it holds. Kept, the count takes one lock that every
// connection of the process shares on each allocation: the readers that open a store side by side
// queued on it for a fifth of the open. Safe to call from any thread, as often as wanted; a library
// that other code started first keeps its settings.
void prepareSQLiteLibrary();

}  // namespace quenbrook::platform
