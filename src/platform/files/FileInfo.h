#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quenbrook::platform {

// The resource values the program reads for a file, folder or desktop entry, taken in one go: one
// statx and one MIME lookup by name per path (the content is read only when the name says nothing).
class FileInfo {
  public:
    // Reads the values of `path` (symbolic links followed). None, with `error` set, when the path
    // cannot be reached.
    static std::optional<FileInfo> read(const QString& path, Error* error = nullptr);
    // Reads only what telling a path's kind asks for: one statx, nothing else. The values hold the
    // path, whether it is a directory (and a package), whether its name is hidden and its dates;
    // the type, the tags and the name people see stay empty. None, with `error` set, exactly when
    // read() gives none.
    static std::optional<FileInfo> readKind(const QString& path, Error* error = nullptr);

    const QString& path() const { return path_; }
    // The file name as people see it (bytes that are not UTF-8 shown as U+FFFD); for a desktop entry
    // the name it gives itself in the user's language.
    const QString& localizedName() const { return localizedName_; }
    const QDateTime& contentModificationDate() const { return modificationDate_; }
    // The birth time, where the file system reports one.
    const std::optional<QDateTime>& creationDate() const { return creationDate_; }
    bool isDirectory() const { return isDirectory_; }
    // A directory with one of the package extensions of TypeIdentifiers.
    bool isPackage() const { return isPackage_; }
    // The name begins with ".".
    bool isHidden() const { return isHidden_; }
    const QStringList& tagNames() const { return tagNames_; }
    const QString& typeIdentifier() const { return typeIdentifier_; }

    // The tags of a file: the comma-separated "user.xdg.tags" extended attribute, empty parts
    // dropped. Empty when the file has none or the file system keeps no attributes.
    static constexpr const char* kTagsAttribute = "user.xdg.tags";
    static QStringList readTags(const QString& path);
    static bool writeTags(const QString& path, const QStringList& tags, Error* error = nullptr);

    // The "Name" of the "[Desktop Entry]" group of a desktop file's contents, localised for
    // `localeName` ("de_CH", "sr@latin") by the usual fallbacks; empty when there is none.
    static QString desktopEntryName(const QByteArray& contents, const QString& localeName);

  private:
    // The values readKind() gives, and the file's mode (0 with none).
    static std::pair<std::optional<FileInfo>, unsigned> readStat(const QString& path,
                                                                 const QByteArray& encoded, Error* error);
    // readTags for a path already in the file system's encoding.
    static QStringList tagsAt(const QByteArray& encodedPath);

    QString path_;
    QString localizedName_;
    QDateTime modificationDate_;
    std::optional<QDateTime> creationDate_;
    bool isDirectory_ = false;
    bool isPackage_ = false;
    bool isHidden_ = false;
    QStringList tagNames_;
    QString typeIdentifier_;
};

}  // namespace quenbrook::platform
