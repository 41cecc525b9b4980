/*
 * Resolves the user's folders from the shell-style user-dirs.dirs file. reportedPath filters what
 * configuredPath finds, and configuredPath passes the file's bytes, the kind's variable and the
 * home directory to parseEntry, which does no reading itself. Nothing is cached, so each query
 * opens the file again and sees the latest settings. A step that fails gives an empty optional.
 */
#include "platform/desktop/UserDirectories.h"

#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quenbrook::platform {

namespace {
// Upper bound on what configuredPath reads; an entry past the first 64 KiB is not seen.
constexpr qint64 kMaxConfigSize = 64 * 1024;
}  // namespace

QString UserDirectories::systemApplicationsPath() {
    // Dropping the tilde keeps the slash that joins the two parts: "~/.local/share/applications"
    // becomes "/.local/share/applications".
    return Paths::realHomeDirectory() + QLatin1String(kSystemApplicationsFolder).mid(1);
}

QString UserDirectories::configFile() {
    return Paths::configHome() + QStringLiteral("/user-dirs.dirs");
}

QString UserDirectories::variableName(Kind kind) {
    switch (kind) {
        case Kind::Desktop:
            return QStringLiteral("XDG_DESKTOP_DIR");
        case Kind::Download:
            return QStringLiteral("XDG_DOWNLOAD_DIR");
        case Kind::Documents:
            return QStringLiteral("XDG_DOCUMENTS_DIR");
        case Kind::Music:
            return QStringLiteral("XDG_MUSIC_DIR");
        case Kind::Pictures:
            return QStringLiteral("XDG_PICTURES_DIR");
        case Kind::Videos:
            return QStringLiteral("XDG_VIDEOS_DIR");
    }
    return {};
}

std::optional<QString> UserDirectories::parseEntry(const QByteArray& contents, const QString& variable,
                                                   const QString& home) {
    // Lines of the form XDG_PICTURES_DIR="$HOME/Pictures" or XDG_PICTURES_DIR="/absolute/path",
    // with backslash escapes inside the quotes. The last line for a variable wins, as in a shell.
    std::optional<QString> result;
    // With the '=' in the prefix, a longer variable name that merely starts the same way does not
    // match, nor does a line commented out with '#'.
    const QByteArray prefix = variable.toLatin1() + '=';
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(prefix)) {
            continue;
        }
        QByteArray value = line.mid(prefix.size());
        // The size check stops a lone quote from passing as both the opening and the closing one.
        if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"')) {
            continue;
        }
        value = value.mid(1, value.size() - 2);
        QByteArray unescaped;
        bool valid = true;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value.at(i) == '\\') {
                // The backslash is dropped and the next byte kept as it is, so \" yields a plain
                // quote. A backslash with nothing after it makes the line invalid.
                if (++i == value.size()) {
                    valid = false;
                    break;
                }
            } else if (value.at(i) == '"') {
                valid = false;  // an unescaped quote inside the value
                break;
            }
            unescaped.append(value.at(i));
        }
        if (!valid) {
            continue;
        }
        QString path = QString::fromUtf8(unescaped);
        if (path == QLatin1String("$HOME")) {
            path = home;
        } else if (path.startsWith(QLatin1String("$HOME/"))) {
            // mid(5) removes "$HOME" but keeps the slash: "$HOME/Pictures" gives "/Pictures" to
            // append to the home.
            path = home + path.mid(5);
        } else if (!path.startsWith(QLatin1Char('/'))) {
            // A relative path is skipped, and a value found on an earlier line stays in force.
            continue;
        }
        result = QDir::cleanPath(path);
    }
    return result;
}

std::optional<QString> UserDirectories::configuredPath(Kind kind) {
    QFile file(configFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return parseEntry(file.read(kMaxConfigSize), variableName(kind), Paths::homeDirectory());
}

std::optional<QString> UserDirectories::reportedPath(Kind kind) {
    const std::optional<QString> path = configuredPath(kind);
    if (!path || !QFileInfo(*path).isDir()) {
        return std::nullopt;
    }
    const QString home = QDir::cleanPath(Paths::homeDirectory());
    // The canonical comparison also catches a folder that reaches the home through a symbolic
    // link.
    if (*path == home || QFileInfo(*path).canonicalFilePath() == QFileInfo(home).canonicalFilePath()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace quenbrook::platform
