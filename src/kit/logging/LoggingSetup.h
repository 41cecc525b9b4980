#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace quenbrook {

class DispatchQueueLogFormatter;

// Which loggers exist: the system log at warning and above; standard error at warning and above, and
// at info too when it is a terminal, while "Logging" is on or when QUENBROOK_VERBOSE is set; the
// rotating file logger at debug and above while the "Logging" setting is on.
class LoggingSetup {
  public:
    static constexpr const char* kFileLoggingBanner = "\n\n🚨🚨🚨 Starting file logging 🚨🚨🚨\n\n";
    static constexpr QLatin1StringView kStopFileLoggingMessage{"Stopping file logging"};

    // Sends every Qt message (the platform layer's categories, Qt's own warnings) through our log,
    // at its level. Installed once; setupLogging does it.
    static void routeQtMessages();
    // Adds the console loggers (once) and starts file logging when "Logging" is on.
    static void setupLogging();
    static void startFileLogging();
    static void stopFileLogging();
    static bool isFileLogging();
    // The folder the file logger writes to (whether or not it runs now).
    static QString logFolder();
    // Flushes every pending line and shows the log folder in the file manager.
    static void revealDebugLog();

    // Called on the main queue after file logging starts (outside tests): writes the diagnostic
    // snapshot. The application delegate binds it.
    static void setDiagnosticSnapshotHook(std::function<void()> hook);

    // True when the environment marks a test run ("XCTestConfigurationFilePath" or "ZMDATAMODEL_TEST").
    static bool isRunningUnderTests();

    // Removes every logger; for tests.
    static void tearDown();

    static std::shared_ptr<DispatchQueueLogFormatter> consoleFormatter();
};

}  // namespace quenbrook
