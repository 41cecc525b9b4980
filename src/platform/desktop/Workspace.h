#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quenbrook::platform {

// Opening, revealing and trashing things with the desktop's own programs, through GIO and D-Bus
// (never a shell).
class Workspace {
  public:
    // Opens the URL with the default handler of its scheme (a folder in the file manager, a web page
    // in the browser). On failure returns false and, when given, sets `error` to GIO's message.
    static bool openURL(const QUrl& url, QString* error = nullptr);

    // Shows the files selected in the file manager (org.freedesktop.FileManager1.ShowItems). The call
    // is asynchronous with a short timeout, so a hung file manager never freezes the window; when no
    // file manager answers, the folders holding the files are opened instead. URLs that are not
    // local files are left out; with none left nothing happens. `done`, when given, runs on the main
    // queue with whether the file manager took the request.
    static void activateFileViewerSelectingURLs(const QList<QUrl>& urls, std::function<void(bool)> done = {});

    // Selects one file in the file manager; an empty path does nothing. `rootPath` has no meaning
    // here: the file manager always shows the file's own folder.
    static void selectFile(const QString& path, const QString& rootPath, std::function<void(bool)> done = {});

    // What became of one URL given to recycleURLs: its new place in the Trash, or why it stayed.
    struct RecycleResult {
        QUrl url;
        std::optional<QUrl> trashed;
        std::optional<Error> error;
    };
    // Moves the files to the Trash on a background queue. `completion`, when given, runs on the main
    // queue with one result per URL, in order (a URL that is not a local file stays, with an error).
    using RecycleCompletion = std::function<void(const QList<RecycleResult>& results)>;
    static void recycleURLs(const QList<QUrl>& urls, RecycleCompletion completion = {});

    // Opens the URL without blocking: a web address or other scheme with its default handler; a local
    // file with the default application of its type, judged by its name only, so a file is never run
    // as a program. A desktop entry starts its application only when it lies in one of the desktop's
    // applications folders; any other desktop file opens as a document. `completion`, when given,
    // runs on the main queue with whether a handler was found and started.
    static void openURLAsync(const QUrl& url, std::function<void(bool)> completion = {});
    // The desktop ID of a desktop file inside an applications folder, else empty.
    static QString installedDesktopIdForFile(const QString& path);

    static constexpr QLatin1StringView kFileManagerService{"org.freedesktop.FileManager1"};
    static constexpr QLatin1StringView kFileManagerPath{"/org/freedesktop/FileManager1"};
    static constexpr QLatin1StringView kFileManagerInterface{"org.freedesktop.FileManager1"};
    static constexpr int kShowItemsTimeoutMs = 2000;

    // Tests replace what openURL does (so the fallback opens nothing real); an empty function
    // restores GIO.
    using URLOpener = std::function<bool(const QUrl& url, QString* error)>;
    static void setURLOpenerForTesting(URLOpener opener);
};

}  // namespace quenbrook::platform
