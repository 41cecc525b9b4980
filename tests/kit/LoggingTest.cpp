/*
 * Follows a log line from the call that makes it, through the shared Log, to the sinks that write
 * it, and checks its text on the way. Tests inside this process mostly add a RecordingSink and
 * read the records back; since information lines are written later, they call flush first or end
 * with an error, which waits. The LoggingTest fixture takes the logging setup down after each of
 * its tests, as the Log is shared by the process. The LoggingProcess tests start a helper program
 * instead, because they check its real standard error and, in some, its log file.
 */
#include "TestPaths.h"
#include "kit/logging/DispatchQueueLogFormatter.h"
#include "kit/logging/Log.h"
#include "kit/logging/LoggingSetup.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"

#include "LogCapture.h"
#include "TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

using namespace quenbrook;
using quenbrook::platform::DispatchQueue;
using quenbrook::platform::Error;
using quenbrook::test::TempHome;

namespace {

// Keeps every line it gets; optionally slow, to let lines pile up in the queue.
class RecordingSink : public LogSink {
  public:
    explicit RecordingSink(int delayMicros = 0) : delayMicros_(delayMicros) {}
    // Lines may be delivered on another thread than the one that reads them, hence the lock. The
    // delay comes before the lock, so a slow sink does not hold up a reader.
    void write(const LogRecord& record) override {
        if (delayMicros_ > 0) {
            QThread::usleep(delayMicros_);  // a slow sink on purpose
        }
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    // Returns a copy made under the lock, so the caller can walk it while further lines arrive.
    std::vector<LogRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // Takes no lock of its own: records() locks already, and a std::mutex locked twice by one
    // thread would hang.
    QStringList messages() const {
        QStringList out;
        for (const auto& r : records()) {
            out << r.message;
        }
        return out;
    }

  private:
    int delayMicros_;
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// Log::shared() outlives each test. gtest calls TearDown even when an ASSERT ended the test early,
// so the next test does not start with this one's logging setup.
class LoggingTest : public ::testing::Test {
  protected:
    void TearDown() override { LoggingSetup::tearDown(); }
};

// Fills just the fields from which the queue label is made; the others keep their defaults.
LogRecord record(std::string queue, std::string thread, unsigned long id) {
    LogRecord r;
    r.queueLabel = std::move(queue);
    r.threadName = std::move(thread);
    r.threadId = id;
    return r;
}

}  // namespace

TEST_F(LoggingTest, ConsoleLinesCarryTimeQueueFunctionAndMessage) {
    DispatchQueueLogFormatter formatter;
    LogRecord r;
    // A QDateTime without a zone is local time, and the expected line shows the same clock time,
    // so the test passes in whatever zone the machine is set to.
    r.time = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime(QDate(2025, 1, 2), QTime(10, 11, 12, 345)).toMSecsSinceEpoch()));
    r.queueLabel = DispatchQueue::kMainQueueLabel;
    r.function = "QBIndexProcessor::addEvents";
    r.message = "hello";
    EXPECT_EQ(formatter.formatLogMessage(r),
              "2025-01-02 10:11:12:345 [main] [QBIndexProcessor::addEvents] hello");
}

