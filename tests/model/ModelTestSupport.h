#pragma once

#include "kit/logging/Log.h"
#include "model/StoreFileSystem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "LogCapture.h"

namespace quenbrook::test {

// The real file system, with a record of the order of sync and rename calls and single failures on
// demand. Installed for the lifetime of the object.
class RecordingFileSystem : public StoreFileSystem {
  public:
    RecordingFileSystem();
    ~RecordingFileSystem() override;

    bool syncFile(const QString& path) override;
    bool syncDirectory(const QString& path) override;
    bool rename(const QString& from, const QString& to) override;
    bool removeTree(const QString& path) override;
    bool makeDirectory(const QString& path, unsigned mode) override;
    std::optional<QDateTime> creationDate(const QString& path) override;

    // "syncFile <name>", "syncDirectory <name>", "rename <name> <name>" with file names only.
    QStringList calls() const;

    // A call whose record starts with this text fails with EIO.
    QString failCall;
    // What creationDate answers.
    std::optional<QDateTime> fixedCreationDate;

  private:
    bool failing(const QString& record);
    mutable std::mutex mutex_;
    QStringList calls_;
};

// SHA-1 of a file's bytes, empty when it cannot be read.
QByteArray fileDigest(const QString& path);
// The names in a folder (hidden ones included), sorted.
QStringList folderEntries(const QString& path);
// The octal permission bits of a path.
unsigned fileMode(const QString& path);
// "ok" when the file passes PRAGMA quick_check.
QString quickCheck(const QString& path);
// Rows of a table in a SQLite file, or -1.
int countRows(const QString& path, const QString& table);
// Overwrites `length` bytes at `offset` with 0xff.
void damageFile(const QString& path, qint64 offset, qint64 length);

}  // namespace quenbrook::test
