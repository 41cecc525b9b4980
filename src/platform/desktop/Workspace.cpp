/*
 * Hands URLs to the desktop's handlers, file manager and Trash. openURL does its work on the
 * calling thread; the others move it to a queue, so slow disk or launch work in recycleURLs and
 * openURLAsync stays off the main thread, while the file manager request runs on the main queue,
 * whose event loop delivers the D-Bus reply. When that request fails, the parent folders are
 * opened through openURL, which is also where a test's replacement opener steps in. Completions
 * are reported on the main queue.
 */
#include "platform/desktop/Workspace.h"

#include "platform/desktop/ActiveApplication.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/desktop/QuietLaunch.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/files/Trash.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QObject>

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

namespace quenbrook::platform {

namespace {

// Guards testOpener(), which openURL may read on one thread while a test replaces it on another.
std::mutex& openerMutex() {
    static std::mutex mutex;
    return mutex;
}

Workspace::URLOpener& testOpener() {
    static Workspace::URLOpener opener;
    return opener;
}

bool openWithGio(const QUrl& url, QString* error) {
    const QByteArray uri = url.toEncoded();
    GError* gerror = nullptr;
    // On failure GIO's error belongs to this function: its message is copied into `error` before
    // it is freed below. On success `error` is left untouched.
    const bool ok = launchDefaultQuietly(uri.constData(), &gerror);
    if (!ok && error) {
        *error = QString::fromUtf8(gerror ? gerror->message : "unknown error");
    }
    if (gerror) {
        g_error_free(gerror);
    }
    return ok;
}

// Opens each distinct folder that holds one of the files, in the order of the files.
void openParentFolders(const QList<QUrl>& urls) {
    QStringList folders;
    for (const QUrl& url : urls) {
        const QString folder = QFileInfo(localPath(url)).path();
        // For /a/x, /b/y and /a/z this opens /a and then /b, once each.
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    for (const QString& folder : folders) {
        Workspace::openURL(fileURL(folder));
    }
}

// Has to run on a thread with an event loop, or the watcher's finished signal would not arrive.
void showItemsOnMainThread(const QList<QUrl>& urls, const std::function<void(bool)>& done) {
    QStringList uris;
    for (const QUrl& url : urls) {
        // QUrl's encoded form percent-encodes spaces, non-ASCII and reserved characters of the path.
        uris.append(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)));
    }
    // Runs once on either path. `done` gets false even when the fallback opens the folders, since
    // it reports on the file manager alone.
    auto finish = [urls, done](bool shown) {
        if (!shown) {
            openParentFolders(urls);
        }
        if (done) {
            done(shown);
        }
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        finish(false);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString(Workspace::kFileManagerService), QString(Workspace::kFileManagerPath),
        QString(Workspace::kFileManagerInterface), QStringLiteral("ShowItems"));
    message << uris << QString();
    // A timeout reaches the watcher as an error, so a file manager silent for two seconds leads to
    // the fallback just like a missing one.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, Workspace::kShowItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [finish](QDBusPendingCallWatcher* call) {
                         const bool shown = !call->isError();
                         // The watcher has no parent and must free itself; deletion is deferred
                         // because its own signal is still being delivered.
                         call->deleteLater();
                         finish(shown);
                     });
}

}  // namespace

bool Workspace::openURL(const QUrl& url, QString* error) {
    URLOpener opener;
    {
        // The opener is copied under the lock and called after its release, so a slow one blocks
        // nobody and one that replaces itself does not deadlock.
        std::lock_guard lock(openerMutex());
        opener = testOpener();
    }
    return opener ? opener(url, error) : openWithGio(url, error);
}

void Workspace::setURLOpenerForTesting(URLOpener opener) {
    std::lock_guard lock(openerMutex());
    testOpener() = std::move(opener);
}

void Workspace::activateFileViewerSelectingURLs(const QList<QUrl>& urls, std::function<void(bool)> done) {
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && !localPath(url).isEmpty()) {
            files.append(url);
        }
    }
    if (files.isEmpty()) {
        // `done` is not called in this case, so a caller must not wait for it.
        return;
    }
    // The reply is awaited by the main thread's event loop, never by blocking.
    DispatchQueue::main().async([files, done = std::move(done)] { showItemsOnMainThread(files, done); });
}

