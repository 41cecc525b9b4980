/*
 * Manages one desktop entry file in the user's autostart folder. The file is the only state:
 * nothing is remembered between calls, and a status query reads it again. Registration quotes the
 * command into an Exec line and puts a complete new file in place; removal deletes it. A failure
 * returns false and, where the caller passed an Error, sets a code for the stage: 1 for the
 * folder, 2 for writing, 3 for deleting.
 */
#include "platform/desktop/LoginItemService.h"

#include "platform/foundation/Paths.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace quenbrook::platform {

AutostartLoginItemService::AutostartLoginItemService(QString desktopId, QString name, QStringList command)
    : desktopId_(std::move(desktopId)), name_(std::move(name)), command_(std::move(command)) {}

QString AutostartLoginItemService::autostartDirectory() {
    return Paths::configHome() + QStringLiteral("/autostart");
}

QString AutostartLoginItemService::entryPath() const {
    return autostartDirectory() + QLatin1Char('/') + desktopId_;
}

// Scans line by line instead of parsing the whole format. A file that is missing or cannot be
// opened counts as not enabled; an entry without a Hidden key counts as enabled.
bool AutostartLoginItemService::isEntryEnabled(const QString& desktopId) {
    QFile file(autostartDirectory() + QLatin1Char('/') + desktopId);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // A Hidden key counts only inside the main group, so one under a later group header is
            // ignored.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inMainGroup && line.startsWith(QLatin1String("Hidden"))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // The prefix test above also lets through longer keys such as "HiddenX"; comparing the
            // trimmed key rules them out. "Hidden = true" matches, while "Hidden=True" does not,
            // because the comparison is case-sensitive.
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Hidden") &&
                line.mid(eq + 1).trimmed() == QLatin1String("true")) {
                return false;
            }
        }
    }
    return true;
}

LoginItemService::Status AutostartLoginItemService::status() const {
    return isEntryEnabled(desktopId_) ? Enabled : NotRegistered;
}

// Two layers of escaping, the Exec quoting first and the string value's second. For example a$b
// gets a backslash before the dollar sign, which the last replacement doubles, giving "a\\$b"; a
// single backslash ends up as four. An empty argument becomes a pair of quotes, so it is not lost.
QString AutostartLoginItemService::quoteExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        needsQuotes = needsQuotes || reserved.contains(c);
    }
    QString escaped = argument;
    // A lone percent sign would start a field code in an Exec line. It does not call for quotes by
    // itself: 50% becomes 50%%.
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    if (!needsQuotes) {
        return escaped;
    }
    QString quoted;
    for (const QChar c : escaped) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    // Inside a desktop entry's string value a backslash is itself escaped once more.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Works in a single pass, so the backslashes it adds are not escaped again. A raw newline would
// end the entry's line early.
QString AutostartLoginItemService::escapedValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\')) {
            escaped += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            escaped += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            escaped += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            escaped += QStringLiteral("\\r");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool AutostartLoginItemService::registerItem(Error* error) {
    if (!Paths::ensureDirectory(autostartDirectory(), 0755)) {
        if (error) {
            *error = Error(QString(kErrorDomain), 1,
                           QStringLiteral("The folder %1 could not be created.").arg(autostartDirectory()));
        }
        return false;
    }
    QStringList exec;
    for (const QString& part : command_) {
        exec << quoteExecArgument(part);
    }
    // QSaveFile writes to a temporary file and renames it on commit, so an earlier entry stays
    // whole when any step before that fails.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error) {
            *error = Error(QString(kErrorDomain), 2, file.errorString());
        }
        return false;
    }
    QTextStream out(&file);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << name_ << "\n"
        << "Exec=" << exec.join(QLatin1Char(' ')) << "\n";
    // A program that was uninstalled since leaves an entry behind in the user's folder: the desktop
    // skips it rather than running a missing program at every login.
    if (!command_.isEmpty()) {
        // TryExec is a plain string holding one program, not a command line, so it gets value
        // escaping without quotes or doubled percent signs.
        out << "TryExec=" << escapedValue(command_.first()) << "\n";
    }
    out << "Icon=" << kIconName << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n"
        // The tray icon needs the panel, which comes up beside the autostart programs.
        << "X-GNOME-Autostart-Delay=" << kStartDelaySeconds << "\n";
    // Text still in the stream's buffer would miss the commit.
    out.flush();
    if (!file.commit()) {
        if (error) {
            *error = Error(QString(kErrorDomain), 2, file.errorString());
        }
        return false;
    }
    return true;
}

bool AutostartLoginItemService::unregisterItem(Error* error) {
    QFile file(entryPath());
    // An entry that is already gone counts as success, so the call can be repeated.
    if (!file.exists() || file.remove()) {
        return true;
    }
    if (error) {
        *error = Error(QString(kErrorDomain), 3, file.errorString());
    }
    return false;
}

}  // namespace quenbrook::platform
