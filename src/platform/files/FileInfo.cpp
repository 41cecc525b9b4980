#include "platform/files/FileInfo.h"

#include "platform/files/NativePath.h"
#include "platform/files/PosixError.h"
#include "platform/files/RegularFile.h"
#include "platform/files/TypeIdentifiers.h"

#include <QFile>

#include <glib.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cerrno>

namespace quenbrook::platform {

namespace {

constexpr qint64 kMaxDesktopEntrySize = 1024 * 1024;

QDateTime dateOf(const struct statx_timestamp& stamp) {
    return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

// The "Name" of the "[Desktop Entry]" group, localised for `locale` (GLib's locale variants,
// "de_CH.UTF-8" -> "de_CH", "de"...) or, when `locale` is null, for the desktop's languages as GLib
// reads them (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). An empty translation falls back to the plain name.
// Every translation is kept at load: the locale asked for need not be the process's.
QString desktopEntryNameFor(const QByteArray& contents, const char* locale) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keyFile(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_data(keyFile.get(), contents.constData(), static_cast<gsize>(contents.size()),
                                   G_KEY_FILE_KEEP_TRANSLATIONS, nullptr)) {
        return {};
    }
    const auto text = [](gchar* value) {
        const QString out = QString::fromUtf8(value);
        g_free(value);
        return out;
    };
    const QString localised = text(g_key_file_get_locale_string(
        keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, locale, nullptr));
    if (!localised.isEmpty()) {
        return localised;
    }
    return text(
        g_key_file_get_string(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr));
}

// The last part of the path that is not empty ("/a/b/" gives "b"); empty for "/".
QString lastPart(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == QLatin1Char('/')) {
        --end;
    }
    if (end == 0) {
        return {};
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// The name of the path's last part; the path itself for "/".
QString nameOf(const QString& path) {
    const QString name = lastPart(path);
    return name.isEmpty() ? path : name;
}

QString desktopNameOfFile(const QString& path) {
    // Regular files only: a named pipe named like an entry would hold the reader in open().
    const RegularFile::Read read = RegularFile::readStart(path, kMaxDesktopEntrySize);
    if (!read.ok()) {
        return {};
    }
    return desktopEntryNameFor(read.bytes, nullptr);
}

}  // namespace

std::optional<FileInfo> FileInfo::readKind(const QString& path, Error* error) {
    return readStat(path, platform::encodePath(path), error).first;
}

std::pair<std::optional<FileInfo>, unsigned> FileInfo::readStat(const QString& path,
                                                                const QByteArray& encoded, Error* error) {
    struct statx buffer {};
    if (path.isEmpty() || statx(AT_FDCWD, encoded.constData(), AT_STATX_SYNC_AS_STAT,
                                STATX_TYPE | STATX_MTIME | STATX_BTIME, &buffer) != 0) {
        if (error) {
            *error = posixError(path.isEmpty() ? ENOENT : errno, path);
        }
        return {std::nullopt, 0};
    }
    FileInfo info;
    info.path_ = path;
    const QString name = nameOf(path);
    info.isDirectory_ = S_ISDIR(buffer.stx_mode);
    info.isHidden_ = name.startsWith(QLatin1Char('.'));
    info.modificationDate_ = dateOf(buffer.stx_mtime);
    if (buffer.stx_mask & STATX_BTIME) {
        info.creationDate_ = dateOf(buffer.stx_btime);
    }
    if (info.isDirectory_) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        info.isPackage_ = dot > 0 && TypeIdentifiers::isPackageExtension(name.mid(dot + 1));
    }
    return {std::move(info), buffer.stx_mode};
}

std::optional<FileInfo> FileInfo::read(const QString& path, Error* error) {
    const QByteArray encoded = platform::encodePath(path);
    auto [read, mode] = readStat(path, encoded, error);
    if (!read) {
        return std::nullopt;
    }
    FileInfo& info = *read;
    const QString name = nameOf(path);
    const auto kind = info.isDirectory_ ? TypeIdentifiers::Kind::Directory
                      : S_ISREG(mode)   ? TypeIdentifiers::Kind::RegularFile
                                        : TypeIdentifiers::Kind::Other;
    info.typeIdentifier_ = TypeIdentifiers::identifierForPath(path, kind);
    info.localizedName_ = displayPath(name);
    if (kind == TypeIdentifiers::Kind::RegularFile && name.endsWith(QLatin1String(".desktop"))) {
        const QString desktopName = desktopNameOfFile(path);
        if (!desktopName.isEmpty()) {
            info.localizedName_ = desktopName;
        }
    }
    info.tagNames_ = tagsAt(encoded);
    return std::move(read);
}

QStringList FileInfo::readTags(const QString& path) {
    return tagsAt(platform::encodePath(path));
}

QStringList FileInfo::tagsAt(const QByteArray& encodedPath) {
    const QByteArray& encoded = encodedPath;
    QByteArray value(256, Qt::Uninitialized);
    ssize_t size = getxattr(encoded.constData(), kTagsAttribute, value.data(), value.size());
    if (size < 0 && errno == ERANGE) {
        // Longer than the usual few tags: ask its size and read it once more.
        const ssize_t needed = getxattr(encoded.constData(), kTagsAttribute, nullptr, 0);
        if (needed > 0) {
            value.resize(needed);
            size = getxattr(encoded.constData(), kTagsAttribute, value.data(), value.size());
        }
    }
    if (size <= 0) {
        return {};
    }
    value.truncate(size);
    QStringList tags;
    for (const QByteArray& part : value.split(',')) {
        const QString tag = QString::fromUtf8(part).trimmed();
        if (!tag.isEmpty()) {
            tags.append(tag);
        }
    }
    return tags;
}

bool FileInfo::writeTags(const QString& path, const QStringList& tags, Error* error) {
    const QByteArray encoded = platform::encodePath(path);
    int result = 0;
    if (tags.isEmpty()) {
        result = removexattr(encoded.constData(), kTagsAttribute);
        if (result != 0 && errno == ENODATA) {
            result = 0;
        }
    } else {
        const QByteArray value = tags.join(QLatin1Char(',')).toUtf8();
        result = setxattr(encoded.constData(), kTagsAttribute, value.constData(), value.size(), 0);
    }
    if (result != 0 && error) {
        *error = posixError(errno, path);
    }
    return result == 0;
}

QString FileInfo::desktopEntryName(const QByteArray& contents, const QString& localeName) {
    // The C locale asks for the untranslated name, as an empty locale does.
    const QByteArray locale = localeName.isEmpty() ? QByteArrayLiteral("C") : localeName.toUtf8();
    return desktopEntryNameFor(contents, locale.constData());
}

}  // namespace quenbrook::platform