// The queue's own label comes first. With a global queue's label or none, the thread's name stands
// in, and without a name the thread's ID in lowercase hex, 0xbeef as "beef". A replacement applies
// to a thread's name as well as to a queue's label.
TEST_F(LoggingTest, QueueLabelRules) {
    DispatchQueueLogFormatter formatter;
    formatter.setReplacementString("worker", "com.example.long-label");
    struct Case {
        LogRecord record;
        QString expected;
    };
    const std::vector<Case> cases = {
        {record(DispatchQueue::kMainQueueLabel, "", 1), "main"},
        {record("com.example.queue", "thread-name", 0x1f), "com.example.queue"},
        {record("com.example.long-label", "", 0x1f), "worker"},
        {record(DispatchQueue::kGlobalDefaultLabel, "named-worker", 0x1f), "named-worker"},
        {record(DispatchQueue::kGlobalHighLabel, "", 0xbeef), "beef"},
        {record("", "", 0xabc), "abc"},
        {record("", "com.example.long-label", 0xabc), "worker"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.queueThreadLabelForLogMessage(c.record), c.expected);
    }

    // A maximum of 4 cuts "com.example.queue" to "com.". Zero lifts the maximum, and a minimum of
    // 6 then pads "main" with two spaces.
    formatter.setMaxQueueLength(4);
    EXPECT_EQ(formatter.queueThreadLabelForLogMessage(record("com.example.queue", "", 1)), "com.");
    formatter.setMaxQueueLength(0);
    formatter.setMinQueueLength(6);
    EXPECT_EQ(formatter.queueThreadLabelForLogMessage(record(DispatchQueue::kMainQueueLabel, "", 1)),
              "main  ");
    // Setting an empty replacement removes "worker", and a label without a replacement gives an
    // empty string.
    formatter.setReplacementString("", "com.example.long-label");
    EXPECT_EQ(formatter.replacementStringForQueueLabel("com.example.long-label"), "");
}

TEST_F(LoggingTest, CallsCaptureTheirQueueWhereTheyAreMade) {
    auto sink = std::make_shared<RecordingSink>();
    Log::shared().addSink(sink, LogLevel::Info);
    QB_LOG_INFO("from main");
    auto queue = DispatchQueue::createSerial("com.example.capture");
    // sync returns once the block has run, and the thread below is joined, so the three lines are
    // logged one after another and the indexes into the records are fixed.
    queue->sync([] { QB_LOG_INFO("from queue"); });
    std::thread([] {
        platform::setCurrentThreadName("plain-thread");
        QB_LOG_INFO("from thread");
    }).join();
    // Information lines are written after their call has returned; without the flush some could be
    // missing from the copy taken next.
    Log::shared().flush();
    const auto records = sink->records();
    ASSERT_EQ(records.size(), 3u);
    DispatchQueueLogFormatter formatter;
    // The labels are formatted here, on the main thread, after the other two calls have ended.
    // They can be right only if each record took its queue and thread name at the call.
    EXPECT_EQ(formatter.queueThreadLabelForLogMessage(records[0]), "main");
    EXPECT_EQ(formatter.queueThreadLabelForLogMessage(records[1]), "com.example.capture");
    EXPECT_EQ(formatter.queueThreadLabelForLogMessage(records[2]), "plain-thread");
    // gtest makes the test body a method of a class whose name begins with LoggingTest. The
    // recorded function keeps that name but drops the argument list.
    EXPECT_NE(records[0].function.find("LoggingTest"), std::string::npos) << records[0].function;
    EXPECT_EQ(records[0].function.find('('), std::string::npos) << records[0].function;
}

TEST_F(LoggingTest, AnErrorIsWrittenBeforeTheCallReturnsAndAfterEverythingQueuedBeforeIt) {
    // At 200 microseconds a line the sink needs at least 20 milliseconds for the hundred lines,
    // far longer than queueing them should take, so the error finds lines still waiting.
    auto sink = std::make_shared<RecordingSink>(200);
    Log::shared().addSink(sink, LogLevel::Info);
    for (int i = 0; i < 100; ++i) {
        QB_LOG_INFO(QString::number(i));
    }
    QB_LOG_ERROR("the error");
    const QStringList seen = sink->messages();  // no flush: the error call itself waited
    ASSERT_EQ(seen.size(), 101);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], QString::number(i));
    }
    EXPECT_EQ(seen.last(), "the error");
}

