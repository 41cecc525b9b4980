/*
 * Turns the arguments of the process into one decision for the launch: run with operands and start
 * markers, print the help or the version, or stop on an unknown option. argumentsOf first decodes
 * argv into text; parse then walks that list once, left to right, and fills a CommandLine. For any
 * action but run, the operands and markers come back empty, so the caller has nothing to hand on.
 */
#include "shell/CommandLine.h"

#include "platform/files/NativePath.h"
#include "shell/StartAtLoginController.h"

namespace quenbrook {

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
            // Taken before anything after "--" is added: for "a -- b c" it is 1, so b and c are
            // files and a may still be a URL.
            line.firstFileOnly_ = line.operands_.size();
            continue;
        }
        // After the first "--", even "--help" or a second "--" is kept here as an operand. A lone
        // "-" is an operand at any place.
        if (!options || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            line.operands_ << argument;
            continue;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // The first of help and version wins, as it would be read.
            if (line.action_ == Action::run) {
                line.action_ = Action::help;
            }
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            if (line.action_ == Action::run) {
                line.action_ = Action::version;
            }
        } else if (argument == StartAtLoginController::kLoginLaunchArgument ||
                   argument == kBusLaunchArgument) {
            // Kept apart from the operands so that a marker is not taken for a file to add. The
            // same text after "--" never gets here and is a file.
            line.startMarkers_ << argument;
        } else {
            // An unknown option overrides an earlier help or version and ends the reading at once:
            // "--help --bogus" gives error, and problem_ names the first unknown option.
            line.action_ = Action::error;
            line.problem_ = QStringLiteral("unknown option '%1'").arg(argument);
            line.operands_.clear();
            line.startMarkers_.clear();
            line.firstFileOnly_ = 0;
            return line;
        }
    }
    // Without "--" the index is one past the last operand, so none is marked as file only: "a b"
    // gives 2.
    if (options) {
        line.firstFileOnly_ = line.operands_.size();
    }
    // Help and version do not end the loop, since a later unknown option must still be found;
    // operands gathered around them are dropped here.
    if (line.action_ != Action::run) {
        line.operands_.clear();
        line.startMarkers_.clear();
        line.firstFileOnly_ = 0;
    }
    return line;
}

QStringList CommandLine::argumentsOf(int argc, const char* const* argv) {
    QStringList arguments;
    // Starts at 1 to leave out the program's name; an argc of 0 or 1 gives an empty list.
    for (int i = 1; i < argc; ++i) {
        arguments << platform::decodePath(argv[i]);
    }
    return arguments;
}

QString CommandLine::usage(const QString& programName) {
    // The paragraph on arguments and the exit statuses are the README's and the manual page's own
    // words (tools/check-docs holds the three together).
    return QStringLiteral(
               "Usage: %1 [OPTION]... [FILE|URL]...\n"
               "Keeps a list of the files, folders, applications and web pages you used recently.\n"
               "\n"
               "Only one Quenbrook runs per session: started again, it hands the running one\n"
               "what it was given, and shows its window when given nothing.\n"
               "\n"
               "Every argument after -- is a file, never a URL. Before it, an argument is a URL\n"
               "only when it starts with a scheme (such as https:) and names no existing file;\n"
               "any other is a file. Files are added to the list when they pass the tracking\n"
               "rules; of URLs, only quenbrook-add-recent:, quenbrook-add: and\n"
               "quenbrook-empty-list: act, and any other (an https: page) is not added.\n"
               "\n"
               "  -h, --help     show this help and exit\n"
               "  -v, --version  show the version and exit\n"
               "  --             end of options: every argument after it is a file, never a URL\n"
               "\n"
               "Exit status: 0 when it ends normally; 1 when it cannot start or save (another\n"
               "copy holds its data, the display platform cannot start, or, headless, the store\n"
               "cannot be opened or the save at the end fails); 2 for an unknown option.\n")
        .arg(programName);
}

}  // namespace quenbrook
