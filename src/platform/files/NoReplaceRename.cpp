/*
 * Renames an entry without replacing what stands at the target. The kernel's no-replace rename is
 * tried first, and only EINVAL leads to the fallback, which links a non-folder under its new name
 * and then removes the old one. A call set for testing stands in for the first step alone.
 */
#include "platform/files/NoReplaceRename.h"

#include "platform/files/NativePath.h"

#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace quenbrook::platform {

namespace {
bool fail(Error* error, int code, const QString& from, const QString& reason) {
    if (error) {
        *error = Error(QStringLiteral("NSPOSIXErrorDomain"), code,
                       QStringLiteral("“%1” couldn’t be moved: %2").arg(from, reason));
    }
    return false;
}
std::mutex& callMutex() {
    static std::mutex mutex;
    return mutex;
}

NoReplaceRenameCall& testCall() {
    static NoReplaceRenameCall call;
    return call;
}

int systemRename(const char* from, const char* to) {
    NoReplaceRenameCall call;
    {
        std::lock_guard lock(callMutex());
        // Copied under the lock but run after it, so a call that itself sets another one does not
        // deadlock.
        call = testCall();
    }
    if (call) {
        return call(from, to);
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
}  // namespace

void setNoReplaceRenameCallForTesting(NoReplaceRenameCall call) {
    std::lock_guard lock(callMutex());
    testCall() = std::move(call);
}

bool renameNoReplace(const QString& from, const QString& to, Error* error) {
    const QByteArray source = platform::encodePath(from);
    const QByteArray target = platform::encodePath(to);
    if (systemRename(source.constData(), target.constData()) == 0) {
        return true;
    }
    const int code = errno;
    if (code != EINVAL) {
        return fail(error, code, from, QString::fromLocal8Bit(std::strerror(code)));
    }
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link to a folder is not refused as a folder.
    if (::lstat(source.constData(), &info) != 0) {
        const int statCode = errno;
        return fail(error, statCode, from, QString::fromLocal8Bit(std::strerror(statCode)));
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(
            error, EINVAL, from,
            QStringLiteral("this file system cannot rename a folder without the risk of replacing another"));
    }
    // link() never replaces an existing name.
    if (::link(source.constData(), target.constData()) != 0) {
        const int linkCode = errno;
        return fail(error, linkCode, from, QString::fromLocal8Bit(std::strerror(linkCode)));
    }
    // Until this succeeds the file has both names. If it fails, the new name is taken away again;
    // the error code is saved first because that second unlink can overwrite errno.
    if (::unlink(source.constData()) != 0) {
        const int unlinkCode = errno;
        ::unlink(target.constData());
        return fail(error, unlinkCode, from, QString::fromLocal8Bit(std::strerror(unlinkCode)));
    }
    return true;
}

}  // namespace quenbrook::platform