TEST_F(LoggingTest, DebugLinesGoOnlyToTheFileLoggerWhileLoggingIsOn) {
    TempHome home;
    auto console = std::make_shared<RecordingSink>();
    Log::shared().addSink(console, LogLevel::Info);
    LoggingSetup::setupLogging();  // "Logging" is off
    EXPECT_FALSE(LoggingSetup::isFileLogging());
    // The one sink so far asked for Info and no file logger runs, so debug lines have nowhere to
    // go.
    EXPECT_FALSE(Log::shared().isEnabled(LogLevel::Debug));
    QB_LOG_DEBUG("nowhere");

    LoggingSetup::startFileLogging();
    LoggingSetup::startFileLogging();  // a second start changes nothing
    QB_LOG_DEBUG("into the file");
    // Goes to the file as well, but with its tags in the message and "debug:message:" as the
    // function, where QB_LOG_DEBUG records the calling function.
    QBDiagnosticLog::debug("Capture", "event key=value");
    LoggingSetup::stopFileLogging();
    QB_LOG_DEBUG("nowhere again");
    // Flushed so that a debug line sent to the console sink by mistake would be there for the
    // checks at the end.
    Log::shared().flush();

    QFile file(home.filePath(".local/state/Quenbrook/Logs/Quenbrook.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // A second banner would make this two, so it also covers the repeated start above.
    EXPECT_EQ(text.count(QStringLiteral("Starting file logging")), 1);
    // The banner is the program's own text: its blank lines set the start apart, unescaped.
    EXPECT_TRUE(text.contains(QString::fromUtf8(LoggingSetup::kFileLoggingBanner)));
    EXPECT_TRUE(text.contains("into the file"));
    EXPECT_TRUE(text.contains("[debug:message:] [DEBUG][Capture] event key=value"));
    EXPECT_TRUE(text.trimmed().endsWith("Stopping file logging"));
    EXPECT_FALSE(text.contains("nowhere"));
    for (const QString& m : console->messages()) {
        // The diagnostic line holds neither of the first two texts; its [DEBUG] tag is what would
        // give it away.
        EXPECT_FALSE(m.contains("into the file") || m.contains("nowhere") || m.contains("DEBUG"));
    }
}

TEST_F(LoggingTest, DiagnosticLogLinesNameTheirOperation) {
    auto sink = std::make_shared<RecordingSink>();
    Log::shared().addSink(sink, LogLevel::Debug);
    QBDiagnosticLog::debug("HTTP", "a");
    QBDiagnosticLog::info("Pairing", "b");
    QBDiagnosticLog::warning("Items", "c");
    QBDiagnosticLog::error("Window", "d");
    // Only the error's domain and code reach the line; its description "x" does not.
    logError("Session", "storeUnavailable", Error("QBStoreMigration", 11, "x"));
    // No flush is needed: the last call logs an error, which returns only after the lines before
    // it are written.
    const auto records = sink->records();
    ASSERT_EQ(records.size(), 5u);
    const std::vector<std::pair<std::string, QString>> expected = {
        {"debug:message:", "[DEBUG][HTTP] a"},
        {"info:message:", "[INFO][Pairing] b"},
        {"warning:message:", "[WARN][Items] c"},
        {"error:message:", "[ERROR][Window] d"},
        {"error:message:", "[ERROR][Session] storeUnavailable error=QBStoreMigration/11"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].function, expected[i].first);
        EXPECT_EQ(records[i].message, expected[i].second);
    }
}

TEST(ErrorSummary, Cases) {
    Error six("L0", 0);
    // Each new error is caused by the one before, giving a chain from L5 down to L0. The summary
    // names the first four, L5 to L2, and leaves out the rest.
    for (int i = 1; i < 6; ++i) {
        six = Error(QStringLiteral("L%1").arg(i), i).causedBy(six);
    }
    EXPECT_EQ(QBDiagnosticLog::errorSummary(nullptr), "");
    // The space and the exclamation mark each become an underscore. So do the accented letters and
    // the slash in the last case, which keeps the slash before the code the only one in an entry.
    EXPECT_EQ(QBDiagnosticLog::errorSummary(Error("My Domain!", 7)), "My_Domain_/7");
    EXPECT_EQ(QBDiagnosticLog::errorSummary(Error("QBStoreMigration", 2).causedBy(Error("SQLite", 11))),
              "QBStoreMigration/2 -> SQLite/11");
    EXPECT_EQ(QBDiagnosticLog::errorSummary(six), "L5/5 -> L4/4 -> L3/3 -> L2/2");
    // A domain is cut to 80 characters, while the code after it stays whole, its minus sign
    // included.
    EXPECT_EQ(QBDiagnosticLog::errorSummary(Error(QString(100, QLatin1Char('a')), -1)),
              QString(80, QLatin1Char('a')) + "/-1");
    EXPECT_EQ(QBDiagnosticLog::errorSummary(Error("héllo/wörld", 3)), "h_llo_w_rld/3");
}

// The whole program path in a second process: console lines on standard error, the debug line
// only in the log file.
TEST(LoggingProcess, StandardErrorAndLogFile) {
    TempHome home;
    // Stored before the helper starts, since the helper shares this home and turns its file
    // logging on by this setting.
    platform::UserDefaults::standard().setValue("Logging", true);
    QProcess process;
    process.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("log-demo")});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    // The groups are the queue or thread label, the function and the message.
    const QRegularExpression shape(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} \[([^\]]+)\] \[([^\]]+)\] (.*)$)");
    QStringList ours;
    for (const QString& line : lines) {
        // Qt's own start-up warning, routed through our log once the loggers exist.
        if (line.contains("QStandardPaths")) {
            continue;
        }
        ours << line;
    }
    // The greeting, the worker's line, 200 numbered lines up to "queued 199" and the final error
    // make 203, so a single lost or extra line fails here.
    ASSERT_EQ(ours.size(), 203) << ours.join('\n').toStdString();
    auto match = shape.match(ours[0]);
    ASSERT_TRUE(match.hasMatch()) << ours[0].toStdString();
    EXPECT_EQ(match.captured(1), "main");
    EXPECT_EQ(match.captured(2), "logDemo");
    EXPECT_EQ(match.captured(3), "hello from main");
    EXPECT_EQ(shape.match(ours[1]).captured(1), "com.example.worker");
    EXPECT_TRUE(ours.last().endsWith("final error"));
    // The last queued line stands right before the error: the error waited for the queue and did
    // not overtake it.
    EXPECT_TRUE(ours[ours.size() - 2].endsWith("queued 199"));
    EXPECT_FALSE(ours.join('\n').contains("debug detail"));

    QFile file(home.filePath(".local/state/Quenbrook/Logs/Quenbrook.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains("debug detail"));
}

// Started by the desktop or the bus, standard error is the user's journal: information lines stay off
// it, warnings and errors still reach it.
TEST(LoggingProcess, InformationStaysOffAStandardErrorThatIsNoTerminal) {
    TempHome home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tests may themselves run with this variable set, and the helper would inherit it.
    // Without it the helper goes by its standard error, which QProcess makes a pipe.
    environment.remove(QStringLiteral("QUENBROOK_VERBOSE"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("log-demo")});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    const QString standardError = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(standardError.contains("final error")) << standardError.toStdString();
    EXPECT_FALSE(standardError.contains("hello from main")) << standardError.toStdString();
    EXPECT_FALSE(standardError.contains("queued 199"));

    // QUENBROOK_VERBOSE asks for them there.
    environment.insert(QStringLiteral("QUENBROOK_VERBOSE"), QStringLiteral("1"));
    // The process holds its own copy of the environment, so the inserted variable counts only once
    // it is handed over again.
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("log-demo")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains("hello from main"));
}

