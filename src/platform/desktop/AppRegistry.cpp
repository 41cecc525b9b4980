#include "platform/desktop/AppRegistry.h"

#include "platform/desktop/QuietLaunch.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstring>
#include <memory>

namespace quenbrook::platform {

namespace {

constexpr const char* kDesktopSuffix = ".desktop";
constexpr qint64 kMaximumLookedUpEntryBytes = 1024 * 1024;

struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

QByteArray desktopFileName(const QString& identifier) {
    return (AppRegistry::normalizedIdentifier(identifier) + QLatin1String(kDesktopSuffix)).toUtf8();
}

AppRegistry::Application describe(GAppInfo* info) {
    AppRegistry::Application app;
    app.identifier = AppRegistry::normalizedIdentifier(fromUtf8(g_app_info_get_id(info)));
    app.name = fromUtf8(g_app_info_get_name(info));
    if (G_IS_DESKTOP_APP_INFO(info)) {
        app.filePath = fromUtf8(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)));
    }
    return app;
}

GObjectPtr<GDesktopAppInfo> lookup(const QString& identifier) {
    if (identifier.trimmed().isEmpty()) {
        return {};
    }
    return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(desktopFileName(identifier).constData()));
}

}  // namespace

std::optional<QString> AppRegistry::identifierForEntryFile(const QString& path) {
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty() || !file.endsWith(QLatin1String(kDesktopSuffix))) {
        return std::nullopt;
    }
    // GIO reads the entry whatever it is: a named pipe would hold it (and every later lookup, which
    // waits for it) for good, a huge file for long.
    const QFileInfo entry(file);
    if (!entry.isFile() || entry.size() > kMaximumLookedUpEntryBytes) {
        return std::nullopt;
    }
    // GIO's own view of the data directories, so the answer agrees with its lookup below.
    QStringList roots{fromUtf8(g_get_user_data_dir())};
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) {
        roots << fromUtf8(*dir);
    }
    for (const QString& root : roots) {
        const QString applications =
            QFileInfo(QDir(root).filePath(QStringLiteral("applications"))).canonicalFilePath();
        if (applications.isEmpty() || !file.startsWith(applications + QLatin1Char('/'))) {
            continue;
        }
        // "kde/app.desktop" under applications/ is the entry "kde-app.desktop".
        QString id = file.mid(applications.size() + 1);
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        auto info = lookup(id);
        if (!info) {
            return std::nullopt;
        }
        // An entry of the same ID earlier in the search path shadows this one: it is not what runs.
        const QString found =
            QFileInfo(fromUtf8(g_desktop_app_info_get_filename(info.get()))).canonicalFilePath();
        if (found != file) {
            return std::nullopt;
        }
        return normalizedIdentifier(id);
    }
    return std::nullopt;
}

bool AppRegistry::acceptsFilesOfType(const QString& identifier, const QString& mimeType) {
    auto info = lookup(identifier);
    if (!info || mimeType.isEmpty()) {
        return false;
    }
    GAppInfo* app = G_APP_INFO(info.get());
    if (!g_app_info_supports_files(app) && !g_app_info_supports_uris(app)) {
        return false;
    }
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    const char** supported = g_app_info_get_supported_types(app);  // owned by the info
    for (; supported && *supported; ++supported) {
        const QString accepted = fromUtf8(*supported);
        if (accepted == mimeType || (type.isValid() && type.inherits(accepted))) {
            return true;
        }
    }
    return false;
}

QString AppRegistry::normalizedIdentifier(const QString& desktopId) {
    if (desktopId.endsWith(QLatin1String(kDesktopSuffix))) {
        return desktopId.chopped(static_cast<qsizetype>(strlen(kDesktopSuffix)));
    }
    return desktopId;
}

std::optional<AppRegistry::Application> AppRegistry::application(const QString& identifier) {
    auto info = lookup(identifier);
    if (!info) {
        return std::nullopt;
    }
    return describe(G_APP_INFO(info.get()));
}

