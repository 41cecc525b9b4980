#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quenbrook::platform {

// The desktop's installed applications through GIO. A desktop-entry ID without its ".desktop" suffix
// ("firefox-esr") stands in for an application identifier; IDs are accepted with or without it.
class AppRegistry {
  public:
    struct Application {
        QString identifier;  // desktop-entry ID without ".desktop"
        QString name;        // the entry's (localised) Name, cut to kMaximumNameCharacters
        QString filePath;    // the desktop file
        bool operator==(const Application&) const = default;
    };

    static QString normalizedIdentifier(const QString& desktopId);

    // GIO reads its lists of applications and the shared MIME data whole, whatever they are: a named
    // pipe among them would hold every thread that asks it anything, for good, and an endless device
    // would grow the program until it dies. Those files are looked at (never read) before the first
    // question; while one of them is no regular file or larger than this, nothing is asked of GIO: no
    // application is found, and the log says which file and why, once.
    static constexpr qint64 kMaximumDatabaseFileBytes = 16 * 1024 * 1024;
    // An entry's icon given as a file is used only when it is a regular file of at most this size,
    // declaring (before any pixel is decoded) a picture of at most this many pixels.
    static constexpr qint64 kMaximumIconFileBytes = 8 * 1024 * 1024;
    static constexpr qint64 kMaximumIconPixels = 1024 * 1024;
    // GIO reads an entry whole, holding the lock every other question of it waits on: an entry is
    // handed to it only when it is a regular file of at most this size (real ones hold a few kB),
    // whatever folder of the applications folders it lies in. While one that is not lies among the
    // entries a type's lists name, that type's applications are not asked for, and the log says which
    // file and why, once.
    static constexpr qint64 kMaximumEntryBytes = 1024 * 1024;
    // A type's applications are asked for only while the entries its lists name hold at most this
    // many bytes together: GIO reads them all at once. Real ones hold well under a megabyte (a few
    // dozen entries of a few kB, the largest with every translation some 100 kB).
    static constexpr qint64 kMaximumEntryBytesPerType = 4 * 1024 * 1024;
    // An application's name is cut to this many characters (an ellipsis ending it) where the entry is
    // read, so that no menu, list or message lays out more: a name of a megabyte takes a menu seconds
    // to measure and draw, and would show as a band across the screen. Real names are a few words
    // (long translations some 40 characters); 80 take under half a screen in a menu's font.
    static constexpr qsizetype kMaximumNameCharacters = 80;
    // The files GIO would read under these configuration and data folders that are no regular file or
    // too large, each in words ("/x/applications/mimeinfo.cache is a named pipe, not a regular file").
    static QStringList unreadableDatabaseFiles(const QStringList& configFolders,
                                               const QStringList& dataFolders,
                                               const QStringList& desktopNames);
    // Whether GIO may be asked: the files under its own folders passed that look (taken once).
    static bool databaseIsReadable();
    // Whether GIO may be asked for the applications of a content type (a MIME type or
    // x-scheme-handler/<scheme>): the lists pass the look above, and every entry they name for it, or
    // for a type it inherits from, is one GIO may read, all of them within the bound together. A
    // refusal is logged once.
    static bool mayAskForType(const QString& contentType);
    // Reads the application entries and the default-handler lists on a global queue, so that the
    // first lookups on the main thread find them already read (GIO keeps them and follows changes).
    static void readEntriesInBackground();

    // The installed application with that ID, or nothing.
    static std::optional<Application> application(const QString& identifier);
    static bool isInstalled(const QString& identifier) { return application(identifier).has_value(); }
    // Every application registered for x-scheme-handler/<scheme>, in GIO's order.
    static QList<Application> handlersForURIScheme(const QString& scheme);
    // Every application registered for a content type (a MIME type or x-scheme-handler/<scheme>),
    // including those registered for a type it inherits from, in GIO's order.
    static QList<Application> handlersForContentType(const QString& type);
    // The default handler of the scheme as GIO reports it (ID without ".desktop"), else empty.
    static QString defaultHandlerForURIScheme(const QString& scheme);
    // The default application of a content type (mimeapps.list, then GIO's choice), else empty.
    static QString defaultHandlerForContentType(const QString& type);
    // An application's icon as its entry gives it: the names of theme icons, or a picture read from
    // the file it names, at most `pixels` wide and high. Read on any thread (it reads the entry and
    // the file; a worker's job).
    struct IconSource {
        QStringList themeNames;
        QImage image;
        bool isNull() const { return themeNames.isEmpty() && image.isNull(); }
    };
    static IconSource iconSourceForApplication(const QString& identifier, int pixels);
    // The icon of a source (main thread: the theme is asked); a null icon when there is none.
    static QIcon iconFromSource(const IconSource& source);
    // Both at once, for callers that draw the icon at about `pixels` (a null icon when there is none).
    static QIcon iconForApplication(const QString& identifier, int pixels = 64);
    // The desktop-entry ID of the entry file at `path`, only when the file lies in the `applications`
    // folder of one of the XDG data directories (user's first) and is the entry GIO finds under that
    // ID; else nothing. A desktop file anywhere else (a download, a mounted volume) names no
    // application: it never runs by being handed files.
    static std::optional<QString> identifierForEntryFile(const QString& path);
    // Whether the entry takes files on its command line (%f %F %u %U) and lists the MIME type, or one
    // it inherits from, among its `MimeType=` types. Reads only the entry and the MIME database.
    static bool acceptsFilesOfType(const QString& identifier, const QString& mimeType);
    // Starts the application with the URIs as arguments (never through a shell). On failure returns
    // false and, when given, sets `error` to GIO's message.
    static bool openURIs(const QStringList& uris, const QString& identifier, QString* error = nullptr);
    // The same without blocking: the start happens on a global queue; `completion`, when given, runs on
    // the main queue with whether it worked and GIO's message when it did not.
    static void openURIsAsync(const QStringList& uris, const QString& identifier,
                              std::function<void(bool opened, const QString& error)> completion = {});
};

}  // namespace quenbrook::platform
