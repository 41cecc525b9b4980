#include "platform/desktop/AppRegistry.h"

#include "platform/desktop/QuietLaunch.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/files/RegularFile.h"
#include "platform/foundation/LogCategories.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/ThemeIconIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QPixmap>
#include <QSet>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace quenbrook::platform {

namespace {

constexpr const char* kDesktopSuffix = ".desktop";
constexpr qint64 kMaximumLookedUpEntryBytes = AppRegistry::kMaximumEntryBytes;
// How many names at most are looked at when finding the files of one ID in one folder of entries:
// each subfolder taken uses up a "-" of the ID, so only a tree built to match it comes near.
constexpr int kMaximumEntryPathLookups = 4096;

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

// The name as a menu can show it: at most kMaximumNameCharacters, never half a character.
QString shortenedName(const char* text) {
    if (!text) {
        return {};
    }
    // Four bytes at most per character: the rest of a huge name is never converted.
    const qsizetype limit = AppRegistry::kMaximumNameCharacters;
    QString name = QString::fromUtf8(text, static_cast<qsizetype>(::strnlen(text, limit * 4 + 4)));
    if (name.size() <= limit) {
        return name;
    }
    qsizetype cut = limit - 1;
    if (name.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return name.left(cut) + QChar(0x2026);
}

// The application of an entry GIO read; `identifier` is the ID it was asked for (GIO keeps none for
// an entry read from its file).
AppRegistry::Application describe(GAppInfo* info, const QString& identifier = {}) {
    AppRegistry::Application app;
    app.identifier = AppRegistry::normalizedIdentifier(
        identifier.isEmpty() ? fromUtf8(g_app_info_get_id(info)) : identifier);
    app.name = shortenedName(g_app_info_get_name(info));
    if (G_IS_DESKTOP_APP_INFO(info)) {
        app.filePath = fromUtf8(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)));
    }
    return app;
}

QStringList fromUtf8List(const gchar* const* texts) {
    QStringList list;
    for (; texts && *texts; ++texts) {
        list << fromUtf8(*texts);
    }
    return list;
}

// The folders GIO takes entries from, in its order: the user's first.
QStringList entryFolders() {
    QStringList folders;
    QStringList roots{fromUtf8(g_get_user_data_dir())};
    roots << fromUtf8List(g_get_system_data_dirs());
    for (const QString& root : roots) {
        folders << QDir(root).filePath(QStringLiteral("applications"));
    }
    return folders;
}

// Why GIO must not read the entry file with this status (empty when it may).
QString entryProblem(const QString& path, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        const QString kind = RegularFile::kindOf(st.st_mode);
        return kind.startsWith(QLatin1String("not "))
                   ? QStringLiteral("%1 is %2").arg(path, kind)
                   : QStringLiteral("%1 is %2, not a regular file").arg(path, kind);
    }
    if (st.st_size > AppRegistry::kMaximumEntryBytes) {
        return QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(AppRegistry::kMaximumEntryBytes);
    }
    return {};
}

// Says each refusal once for the program's run.
void logRefusalOnce(const QString& problem, const QString& consequence) {
    static QMutex mutex;
    static QSet<QString> said;
    const QString line = QStringLiteral("[Apps] %1; %2").arg(problem, consequence);
    {
        QMutexLocker locker(&mutex);
        if (said.contains(line)) {
            return;
        }
        said.insert(line);
    }
    qCWarning(lcFiles).noquote() << line;
}

// The files GIO takes for an entry's ID in one folder of entries, and what is wrong with them.
struct EntryFiles {
    QStringList paths;  // the plain name first
    qint64 bytes = 0;   // their sizes together
    QString problem;    // the first one GIO must not read, in words; empty when it may read them all
};