QList<AppRegistry::Application> AppRegistry::handlersForURIScheme(const QString& scheme) {
    return handlersForContentType(QStringLiteral("x-scheme-handler/") + scheme);
}

QList<AppRegistry::Application> AppRegistry::handlersForContentType(const QString& contentType) {
    QList<Application> result;
    if (contentType.isEmpty()) {
        return result;
    }
    const QByteArray type = contentType.toUtf8();
    GList* all = g_app_info_get_all_for_type(type.constData());
    for (GList* item = all; item; item = item->next) {
        result.append(describe(G_APP_INFO(item->data)));
    }
    g_list_free_full(all, g_object_unref);
    return result;
}

void AppRegistry::readEntriesInBackground() {
    DispatchQueue::global().async([] {
        lookup(QStringLiteral("quenbrook"));
        defaultHandlerForURIScheme(QStringLiteral("https"));
    });
}

QString AppRegistry::defaultHandlerForURIScheme(const QString& scheme) {
    if (scheme.isEmpty()) {
        return {};
    }
    GObjectPtr<GAppInfo> info(g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData()));
    if (!info) {
        return {};
    }
    return normalizedIdentifier(fromUtf8(g_app_info_get_id(info.get())));
}

void AppRegistry::openURIsAsync(const QStringList& uris, const QString& identifier,
                                std::function<void(bool, const QString&)> completion) {
    DispatchQueue::global().async([uris, identifier, completion = std::move(completion)] {
        QString problem;
        const bool opened = openURIs(uris, identifier, &problem);
        if (completion) {
            DispatchQueue::main().async([completion, opened, problem] { completion(opened, problem); });
        }
    });
}

QString AppRegistry::defaultHandlerForContentType(const QString& contentType) {
    if (contentType.isEmpty()) {
        return {};
    }
    // Not restricted to handlers that take URIs: a local file is passed as a path.
    GObjectPtr<GAppInfo> info(g_app_info_get_default_for_type(contentType.toUtf8().constData(), FALSE));
    if (!info) {
        return {};
    }
    return normalizedIdentifier(fromUtf8(g_app_info_get_id(info.get())));
}

QIcon AppRegistry::iconForApplication(const QString& identifier) {
    auto info = lookup(identifier);
    if (!info) {
        return {};
    }
    GIcon* gicon = g_app_info_get_icon(G_APP_INFO(info.get()));  // owned by the info
    if (!gicon) {
        return {};
    }
    if (G_IS_FILE_ICON(gicon)) {
        GFile* file = g_file_icon_get_file(G_FILE_ICON(gicon));
        char* path = g_file_get_path(file);
        QIcon icon;
        if (path) {
            icon = QIcon(QString::fromUtf8(path));
        }
        g_free(path);
        return icon;
    }
    if (G_IS_THEMED_ICON(gicon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(gicon));
        for (; names && *names; ++names) {
            const QString name = QString::fromUtf8(*names);
            if (name.startsWith(QLatin1Char('/'))) {
                QIcon icon(name);
                if (!icon.isNull()) {
                    return icon;
                }
                continue;
            }
            if (QIcon::hasThemeIcon(name)) {
                return QIcon::fromTheme(name);
            }
        }
    }
    return {};
}

bool AppRegistry::openURIs(const QStringList& uris, const QString& identifier, QString* error) {
    auto info = lookup(identifier);
    if (!info) {
        if (error) {
            *error = QStringLiteral("No application %1").arg(identifier);
        }
        return false;
    }
    QList<QByteArray> encoded;
    GList* list = nullptr;
    for (const QString& uri : uris) {
        encoded.append(uri.toUtf8());
    }
    for (const QByteArray& uri : encoded) {
        list = g_list_append(list, const_cast<char*>(uri.constData()));
    }
    GError* gerror = nullptr;
    const bool ok = launchQuietly(G_APP_INFO(info.get()), list, &gerror);
    g_list_free(list);
    if (!ok && error) {
        *error = QString::fromUtf8(gerror ? gerror->message : "unknown error");
    }
    if (gerror) {
        g_error_free(gerror);
    }
    return ok;
}

}  // namespace quenbrook::platform