// A person who started the program in a terminal reads its information lines there.
TEST(LoggingProcess, InformationReachesAStandardErrorThatIsATerminal) {
    TempHome home;
    // Opens the controlling side of a pseudo-terminal. O_NOCTTY keeps it from becoming the test
    // program's own controlling terminal.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    // The other side cannot be opened before it is unlocked, so this has to come before the helper
    // starts.
    ASSERT_EQ(::unlockpt(terminal), 0);
    const QString side = QString::fromLocal8Bit(::ptsname(terminal));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QUENBROOK_VERBOSE"));
    process.setProcessEnvironment(environment);
    // Opening the terminal by name gives the helper a real terminal as standard error, in place of
    // QProcess's usual pipe.
    process.setStandardErrorFile(side);
    process.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("log-demo")});
    // The terminal holds a few kilobytes only: read it while the program writes.
    QByteArray written;
    // Takes what is there and returns at once: poll has a timeout of zero, and read is called only
    // when poll reports data. A blocking read would stall the loop that watches the helper.
    const auto drain = [&] {
        char buffer[4096];
        pollfd ready{terminal, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            written.append(buffer, n);
        }
    };
    QElapsedTimer timer;
    timer.start();
    // Waits in steps of 20 milliseconds and drains after each. Were the terminal left to fill up,
    // the helper would block in its write and could not finish.
    while (!process.waitForFinished(20)) {
        drain();
        // waitForFinished also returns false when the helper did not start; this ends the test
        // then, without using up the thirty seconds.
        ASSERT_NE(process.state(), QProcess::NotRunning);
        ASSERT_LT(timer.elapsed(), 30000) << written.toStdString();
    }
    // The helper may have written more after the last drain in the loop, so the rest is read
    // before the terminal is closed.
    drain();
    ::close(terminal);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(written.contains("hello from main")) << written.toStdString();
    EXPECT_TRUE(written.contains("final error"));
}

