#include "kit/logging/LoggingSetup.h"

#include "kit/SettingKeys.h"
#include "kit/logging/DispatchQueueLogFormatter.h"
#include "kit/logging/Log.h"
#include "kit/logging/LogSinks.h"
#include "platform/desktop/Workspace.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <QUrl>
#include <QtGlobal>

#include <unistd.h>

#include <cstring>

#include <mutex>

namespace quenbrook {

namespace {

struct State {
    std::mutex mutex;
    std::shared_ptr<DispatchQueueLogFormatter> formatter;
    int stderrSink = 0;
    LogLevel stderrLevel = LogLevel::Warning;
    int syslogSink = 0;
    int fileSink = 0;  // 0 while file logging is off
    bool routingQtMessages = false;
    std::function<void()> snapshotHook;
};

State& state() {
    static State s;
    return s;
}

QtMessageHandler previousQtHandler = nullptr;

LogLevel levelOfQtMessage(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return LogLevel::Debug;
        case QtInfoMsg:
            return LogLevel::Info;
        case QtWarningMsg:
            return LogLevel::Warning;
        case QtCriticalMsg:
        case QtFatalMsg:
            break;
    }
    return LogLevel::Error;
}

// Qt's messages (the platform layer's categories, Qt's own warnings) become lines of our log, so
// they reach the same loggers at the same levels: debug only into the file. Before any logger
// exists (early start-up, tools) Qt's own handler keeps them visible.
void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    thread_local bool routing = false;
    Log& log = Log::shared();
    if (routing || !log.isEnabled(LogLevel::Error)) {
        if (previousQtHandler) {
            previousQtHandler(type, context, message);
        }
        return;
    }
    const LogLevel level = levelOfQtMessage(type);
    if (!log.isEnabled(level)) {
        return;
    }
    routing = true;
    // The category names the area ("quenbrook.platform.files"); Qt's uncategorised messages say "qt".
    const char* category = context.category;
    const bool named = category && std::strcmp(category, "default") != 0;
    std::string function =
        context.function ? Log::shortFunctionName(context.function) : std::string(named ? category : "qt");
    log.logWithFunctionName(level, std::move(function), message);
    routing = false;
}

// Information lines reach standard error only where someone reads them as they come: a terminal, a
// run with "Logging" on, or QUENBROOK_VERBOSE set (the tests that watch a started program's output).
// Started by the desktop or the bus, standard error is the user's journal, which keeps warnings only.
LogLevel standardErrorLevel(bool fileLogging) {
    if (fileLogging || ::isatty(STDERR_FILENO) == 1 || qEnvironmentVariableIsSet("QUENBROOK_VERBOSE")) {
        return LogLevel::Info;
    }
    return LogLevel::Warning;
}

// Adds the standard error logger, or sets the level it takes from; with the lock held.
void placeStandardErrorSink(LogLevel level) {
    State& s = state();
    if (s.stderrSink == 0) {
        s.stderrSink = Log::shared().addSink(
            std::make_shared<ConsoleLogSink>(ConsoleLogSink::Target::StandardError, s.formatter), level);
    } else if (s.stderrLevel != level) {
        Log::shared().setSinkLevel(s.stderrSink, level);
    }
    s.stderrLevel = level;
}

void openWithDesktop(const QString& folder) {
    QString error;
    if (!platform::Workspace::openURL(QUrl::fromLocalFile(folder), &error)) {
        QB_LOG_WARN(QStringLiteral("Could not show the log folder %1: %2").arg(folder, error));
    }
}

}  // namespace

std::shared_ptr<DispatchQueueLogFormatter> LoggingSetup::consoleFormatter() {
    std::lock_guard lock(state().mutex);
    if (!state().formatter) {
        state().formatter = std::make_shared<DispatchQueueLogFormatter>();
    }
    return state().formatter;
}

void LoggingSetup::routeQtMessages() {
    std::lock_guard lock(state().mutex);
    if (!state().routingQtMessages) {
        state().routingQtMessages = true;
        previousQtHandler = qInstallMessageHandler(routeQtMessage);
    }
}

void LoggingSetup::setupLogging() {
    auto formatter = consoleFormatter();
    routeQtMessages();
    const bool logging = platform::UserDefaults::standard().get(kLoggingKey);
    {
        std::lock_guard lock(state().mutex);
        if (state().stderrSink == 0) {
            // The system log keeps what someone may need to look into later; the information lines of
            // every start go to the log files while "Logging" is on, and to standard error when it is
            // read (standardErrorLevel).
            state().syslogSink = Log::shared().addSink(
                std::make_shared<ConsoleLogSink>(ConsoleLogSink::Target::SystemLog, formatter),
                LogLevel::Warning);
            placeStandardErrorSink(standardErrorLevel(logging));
        }
    }
    if (logging) {
        startFileLogging();
    }
}

QString LoggingSetup::logFolder() {
    return platform::Paths::logsDirectory();
}

bool LoggingSetup::isFileLogging() {
    std::lock_guard lock(state().mutex);
    return state().fileSink != 0;
}

void LoggingSetup::startFileLogging() {
    {
        std::lock_guard lock(state().mutex);
        if (state().fileSink != 0) {
            return;
        }
        state().fileSink =
            Log::shared().addSink(std::make_shared<RotatingFileLogSink>(logFolder()), LogLevel::Debug);
        if (state().stderrSink != 0) {
            placeStandardErrorSink(standardErrorLevel(true));
        }
    }
    Log::shared().logOwnText(LogLevel::Debug, "startFileLogging", QString::fromUtf8(kFileLoggingBanner));
    platform::DispatchQueue::main().async([] {
        if (isRunningUnderTests() || !isFileLogging()) {
            return;
        }
        std::function<void()> hook;
        {
            std::lock_guard lock(state().mutex);
            hook = state().snapshotHook;
        }
        if (hook) {
            hook();
        }
    });
}

void LoggingSetup::stopFileLogging() {
    int sink = 0;
    {
        std::lock_guard lock(state().mutex);
        sink = state().fileSink;
        state().fileSink = 0;
    }
    if (sink == 0) {
        return;
    }
    Log::shared().logWithFunctionName(LogLevel::Debug, "stopFileLogging", QString(kStopFileLoggingMessage));
    // Queued after the line above, so the line reaches the file before the logger goes.
    Log::shared().removeSink(sink);
    std::lock_guard lock(state().mutex);
    if (state().stderrSink != 0) {
        placeStandardErrorSink(standardErrorLevel(false));
    }
}

void LoggingSetup::revealDebugLog() {
    const QString folder = logFolder();
    if (folder.isEmpty()) {
        return;
    }
    Log::shared().flush();
    platform::Paths::ensureDirectory(folder, 0700);
    openWithDesktop(folder);
}

void LoggingSetup::setDiagnosticSnapshotHook(std::function<void()> hook) {
    std::lock_guard lock(state().mutex);
    state().snapshotHook = std::move(hook);
}

bool LoggingSetup::isRunningUnderTests() {
    return qEnvironmentVariableIsSet("XCTestConfigurationFilePath") ||
           qEnvironmentVariableIsSet("ZMDATAMODEL_TEST");
}

void LoggingSetup::tearDown() {
    {
        std::lock_guard lock(state().mutex);
        state().stderrSink = 0;
        state().stderrLevel = LogLevel::Warning;
        state().syslogSink = 0;
        state().fileSink = 0;
    }
    Log::shared().removeAllSinks();
}

}  // namespace quenbrook
