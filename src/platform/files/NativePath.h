#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

namespace quenbrook::platform {

// Paths as the program holds them: text, with the bytes of a name that is not valid UTF-8 kept as
// lone surrogates (platform/foundation/LosslessUtf8.h). For a valid name every function here answers
// exactly what QFile::encodeName, QFile::decodeName, QUrl::fromLocalFile and QUrl::toLocalFile do;
// for any other name they keep its real bytes, so the file can still be reached.

// The bytes the file system knows the path by.
QByteArray encodePath(const QString& path);
// The path of the bytes the file system gave.
QString decodePath(QByteArrayView bytes);
// A file URL whose percent-encoding carries the real bytes of the path.
QUrl fileURL(const QString& path);
// The path of a file URL, its percent-encoded bytes kept; empty for any other URL.
QString localPath(const QUrl& url);
// The path or name for people: bytes that are not UTF-8 shown as U+FFFD.
QString displayPath(const QString& path);
// The name a person gave by editing the shown form (displayPath) of `name`: `typed`, where what they
// left as it was before and after the part they changed keeps `name`'s own bytes. A name that is not
// UTF-8 keeps its stray bytes through a rename that does not touch them.
QString editedName(const QString& name, const QString& typed);

}  // namespace quenbrook::platform