// Adds the files under `folder` that GIO would take for the rest of an entry's ID: "kde-app.desktop"
// is "kde-app.desktop" there, or "app.desktop" in its folder "kde", at any depth. Only names and
// status are looked at, never a file read.
void collectEntryFiles(const QString& folder, const QString& rest, EntryFiles& found, int& budget) {
    if (--budget < 0) {
        if (found.problem.isEmpty()) {
            found.problem = QStringLiteral("%1 holds too many folders to look through").arg(folder);
        }
        return;
    }
    const QString file = folder + QLatin1Char('/') + rest;
    struct stat st {};
    if (::stat(encodePath(file).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        found.paths << file;
        const QString problem = entryProblem(file, st);
        if (!problem.isEmpty() && found.problem.isEmpty()) {
            found.problem = problem;
        }
        found.bytes += S_ISREG(st.st_mode) ? st.st_size : 0;
    }
    for (qsizetype dash = rest.indexOf(QLatin1Char('-')); dash > 0;
         dash = rest.indexOf(QLatin1Char('-'), dash + 1)) {
        const QString sub = folder + QLatin1Char('/') + rest.left(dash);
        struct stat folderStatus {};
        if (::stat(encodePath(sub).constData(), &folderStatus) == 0 && S_ISDIR(folderStatus.st_mode)) {
            collectEntryFiles(sub, rest.mid(dash + 1), found, budget);
        }
    }
}

// The files of an entry ID (with ".desktop") in one folder of entries. An ID naming a path, which
// no desktop's lists hold, has none.
EntryFiles entryFiles(const QString& folder, const QString& id) {
    EntryFiles found;
    if (id.contains(QLatin1Char('/')) || id.contains(QChar(0))) {
        return found;
    }
    int budget = kMaximumEntryPathLookups;
    collectEntryFiles(folder, id, found, budget);
    return found;
}

// The types whose lists GIO reads for a content type: the type, its aliases and the types it
// inherits from, with the fallbacks GIO adds (more rather than fewer).
QSet<QString> typesLookedAt(const QString& type) {
    QSet<QString> types{type};
    static const QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForName(type);
    if (mime.isValid()) {
        types.insert(mime.name());
        for (const QString& alias : mime.aliases()) {
            types.insert(alias);
        }
        for (const QString& ancestor : mime.allAncestors()) {
            types.insert(ancestor);
        }
    }
    if (type.startsWith(QLatin1String("text/"))) {
        types.insert(QStringLiteral("text/plain"));
    }
    if (!type.startsWith(QLatin1String("inode/"))) {
        types.insert(QStringLiteral("application/octet-stream"));
    }
    return types;
}

// Every application ID the desktop's lists name for any of the types, in any of their groups.
QSet<QString> identifiersListedFor(const QSet<QString>& types) {
    QStringList lists{QStringLiteral("mimeapps.list")};
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& desktop : desktops) {
        if (!desktop.contains(QLatin1Char('/'))) {
            lists << desktop.toLower() + QStringLiteral("-mimeapps.list");
        }
    }
    QStringList files;
    QStringList configFolders{fromUtf8(g_get_user_config_dir())};
    configFolders << fromUtf8List(g_get_system_config_dirs());
    for (const QString& folder : configFolders) {
        for (const QString& list : lists) {
            files << QDir(folder).filePath(list);
        }
    }
    for (const QString& folder : entryFolders()) {
        for (const QString& list : lists) {
            files << QDir(folder).filePath(list);
        }
        files << QDir(folder).filePath(QStringLiteral("defaults.list"))
              << QDir(folder).filePath(QStringLiteral("mimeinfo.cache"));
    }
    QSet<QString> listed;
    for (const QString& file : files) {
        const RegularFile::Read read = RegularFile::read(file, AppRegistry::kMaximumDatabaseFileBytes);
        if (!read.ok()) {
            continue;
        }
        for (const QByteArray& line : read.bytes.split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals <= 0 || !types.contains(QString::fromUtf8(line.left(equals).trimmed()))) {
                continue;
            }
            for (const QByteArray& id : line.mid(equals + 1).split(';')) {
                if (!id.trimmed().isEmpty()) {
                    listed.insert(AppRegistry::normalizedIdentifier(QString::fromUtf8(id.trimmed())));
                }
            }
        }
    }
    return listed;
}

