#pragma once

#include <QByteArray>
#include <QString>

namespace quenbrook::platform {

// Reads files that come from outside the program (settings, caches, theme and desktop files) without
// letting their kind or size decide how long the read takes or how much memory it needs: only a
// regular file is read (a named pipe, a device or a socket in its place is refused without blocking,
// also at open), and only up to a size limit.
class RegularFile {
  public:
    struct Read {
        QByteArray bytes;
        bool missing = false;  // nothing there (or a parent is no folder): not a refusal
        QString refusal;       // why the file was not read, in words ("is a named pipe, not a regular file")

        bool ok() const { return !missing && refusal.isEmpty(); }
    };

    // The whole file when it is a regular file of at most `maximumBytes`.
    static Read read(const QString& path, qint64 maximumBytes);
    // At most the first `maximumBytes` of a regular file of any size.
    static Read readStart(const QString& path, qint64 maximumBytes);
    // Whether `path` (links followed) is a regular file now.
    static bool isRegular(const QString& path);
    // What a file of this `st_mode` is, in words, when it is no regular file ("a named pipe").
    static QString kindOf(unsigned int mode);

  private:
    static Read read(const QString& path, qint64 maximumBytes, bool wholeOnly);
};

}  // namespace quenbrook::platform