void Workspace::selectFile(const QString& path, const QString& rootPath, std::function<void(bool)> done) {
    Q_UNUSED(rootPath);
    if (path.isEmpty()) {
        return;
    }
    activateFileViewerSelectingURLs({fileURL(path)}, std::move(done));
}

void Workspace::recycleURLs(const QList<QUrl>& urls, RecycleCompletion completion) {
    // The list and the completion are captured by value because the work outlives this call.
    DispatchQueue::global().async([urls, completion = std::move(completion)] {
        QList<RecycleResult> results;
        // Each URL adds one result whatever happens to it, so a failure does not stop the rest and
        // results match the URLs by index.
        for (const QUrl& url : urls) {
            RecycleResult result;
            result.url = url;
            if (!url.isLocalFile()) {
                result.error = Error(QStringLiteral("Workspace"), EINVAL,
                                     QStringLiteral("“%1” is not a local file").arg(url.toString()));
            } else {
                Error error;
                // Either `trashed` or `error` is set, not both.
                if (const auto target = Trash::moveToTrash(localPath(url), &error)) {
                    result.trashed = fileURL(*target);
                } else {
                    result.error = error;
                }
            }
            results.append(result);
        }
        if (completion) {
            DispatchQueue::main().async([completion, results] { completion(results); });
        }
    });
}

QString Workspace::installedDesktopIdForFile(const QString& path) {
    if (!path.endsWith(QLatin1String(".desktop"))) {
        return {};
    }
    // Links are resolved here and for the folders below, so a linked entry is judged by where it
    // really lies. A path that does not exist resolves to nothing and has no ID.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        return {};
    }
    for (const QString& folder : ActiveApplication::applicationFolders()) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps a sibling such as /usr/share/applications-old from matching
        // /usr/share/applications.
        if (root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/'))) {
            continue;
        }
        // Subfolders become part of the ID, joined with dashes: kde/viewer.desktop under the root
        // gives "kde-viewer.desktop". The first folder that contains the file decides.
        QString id = QDir(root).relativeFilePath(canonical);
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        return id;
    }
    return {};
}

void Workspace::openURLAsync(const QUrl& url, std::function<void(bool)> completion) {
    DispatchQueue::global().async([url, completion = std::move(completion)] {
        bool opened = false;
        if (url.isLocalFile()) {
            const QString path = localPath(url);
            const QString desktopId = installedDesktopIdForFile(path);
            struct stat st {};
            // An installed entry is started as the application itself, with no URIs. This test has
            // to come before the type lookup, which would treat the entry as a document.
            if (!desktopId.isEmpty()) {
                opened = AppRegistry::openURIs({}, desktopId);
            } else if (::stat(encodePath(path).constData(), &st) == 0) {
                // By name only: the bytes of a file never make it a program.
                static const QMimeDatabase database;
                // A directory is recognised by stat, as its name says nothing about it. A local
                // path that stat cannot reach never gets here and is reported as not opened.
                const QString type =
                    S_ISDIR(st.st_mode)
                        ? QStringLiteral("inode/directory")
                        : database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
                // An empty handler means no application is registered for the type; nothing is
                // started and the completion gets false.
                const QString handler = AppRegistry::defaultHandlerForContentType(type);
                opened =
                    !handler.isEmpty() && AppRegistry::openURIs({url.toString(QUrl::FullyEncoded)}, handler);
            }
        } else if (url.isValid() && !url.scheme().isEmpty()) {
            // A URL without a scheme, such as a bare host name, does not get this far and counts
            // as not opened.
            const QString handler = AppRegistry::defaultHandlerForURIScheme(url.scheme());
            opened = !handler.isEmpty() && AppRegistry::openURIs({url.toString(QUrl::FullyEncoded)}, handler);
        }
        if (completion) {
            // Posted to the main queue, so the callback does not run on the worker that did the
            // launch.
            DispatchQueue::main().async([completion, opened] { completion(opened); });
        }
    });
}

}  // namespace quenbrook::platform
