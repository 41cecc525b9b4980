#pragma once

#include <gio/gio.h>

namespace quenbrook::platform {

// Starts an application with the URIs as GIO would, but with its standard output and error on
// /dev/null: what a started program writes there is its own chatter, not lines of this program's
// log. An application started over D-Bus (DBusActivatable) is started that way, as GIO does.
bool launchQuietly(GAppInfo* application, GList* uris, GError** error);

// The same for the desktop's default handler of one URI (a file's type or the URI's scheme).
bool launchDefaultQuietly(const char* uri, GError** error);

}  // namespace quenbrook::platform
