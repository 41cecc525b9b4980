/*
 * Puts files into a freedesktop-style Trash by rename, tells whether a path lies in one, and puts
 * items back. A move compares the item's device with that of the home Trash; when they differ, it
 * climbs to the volume's top folder and uses a Trash there. Each trashed item is a pair that
 * shares one name: the item under "files" and its record under "info". The record is written
 * before the item moves in and removed after the item moves out, so a name stays reserved while in
 * use. No state is kept between calls; the file system holds it all.
 */
#include "platform/files/Trash.h"

#include "platform/files/NativePath.h"
#include "platform/files/NoReplaceRename.h"
#include "platform/files/PathMatching.h"
#include "platform/files/PosixError.h"
#include "platform/foundation/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace quenbrook::platform {

namespace {

// Bounds the search for a free name: the plain name first, then numbers 2 to 10000, after which
// the move fails with EEXIST.
constexpr int kMaxNameAttempts = 10000;

QString uidText() {
    return QString::number(getuid());
}

bool insideFilesOf(const QString& trashFiles, const QString& path) {
    return path != trashFiles && PathMatching::folderContains(trashFiles, path);
}

// Does not follow links, so a dangling link still counts as present and a link to a folder does
// not pass for a folder.
bool lstatPath(const QString& path, struct stat& st) {
    return lstat(platform::encodePath(path).constData(), &st) == 0;
}

// A folder made private when missing; refused when something else (a link, a file) is there.
bool ensurePrivateFolder(const QString& path, Error* error) {
    const QByteArray encoded = platform::encodePath(path);
    // EEXIST is no failure yet: the check below decides whether what is there is a real folder.
    // The mode applies only to a folder made here; one that already exists keeps its own.
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) {
            *error = posixError(errno, path);
        }
        return false;
    }
    struct stat st {};
    if (!lstatPath(path, st) || !S_ISDIR(st.st_mode)) {
        if (error) {
            *error = posixError(ENOTDIR, path);
        }
        return false;
    }
    return true;
}