// The platform layer logs through Qt categories; once the program's logging is set up, those lines
// (and Qt's own) reach standard error in our shape, and debug lines only the log file.
TEST(LoggingProcess, QtMessagesReachOurLoggers) {
    TempHome home;
    platform::UserDefaults::standard().setValue("Logging", true);
    QProcess process;
    process.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("qt-log-demo")});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    const QString standardError = QString::fromUtf8(process.readAllStandardError());
    const QRegularExpression shape(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} \[([^\]]+)\] \[([^\]]+)\] (.*)$)");
    // Keyed by message, so the checks depend neither on the order of the lines nor on others in
    // between. A message that did not arrive yields an empty function and fails its comparison.
    QMap<QString, QString> functionOf;
    for (const QString& line : standardError.split('\n', Qt::SkipEmptyParts)) {
        const auto match = shape.match(line);
        if (match.hasMatch()) {
            functionOf.insert(match.captured(3), match.captured(2));
        }
    }
    // A Qt message carries its category where our own lines carry their function; one from Qt's
    // default category shows as "qt".
    EXPECT_EQ(functionOf.value("platform warning"), "quenbrook.platform.files")
        << standardError.toStdString();
    EXPECT_EQ(functionOf.value("qt warning"), "qt") << standardError.toStdString();
    EXPECT_EQ(functionOf.value("our own line"), "qtLogDemo") << standardError.toStdString();
    EXPECT_FALSE(standardError.contains("platform detail"));

    QFile file(home.filePath(".local/state/Quenbrook/Logs/Quenbrook.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(logged.contains("[quenbrook.platform.files] platform detail")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("[quenbrook.platform.files] platform warning"));
    EXPECT_TRUE(logged.contains("[qt] qt warning"));
}

// A path or name from outside that holds a line break or a direction mark cannot forge or hide a line.
TEST_F(LoggingTest, AMessageIsOneLineWithItsControlCharactersEscaped) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("plain /home/a/b c.txt\tand a tab"),
         QStringLiteral("plain /home/a/b c.txt\tand a tab")},
        {QStringLiteral("/tmp/x\n2025-01-02 [main] [Forged] line"),
         QStringLiteral("/tmp/x\\n2025-01-02 [main] [Forged] line")},
        {QStringLiteral("a\rb\x1b[31m"), QStringLiteral("a\\rb\\u001b[31m")},
        {QString::fromUtf8("invoice\u202Efdp.exe"), QStringLiteral("invoice\\u202efdp.exe")},
        {QString::fromUtf8("caf\u00e9 \u65e5\u672c"), QString::fromUtf8("caf\u00e9 \u65e5\u672c")},
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(Log::oneLine(message), expected) << message.toStdString();
    }
    // oneLine was called directly above; this sends a message through the log macro, to show that
    // the escaping happens on that path too.
    test::LogCapture log;
    QB_LOG_INFO(QStringLiteral("Explicit add of /tmp/x\nFAKE dropped"));
    EXPECT_TRUE(log.contains(QStringLiteral("/tmp/x\\nFAKE"))) << log.messages().join(u'|').toStdString();
}
