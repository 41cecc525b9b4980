#include "platform/desktop/QuietLaunch.h"

#include "platform/desktop/AppRegistry.h"

#include <gio/gdesktopappinfo.h>

namespace quenbrook::platform {

bool launchQuietly(GAppInfo* application, GList* uris, GError** error) {
    if (!G_IS_DESKTOP_APP_INFO(application)) {
        return g_app_info_launch_uris(application, uris, nullptr, error);
    }
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    return g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(application), uris, nullptr, flags,
                                                     nullptr, nullptr, nullptr, nullptr, error);
}

bool launchDefaultQuietly(const char* uri, GError** error) {
    if (!AppRegistry::databaseIsReadable()) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                            "the desktop's application lists cannot be read safely");
        return false;
    }
    GAppInfo* handler = nullptr;
    if (g_str_has_prefix(uri, "file:")) {
        GFile* file = g_file_new_for_uri(uri);
        handler = g_file_query_default_handler(file, nullptr, nullptr);
        g_object_unref(file);
    } else if (char* scheme = g_uri_parse_scheme(uri)) {
        handler = g_app_info_get_default_for_uri_scheme(scheme);
        g_free(scheme);
    }
    if (handler == nullptr) {
        // No handler of its own: GIO's own way says why (or finds one another way).
        return g_app_info_launch_default_for_uri(uri, nullptr, error);
    }
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    const bool launched = launchQuietly(handler, &uris, error);
    g_object_unref(handler);
    return launched;
}

}  // namespace quenbrook::platform
