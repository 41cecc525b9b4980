#pragma once

#include <QString>
#include <QStringList>

namespace quenbrook {

// What the program's command line asks for. Options are read up to a "--"; everything else is a file or
// URL to hand to the list (a file named like an option goes after "--" or with a path: "./--help").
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

    // `arguments` without the program's name.
    static CommandLine parse(const QStringList& arguments);

    Action action() const { return action_; }
    // The files and URLs, and the start-at-login marker when it was given.
    const QStringList& operands() const { return operands_; }
    // For `error`: what was wrong, in a sentence.
    const QString& problem() const { return problem_; }

    // The text of --help, naming the program as it was called.
    static QString usage(const QString& programName);

  private:
    Action action_ = Action::run;
    QStringList operands_;
    QString problem_;
};

}  // namespace quenbrook
