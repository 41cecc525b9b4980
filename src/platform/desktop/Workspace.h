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

    // Moves the files to the Trash on a background queue. `completion`, when given, runs on the main
    // queue with the URLs now in the Trash (their new places) and the first error, if any.
    using RecycleCompletion =
        std::function<void(const QList<QUrl>& trashed, const std::optional<Error>& error)>;
    static void recycleURLs(const QList<QUrl>& urls, RecycleCompletion completion = {});

    static constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
    static constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";
    static constexpr int kShowItemsTimeoutMs = 2000;

    // Tests replace what openURL does (so the fallback opens nothing real); an empty function
    // restores GIO.
    using URLOpener = std::function<bool(const QUrl& url, QString* error)>;
    static void setURLOpenerForTesting(URLOpener opener);
};

}  // namespace quenbrook::platform
