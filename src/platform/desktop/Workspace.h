#pragma once

#include <QString>
#include <QUrl>

namespace quenbrook::platform {

// Opening things with the desktop's applications, through GIO (never a shell).
class Workspace {
public:
    // Opens the URL with the default handler of its scheme (a folder in the file manager, a web page
    // in the browser). On failure returns false and, when given, sets `error` to GIO's message.
    static bool openURL(const QUrl& url, QString* error = nullptr);
};

}  // namespace quenbrook::platform