// The volume Trash for a file on the volume whose top folder is `topdir`, and the base its
// ".trashinfo" paths are written against. Empty when the volume has none we may use.
QString volumeTrash(const QString& topdir, Error* error) {
    // An empty base for the root gives "/.Trash" rather than "//.Trash".
    const QString base = topdir == QLatin1String("/") ? QString() : topdir;
    // An administrator's shared ".Trash" must be a real folder with the sticky bit.
    const QString shared = base + QStringLiteral("/.Trash");
    struct stat st {};
    if (lstatPath(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString own = shared + QLatin1Char('/') + uidText();
        // No error is passed on, because a failure here only means falling back to the personal
        // folder.
        if (ensurePrivateFolder(own, nullptr)) {
            return own;
        }
    }
    const QString personal = base + QStringLiteral("/.Trash-") + uidText();
    if (!ensurePrivateFolder(personal, error)) {
        return {};
    }
    // In a top folder that several users can write to, a folder of this name may belong to someone
    // else, so it is used only when this user owns it.
    if (!lstatPath(personal, st) || st.st_uid != getuid()) {
        if (error) {
            *error = posixError(EPERM, personal);
        }
        return {};
    }
    return personal;
}

// Climbs one component at a time until a mount root is met. With a volume at /media/usb,
// /media/usb/a/b goes to /media/usb/a and then stops at /media/usb. The loop ends at "/" at the
// latest, so the path must be absolute.
QString mountRootOf(const QString& path) {
    QString folder = path;
    while (folder != QLatin1String("/") && !Trash::isMountRoot(folder)) {
        const int slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
    return folder;
}

}  // namespace

QString Trash::homeTrashDirectory() {
    return Paths::dataHome() + QStringLiteral("/Trash");
}

bool Trash::isMountRoot(const QString& folder) {
    if (folder == QLatin1String("/")) {
        return true;
    }
    const QByteArray encoded = platform::encodePath(folder);
    struct statx buffer {};
    if (statx(AT_FDCWD, encoded.constData(), AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_INO, &buffer) != 0 ||
        !S_ISDIR(buffer.stx_mode)) {
        return false;
    }
    // The mask says whether the kernel and file system report this attribute at all; a clear
    // attribute bit means "no" only when the mask bit is set.
    if (buffer.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        return (buffer.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    struct stat self {};
    struct stat parent {};
    if (stat(encoded.constData(), &self) != 0 ||
        stat(platform::encodePath(folder + QStringLiteral("/..")), &parent) != 0) {
        return false;
    }
    // A folder on another device than its parent is a mount root. The same inode on the same
    // device means ".." leads back to the folder itself, as it does at the root.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

bool Trash::contains(const QString& path) {
    return contains(path, &Trash::isMountRoot);
}

bool Trash::contains(const QString& path, const MountRootTest& isMountRoot) {
    if (!QDir::isAbsolutePath(path)) {
        return false;
    }
    const QString clean = QDir::cleanPath(path);
    const QString homeFiles = homeTrashDirectory() + QStringLiteral("/files");
    if (insideFilesOf(homeFiles, clean)) {
        return true;
    }
    // The home Trash may be reached through a link, so its resolved spelling is tried too. The
    // result is empty when the folder does not exist.
    const QString canonicalHomeFiles = QFileInfo(homeFiles).canonicalFilePath();
    if (!canonicalHomeFiles.isEmpty() && canonicalHomeFiles != homeFiles &&
        insideFilesOf(canonicalHomeFiles, clean)) {
        return true;
    }
    // $topdir/.Trash-$uid/files/… and $topdir/.Trash/$uid/files/…, with $topdir a volume's top.
    const QStringList parts = clean.split(QLatin1Char('/'));  // parts[0] is empty: the path is absolute
    const QString personal = QStringLiteral(".Trash-") + uidText();
    // For /media/usb/.Trash-1000/files/a.txt and uid 1000, i is 3, filesIndex is 4 and the top
    // folder is /media/usb. A match that is not at a mount root does not end the search, since a
    // deeper component may still qualify.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        qsizetype filesIndex = -1;
        if (parts[i] == personal) {
            filesIndex = i + 1;
        } else if (parts[i] == QLatin1String(".Trash") && i + 1 < parts.size() && parts[i + 1] == uidText()) {
            filesIndex = i + 2;
        }
        // Something must lie inside "files", not be "files" itself.
        if (filesIndex < 0 || filesIndex + 1 >= parts.size() || parts[filesIndex] != QLatin1String("files")) {
            continue;
        }
        const QString topdir = i == 1 ? QStringLiteral("/") : parts.mid(0, i).join(QLatin1Char('/'));
        if (isMountRoot(topdir)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> Trash::moveToTrash(const QString& path, Error* error) {
    if (!QDir::isAbsolutePath(path)) {
        if (error) {
            *error = posixError(EINVAL, path);
        }
        return std::nullopt;
    }
    const QString clean = QDir::cleanPath(path);
    struct stat item {};
    // The root is tested first, so lstat has not run for it and errno says nothing; hence the
    // fixed EPERM below.
    if (clean == QLatin1String("/") || !lstatPath(clean, item)) {
        if (error) {
            *error = posixError(clean == QLatin1String("/") ? EPERM : errno, clean);
        }
        return std::nullopt;
    }

    // The home Trash takes what lives on its own volume; anything else goes to its volume's Trash,
    // so that trashing is always a rename and never a copy.
    QString trash = homeTrashDirectory();
    QString infoPath = clean;
    if (!Paths::ensureDirectory(trash, 0700)) {
        if (error) {
            *error = posixError(errno ? errno : EACCES, trash);
        }
        return std::nullopt;
    }
    struct stat home {};
    if (!lstatPath(trash, home) || home.st_dev != item.st_dev) {
        // The search starts at the parent, because the rename takes the entry out of that folder
        // and the item itself may be a mount root.
        const QString parent = QFileInfo(clean).path();
        const QString topdir = mountRootOf(parent);
        Error volumeError;
        trash = volumeTrash(topdir, &volumeError);
        if (trash.isEmpty()) {
            if (error) {
                *error = Error(QString(kErrorDomain), NoTrash,
                               QStringLiteral("The volume of %1 has no Trash.").arg(clean))
                             .causedBy(volumeError);
            }
            return std::nullopt;
        }
        // Records in a volume Trash hold paths relative to its top: /media/usb/a/b.txt becomes
        // a/b.txt. The home Trash keeps the absolute path.
        infoPath = topdir == QLatin1String("/") ? clean.mid(1) : clean.mid(topdir.size() + 1);
    }
    const QString filesFolder = trash + QStringLiteral("/files");
    const QString infoFolder = trash + QStringLiteral("/info");
    if (!ensurePrivateFolder(filesFolder, error) || !ensurePrivateFolder(infoFolder, error)) {
        return std::nullopt;
    }

    const QString name = QFileInfo(clean).fileName();
    // A leading dot starts no extension: "photo.tar.gz" is retried as "photo.tar.2.gz", but
    // ".bashrc" as ".bashrc.2".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // Slashes stay readable while other special characters are escaped, so "a b/c" is stored as
    // "a%20b/c". The date is local time without a zone.
    const QByteArray record =
        QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(infoPath, "/") +
        QByteArrayLiteral("\nDeletionDate=") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
        QByteArrayLiteral("\n");
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const QString trashedName =
            attempt == 1 ? name : QStringLiteral("%1.%2%3").arg(stem).arg(attempt).arg(extension);
        const QString infoFile = infoFolder + QLatin1Char('/') + trashedName + QStringLiteral(".trashinfo");
        const QString target = filesFolder + QLatin1Char('/') + trashedName;
        // The record is created first and exclusively: it reserves the name against other trashers.
        const int fd =
            open(platform::encodePath(infoFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            if (error) {
                *error = posixError(errno, infoFile);
            }
            return std::nullopt;
        }
        const bool written = write(fd, record.constData(), record.size()) == record.size();
        // Kept before close, which may change errno.
        const int writeErrno = errno;
        close(fd);
        struct stat existing {};
        // An item can sit in "files" without a record, and rename would replace an existing file
        // there. The reservation is given up and the next name tried.
        if (written && lstatPath(target, existing)) {
            unlink(platform::encodePath(infoFile).constData());
            continue;
        }
        if (!written ||
            rename(platform::encodePath(clean).constData(), platform::encodePath(target).constData()) != 0) {
            // Read before unlink, which may overwrite errno. The unlink then takes back the
            // record, so a failed move leaves none behind.
            const int failure = written ? errno : writeErrno;
            unlink(platform::encodePath(infoFile).constData());
            if (error) {
                *error = posixError(failure, clean);
            }
            return std::nullopt;
        }
        return target;
    }
    if (error) {
        *error = posixError(EEXIST, clean);
    }
    return std::nullopt;
}

// The record goes only after the rename succeeded, so a refused restore leaves the pair intact.
// The record is found from the item's place: T/files/a.txt leads to T/info/a.txt.trashinfo.
// Failing to remove it does not change the answer, as the item is already back.
bool Trash::restore(const QString& trashedPath, const QString& originalPath, Error* error) {
    if (!renameNoReplace(trashedPath, originalPath, error)) {
        return false;
    }
    const QFileInfo trashed(trashedPath);
    const QString infoFile = QFileInfo(trashed.path()).path() + QStringLiteral("/info/") +
                             trashed.fileName() + QStringLiteral(".trashinfo");
    unlink(platform::encodePath(infoFile).constData());
    return true;
}

}  // namespace quenbrook::platform
