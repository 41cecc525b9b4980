/*
 * Opens URIs with desktop applications while keeping their output away from this program's own.
 * For a default handler, AppRegistry is asked before GIO looks one up, by content type for file
 * URIs and by scheme for others; a refusal ends in an error, and a handler that is found goes to
 * the quiet launcher. Without one, GIO's ordinary launch takes over.
 */
#include "platform/desktop/QuietLaunch.h"

#include "platform/desktop/AppRegistry.h"

#include <gio/gdesktopappinfo.h>

namespace quenbrook::platform {

bool launchQuietly(GAppInfo* application, GList* uris, GError** error) {
    // Only a GDesktopAppInfo offers the launch call that takes spawn flags; any other kind is
    // launched the ordinary way, without redirection.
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
    // GIO reads every entry listed for the type it looks the handler up by: those are looked at first.
    GAppInfo* handler = nullptr;
    if (g_str_has_prefix(uri, "file:")) {
        GFile* file = g_file_new_for_uri(uri);
        GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                            G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
        const char* type = info ? g_file_info_get_content_type(info) : nullptr;
        // The type string belongs to `info`, so it is used before `info` is released. The lookup
        // below is skipped on a refusal, because the lookup itself would read the lists.
        const bool refused = type && !AppRegistry::mayAskForType(QString::fromUtf8(type));
        if (!refused) {
            handler = g_file_query_default_handler(file, nullptr, nullptr);
        }
        if (info) {
            g_object_unref(info);
        }
        g_object_unref(file);
        if (refused) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                                "the desktop's applications for this kind of file cannot be read safely");
            return false;
        }
    } else if (char* scheme = g_uri_parse_scheme(uri)) {
        // The scheme is checked under its pseudo MIME type: "mailto:" is asked about as
        // x-scheme-handler/mailto.
        const bool refused =
            !AppRegistry::mayAskForType(QStringLiteral("x-scheme-handler/") + QString::fromUtf8(scheme));
        if (!refused) {
            handler = g_app_info_get_default_for_uri_scheme(scheme);
        }
        g_free(scheme);
        if (refused) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                                "the desktop's applications for this address cannot be read safely");
            return false;
        }
    }
    if (handler == nullptr) {
        // No handler of its own: GIO's own way says why (or finds one another way).
        return g_app_info_launch_default_for_uri(uri, nullptr, error);
    }
    // A one-element list on the stack that borrows the string; it must not be passed to
    // g_list_free.
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    const bool launched = launchQuietly(handler, &uris, error);
    g_object_unref(handler);
    return launched;
}

}  // namespace quenbrook::platform