// Whether GIO may be asked for the applications of a content type: it reads every entry the type's
// lists name, wherever it lies, so each must be one it may read, and all of them few enough bytes.
bool typeMayBeAsked(const QString& type) {
    const QSet<QString> listed = identifiersListedFor(typesLookedAt(type));
    const QStringList folders = entryFolders();
    qint64 bytes = 0;
    for (const QString& identifier : listed) {
        const QString id = identifier + QLatin1String(kDesktopSuffix);
        for (const QString& folder : folders) {
            const EntryFiles found = entryFiles(folder, id);
            if (!found.problem.isEmpty()) {
                logRefusalOnce(found.problem,
                               QStringLiteral("the applications for %1 are not looked up").arg(type));
                return false;
            }
            bytes += found.bytes;
        }
    }
    if (bytes > AppRegistry::kMaximumEntryBytesPerType) {
        logRefusalOnce(QStringLiteral("the entries listed for %1 hold %2 bytes together, more than %3")
                           .arg(type)
                           .arg(bytes)
                           .arg(AppRegistry::kMaximumEntryBytesPerType),
                       QStringLiteral("its applications are not looked up"));
        return false;
    }
    return true;
}

// The entry of an ID as GIO finds it (the first folder holding it; a hidden one hides the rest), read
// by GIO only from a file looked at first: never one that is no regular file or too large, at any
// depth. Nothing when there is none, or when a file of the ID must not be read.
GObjectPtr<GDesktopAppInfo> lookup(const QString& identifier) {
    if (identifier.trimmed().isEmpty() || !AppRegistry::databaseIsReadable()) {
        return {};
    }
    const QString id = AppRegistry::normalizedIdentifier(identifier) + QLatin1String(kDesktopSuffix);
    for (const QString& folder : entryFolders()) {
        const EntryFiles found = entryFiles(folder, id);
        if (!found.problem.isEmpty()) {
            logRefusalOnce(found.problem, QStringLiteral("the application is not looked up"));
            return {};
        }
        if (found.paths.isEmpty()) {
            continue;
        }
        GObjectPtr<GDesktopAppInfo> info(
            g_desktop_app_info_new_from_filename(encodePath(found.paths.first()).constData()));
        if (!info) {
            continue;
        }
        if (g_desktop_app_info_get_is_hidden(info.get())) {
            return {};
        }
        return info;
    }
    return {};
}

// An entry's icon named by its path: only a regular file of a picture's size, so a named pipe or an
// endless device there cannot hold or flood the reader.
bool isUsableIconFile(const QString& path) {
    struct stat st {};
    return ::stat(encodePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size <= AppRegistry::kMaximumIconFileBytes;
}

// The icon file read at the size it is drawn, only when it declares a picture of an icon's size.
QImage readIconFile(const QString& path, int pixels) {
    if (pixels <= 0 || !isUsableIconFile(path)) {
        return {};
    }
    return ImageDecoder::decodeFileScaled(path, QSize(pixels, pixels), AppRegistry::kMaximumIconPixels);
}

}  // namespace

QStringList AppRegistry::unreadableDatabaseFiles(const QStringList& configFolders,
                                                 const QStringList& dataFolders,
                                                 const QStringList& desktopNames) {
    QStringList lists{QStringLiteral("mimeapps.list")};
    for (const QString& desktop : desktopNames) {
        if (!desktop.isEmpty() && !desktop.contains(QLatin1Char('/'))) {
            lists << desktop.toLower() + QStringLiteral("-mimeapps.list");
        }
    }
    QStringList files;
    for (const QString& folder : configFolders) {
        for (const QString& list : lists) {
            files << QDir(folder).filePath(list);
        }
    }
    for (const QString& folder : dataFolders) {
        const QDir applications(QDir(folder).filePath(QStringLiteral("applications")));
        for (const QString& list : lists) {
            files << applications.filePath(list);
        }
        files << applications.filePath(QStringLiteral("mimeinfo.cache"))
              << applications.filePath(QStringLiteral("defaults.list"));
        const QDir mime(QDir(folder).filePath(QStringLiteral("mime")));
        for (const char* name :
             {"mime.cache", "globs2", "globs", "magic", "aliases", "subclasses", "icons", "generic-icons"}) {
            files << mime.filePath(QLatin1String(name));
        }
    }
    QStringList refused;
    for (const QString& file : files) {
        // stat() only: it never waits for a pipe's writer, and it reads nothing.
        struct stat st {};
        // A folder in a file's place fails GIO's read at once.
        if (::stat(QFile::encodeName(file).constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            const QString kind = RegularFile::kindOf(st.st_mode);
            refused << (kind.startsWith(QLatin1String("not "))
                            ? QStringLiteral("%1 is %2").arg(file, kind)
                            : QStringLiteral("%1 is %2, not a regular file").arg(file, kind));
        } else if (st.st_size > kMaximumDatabaseFileBytes) {
            refused << QStringLiteral("%1 is larger than %2 bytes").arg(file).arg(kMaximumDatabaseFileBytes);
        }
    }
    return refused;
}

bool AppRegistry::databaseIsReadable() {
    static const bool readable = [] {
        QStringList configFolders{fromUtf8(g_get_user_config_dir())};
        configFolders << fromUtf8List(g_get_system_config_dirs());
        QStringList dataFolders{fromUtf8(g_get_user_data_dir())};
        dataFolders << fromUtf8List(g_get_system_data_dirs());
        const QStringList desktops =
            qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        const QStringList refused = unreadableDatabaseFiles(configFolders, dataFolders, desktops);
        for (const QString& reason : refused) {
            qCWarning(lcFiles).noquote()
                << QStringLiteral("[Apps] %1; no application is looked up this session").arg(reason);
        }
        return refused.isEmpty();
    }();
    return readable;
}

bool AppRegistry::mayAskForType(const QString& contentType) {
    return !contentType.isEmpty() && databaseIsReadable() && typeMayBeAsked(contentType);
}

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
    return describe(G_APP_INFO(info.get()), identifier);
}

