#include "platform/desktop/Workspace.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/Trash.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QObject>

#include <gio/gio.h>

#include <mutex>

namespace quenbrook::platform {

namespace {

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
    const bool ok = g_app_info_launch_default_for_uri(uri.constData(), nullptr, &gerror);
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
        const QString folder = QFileInfo(url.toLocalFile()).path();
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    for (const QString& folder : folders) {
        Workspace::openURL(QUrl::fromLocalFile(folder));
    }
}

void showItemsOnMainThread(const QList<QUrl>& urls, const std::function<void(bool)>& done) {
    QStringList uris;
    for (const QUrl& url : urls) {
        // QUrl's encoded form percent-encodes spaces, non-ASCII and reserved characters of the path.
        uris.append(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)));
    }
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
        QString::fromLatin1(Workspace::kFileManagerService), QString::fromLatin1(Workspace::kFileManagerPath),
        QString::fromLatin1(Workspace::kFileManagerInterface), QStringLiteral("ShowItems"));
    message << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, Workspace::kShowItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [finish](QDBusPendingCallWatcher* call) {
                         const bool shown = !call->isError();
                         call->deleteLater();
                         finish(shown);
                     });
}

}  // namespace

bool Workspace::openURL(const QUrl& url, QString* error) {
    URLOpener opener;
    {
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
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            files.append(url);
        }
    }
    if (files.isEmpty()) {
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
    activateFileViewerSelectingURLs({QUrl::fromLocalFile(path)}, std::move(done));
}

void Workspace::recycleURLs(const QList<QUrl>& urls, RecycleCompletion completion) {
    DispatchQueue::global().async([urls, completion = std::move(completion)] {
        QList<QUrl> trashed;
        std::optional<Error> firstError;
        for (const QUrl& url : urls) {
            if (!url.isLocalFile()) {
                continue;
            }
            Error error;
            if (const auto target = Trash::moveToTrash(url.toLocalFile(), &error)) {
                trashed.append(QUrl::fromLocalFile(*target));
            } else if (!firstError) {
                firstError = error;
            }
        }
        if (completion) {
            DispatchQueue::main().async(
                [completion, trashed, firstError] { completion(trashed, firstError); });
        }
    });
}

}  // namespace quenbrook::platform
