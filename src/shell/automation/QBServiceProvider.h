#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quenbrook {

// Adds the files another program sends us ("Add to Quenbrook"), like dropped files: file URLs and
// absolute paths, handed to the index processor in one call. Other programs reach it over the session
// bus (ServicesDBusAdaptor), the desktop having no shared services menu.
class QBServiceProvider {
  public:
    static constexpr QLatin1StringView kErrorNotAFileFormat{"Not a file URL or an absolute path: %1"};

    // `pboard` holds file URLs (file:///…) and absolute paths; `userData` is ignored. Anything else
    // refuses the whole request: false with the reason in `error`, and nothing is added. An empty
    // request does nothing.
    bool addToQuenbrookService(const QStringList& pboard, const QString& userData, QString* error);

    // The local path of a file URL, or nothing for another scheme, a host other than "localhost", a
    // relative path or a path with a NUL character.
    static std::optional<QString> pathOfFileURL(const QUrl& url);
    // Whether the text starts with a URL scheme and ":".
    static bool hasURLScheme(const QString& text);
    // The path a Services entry names: a file URL's path or an absolute path as it is.
    static std::optional<QString> pathOfEntry(const QString& entry);
};

}  // namespace quenbrook
