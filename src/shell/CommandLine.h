#pragma once

#include <QString>
#include <QStringList>

namespace quenbrook {

// What the program's command line asks for. Options are read up to a "--"; everything else is a file or
// URL for the list (a file named like an option goes after "--" or with a path: "./--help"). Which
// operand is a URL is decided later, against the file system, by SingleInstance::urlsFromArguments.
// Every argument after "--" is a file, whatever it looks like: a file named "quenbrook-empty-list:" is
// never read as that command.
// Qt's own options are taken off by the application object before this reads the rest.
class CommandLine {
  public:
    enum class Action {
        run,      // start (or hand the operands to the copy already running)
        help,     // print the usage and end
        version,  // print the version and end
        error,    // an option this program does not know: say so and end with status 2
    };

    static constexpr int kUsageErrorStatus = 2;
    // The argument the session bus's service file passes: the program was started for a call on the
    // bus, and starts in the background as it does at login.
    static constexpr QLatin1StringView kBusLaunchArgument{"--bus-launch"};

    // `arguments` without the program's name.
    static CommandLine parse(const QStringList& arguments);
    // The arguments after the program's name, as text: the bytes of a file name that is not UTF-8 are
    // kept (platform/files/NativePath.h), so the file can still be reached.
    static QStringList argumentsOf(int argc, const char* const* argv);

    Action action() const { return action_; }
    // The files and URLs, in their order.
    const QStringList& operands() const { return operands_; }
    // The index in operands() of the first one given after "--": it and all after it are files.
    qsizetype firstFileOnly() const { return firstFileOnly_; }
    // The start markers given before "--" (the login item's, the bus's), for the launch to read.
    const QStringList& startMarkers() const { return startMarkers_; }
    // For `error`: what was wrong, in a sentence.
    const QString& problem() const { return problem_; }

    // The text of --help, naming the program as it was called.
    static QString usage(const QString& programName);

  private:
    Action action_ = Action::run;
    QStringList operands_;
    qsizetype firstFileOnly_ = 0;
    QStringList startMarkers_;
    QString problem_;
};

}  // namespace quenbrook
