#include "platform/files/FileInfo.h"

#include "platform/files/PosixError.h"
#include "platform/files/TypeIdentifiers.h"

#include <QFile>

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

// The locale the desktop asks texts in, as the desktop-entry keys write it (lang_COUNTRY@MODIFIER).
QString messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return {};
}

QString unescapeDesktopValue(const QByteArray& raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c != '\\' || i + 1 == raw.size()) {
            out.append(c);
            continue;
        }
        const char next = raw.at(++i);
        switch (next) {
            case 's':
                out.append(' ');
                break;
            case 'n':
                out.append('\n');
                break;
            case 't':
                out.append('\t');
                break;
            case 'r':
                out.append('\r');
                break;
            case '\\':
                out.append('\\');
                break;
            default:
                out.append('\\').append(next);
                break;
        }
    }
    return QString::fromUtf8(out);
}

QString desktopNameOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return FileInfo::desktopEntryName(file.read(kMaxDesktopEntrySize), messagesLocale());
}

}  // namespace

std::optional<FileInfo> FileInfo::read(const QString& path, Error* error) {
    const QByteArray encoded = QFile::encodeName(path);
    struct statx buffer {};
    if (path.isEmpty() || statx(AT_FDCWD, encoded.constData(), AT_STATX_SYNC_AS_STAT,
                                STATX_TYPE | STATX_MTIME | STATX_BTIME, &buffer) != 0) {
        if (error) {
            *error = posixError(path.isEmpty() ? ENOENT : errno, path);
        }
        return std::nullopt;
    }
    FileInfo info;
    info.path_ = path;
    QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (name.isEmpty()) {
        name = path;  // "/"
    }
    info.isDirectory_ = S_ISDIR(buffer.stx_mode);
    info.isHidden_ = name.startsWith(QLatin1Char('.'));
    info.modificationDate_ = dateOf(buffer.stx_mtime);
    if (buffer.stx_mask & STATX_BTIME) {
        info.creationDate_ = dateOf(buffer.stx_btime);
    }
    const auto kind = info.isDirectory_          ? TypeIdentifiers::Kind::Directory
                      : S_ISREG(buffer.stx_mode) ? TypeIdentifiers::Kind::RegularFile
                                                 : TypeIdentifiers::Kind::Other;
    info.typeIdentifier_ = TypeIdentifiers::identifierForPath(path, kind);
    if (info.isDirectory_) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        info.isPackage_ = dot > 0 && TypeIdentifiers::isPackageExtension(name.mid(dot + 1));
    }
    info.localizedName_ = name;
    if (kind == TypeIdentifiers::Kind::RegularFile && name.endsWith(QLatin1String(".desktop"))) {
        const QString desktopName = desktopNameOfFile(path);
        if (!desktopName.isEmpty()) {
            info.localizedName_ = desktopName;
        }
    }
    info.tagNames_ = readTags(path);
    return info;
}

QStringList FileInfo::readTags(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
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
    const QByteArray encoded = QFile::encodeName(path);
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
    // "de_CH.UTF-8@euro" -> language "de", country "CH", modifier "euro"; the encoding plays no part.
    QString locale = localeName;
    QString modifier;
    const int at = locale.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        modifier = locale.mid(at + 1);
        locale.truncate(at);
    }
    const int dot = locale.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        locale.truncate(dot);
    }
    const int underscore = locale.indexOf(QLatin1Char('_'));
    const QString language = underscore >= 0 ? locale.left(underscore) : locale;
    const QString country = underscore >= 0 ? locale.mid(underscore + 1) : QString();

    // Most specific first; the plain "Name" is the last resort.
    QStringList wanted;
    if (!language.isEmpty() && language != QLatin1String("C") && language != QLatin1String("POSIX")) {
        if (!country.isEmpty() && !modifier.isEmpty()) {
            wanted << language + QLatin1Char('_') + country + QLatin1Char('@') + modifier;
        }
        if (!country.isEmpty()) {
            wanted << language + QLatin1Char('_') + country;
        }
        if (!modifier.isEmpty()) {
            wanted << language + QLatin1Char('@') + modifier;
        }
        wanted << language;
    }

    bool inEntryGroup = false;
    bool seenEntryGroup = false;
    QString plainName;
    int bestRank = static_cast<int>(wanted.size());
    QString bestName;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            if (seenEntryGroup) {
                break;  // only the first "[Desktop Entry]" group counts
            }
            inEntryGroup = line == "[Desktop Entry]";
            seenEntryGroup = inEntryGroup;
            continue;
        }
        if (!inEntryGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Name") {
            if (plainName.isEmpty()) {
                plainName = unescapeDesktopValue(value);
            }
            continue;
        }
        if (!key.startsWith("Name[") || !key.endsWith(']')) {
            continue;
        }
        const QString keyLocale = QString::fromUtf8(key.mid(5, key.size() - 6));
        const int rank = static_cast<int>(wanted.indexOf(keyLocale));
        if (rank >= 0 && rank < bestRank) {
            const QString name = unescapeDesktopValue(value);
            if (!name.isEmpty()) {
                bestRank = rank;
                bestName = name;
            }
        }
    }
    return bestName.isEmpty() ? plainName : bestName;
}

}  // namespace quenbrook::platform
