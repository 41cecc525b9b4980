#include "platform/desktop/Workspace.h"

#include <gio/gio.h>

namespace quenbrook::platform {

bool Workspace::openURL(const QUrl& url, QString* error) {
    const QByteArray uri = url.toEncoded();
    GError* gerror = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(uri.constData(), nullptr, &gerror);
    if (!ok && error) {
        *error = QString::fromUtf8(gerror ? gerror->message : "unknown error");
    }
    if (gerror) {
        g_error_free(gerror);
    }
    return ok;
}

}  // namespace quenbrook::platform