QList<AppRegistry::Application> AppRegistry::handlersForURIScheme(const QString& scheme) {
    return handlersForContentType(QStringLiteral("x-scheme-handler/") + scheme);
}

QList<AppRegistry::Application> AppRegistry::handlersForContentType(const QString& contentType) {
    QList<Application> result;
    if (contentType.isEmpty()) {
        return result;
    }
    if (!databaseIsReadable() || !typeMayBeAsked(contentType)) {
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
    if (scheme.isEmpty() || !databaseIsReadable() ||
        !typeMayBeAsked(QStringLiteral("x-scheme-handler/") + scheme)) {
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
    if (contentType.isEmpty() || !databaseIsReadable() || !typeMayBeAsked(contentType)) {
        return {};
    }
    // Not restricted to handlers that take URIs: a local file is passed as a path.
    GObjectPtr<GAppInfo> info(g_app_info_get_default_for_type(contentType.toUtf8().constData(), FALSE));
    if (!info) {
        return {};
    }
    return normalizedIdentifier(fromUtf8(g_app_info_get_id(info.get())));
}

AppRegistry::IconSource AppRegistry::iconSourceForApplication(const QString& identifier, int pixels) {
    IconSource source;
    auto info = lookup(identifier);
    if (!info) {
        return source;
    }
    GIcon* gicon = g_app_info_get_icon(G_APP_INFO(info.get()));  // owned by the info
    if (!gicon) {
        return source;
    }
    if (G_IS_FILE_ICON(gicon)) {
        GFile* file = g_file_icon_get_file(G_FILE_ICON(gicon));
        char* path = g_file_get_path(file);
        if (path) {
            source.image = readIconFile(decodePath(path), pixels);
        }
        g_free(path);
        return source;
    }
    if (G_IS_THEMED_ICON(gicon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(gicon));
        for (; names && *names; ++names) {
            const QString name = fromUtf8(*names);
            if (!name.startsWith(QLatin1Char('/'))) {
                source.themeNames << name;
                continue;
            }
            // A path among the names: used only when no theme name came before it.
            if (source.themeNames.isEmpty()) {
                source.image = readIconFile(name, pixels);
                if (!source.image.isNull()) {
                    return source;
                }
            }
        }
    }
    return source;
}

QIcon AppRegistry::iconFromSource(const IconSource& source) {
    if (!source.image.isNull()) {
        return QIcon(QPixmap::fromImage(source.image));
    }
    for (const QString& name : source.themeNames) {
        if (platform::ThemeIcons::has(name)) {
            return platform::ThemeIcons::icon(name);
        }
    }
    return {};
}

QIcon AppRegistry::iconForApplication(const QString& identifier, int pixels) {
    return iconFromSource(iconSourceForApplication(identifier, pixels));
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
