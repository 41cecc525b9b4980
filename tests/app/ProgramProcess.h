// The program itself as a separate process on the test's temporary home, without a display.
#pragma once

#include "kit/SettingKeys.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <signal.h>

namespace quenbrook::test {

enum class SessionBus { keep, drop };
// `keep`: the program runs on the test's X display (x11 label); otherwise it runs headless: without
// $DISPLAY (`drop`), with an empty one (`empty`), or with one naming a server that is not there (`stale`).
enum class Display { drop, keep, empty, stale };

// Whether this build has AddressSanitizer: GCC defines a macro for it, clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// How long a test waits for what a started program does: the limit it names, stretched for a build with
// the sanitizers, which runs the program several times slower (more on a loaded machine). Every wait for
// a started program goes through here. QUENBROOK_TEST_WAIT_FACTOR sets the factor (1 to 20); unset, it is
// 4 in a build with AddressSanitizer and 1 in any other.
inline int waitLimit(int milliseconds) {
    static const int factor = [] {
        bool set = false;
        const int value = qEnvironmentVariableIntValue("QUENBROOK_TEST_WAIT_FACTOR", &set);
        if (set) {
            return std::clamp(value, 1, 20);
        }
        return kUnderAddressSanitizer ? 4 : 1;
    }();
    return milliseconds * factor;
}

// Looks again and again at what another process does (a file it writes, its windows through xdotool,
// its answers) until the condition holds or the limit, stretched as `waitLimit` says, runs out. The other
// process cannot signal the test, so every such wait pauses here between looks and nowhere else.
inline bool pollUntil(const std::function<bool()>& condition, int timeoutMs = 15000, int stepMs = 100) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > waitLimit(timeoutMs)) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(stepMs));
    }
    return true;
}

// The test's environment minus the test markers and, when asked, the display and the session bus.
inline QProcessEnvironment programEnvironment(SessionBus bus, Display display = Display::drop) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ZMDATAMODEL_TEST", "XCTestConfigurationFilePath"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // The tests read the program's information lines, which go to standard error only when asked for
    // when that is no terminal.
    environment.insert(QStringLiteral("QUENBROOK_VERBOSE"), QStringLiteral("1"));
    if (display != Display::keep) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(QString::fromLatin1(name));
        }
    }
    if (display == Display::empty) {
        environment.insert(QStringLiteral("DISPLAY"), QString());
    } else if (display == Display::stale) {
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    }
    if (bus == SessionBus::drop) {
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    return environment;
}

// The program started by a test posts its events to a closed loopback port, never to the analytics
// service. Written into the settings of the test's home before the program reads them, and only while
// the file lacks it: the file is read afresh each time, since a running program rewrites it, and a
// write from here would put an older copy of the program's settings back.
inline void closeAnalyticsEndpoint() {
    const QString key = kAnalyticsEndpointKey.key();
    const QString endpoint = QStringLiteral("http://127.0.0.1:9/api/event");
    platform::UserDefaults current(platform::UserDefaults::standardFilePath());
    if (current.value(key) != QVariant(endpoint)) {
        current.setValue(key, endpoint);
    }
}

// A sanitizer report in what a started program wrote fails the test that started it. In a build with
// ASan and UBSan (GCC's), UBSan writes its reports to standard error whatever `log_path` says, so this is
// where they show; an ASan report lands here too when no `log_path` sends it elsewhere.
inline void expectNoSanitizerReport(const QString& output) {
    for (const QLatin1String marker :
         {QLatin1String(": runtime error: "), QLatin1String("ERROR: AddressSanitizer")}) {
        const qsizetype at = output.indexOf(marker);
        EXPECT_EQ(at, -1) << output.mid(std::max<qsizetype>(0, at - 300), 6000).toStdString();
    }
}

struct FinishedProcess {
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits for a started program to end (30 s at most; killed after that) and takes its exit and output.
inline FinishedProcess waitToEnd(QProcess& process) {
    if (!process.waitForFinished(waitLimit(30000))) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    FinishedProcess finished{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                             QString::fromUtf8(process.readAllStandardOutput()),
                             QString::fromUtf8(process.readAllStandardError())};
    expectNoSanitizerReport(finished.err);
    return finished;
}

// Runs a program to its end (30 s at most) in the program environment.
inline FinishedProcess runToEnd(const QString& program, const QStringList& arguments,
                                SessionBus bus = SessionBus::keep, const QByteArray& input = {},
                                Display display = Display::drop) {
    closeAnalyticsEndpoint();
    QProcess process;
    process.setProcessEnvironment(programEnvironment(bus, display));
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
    }
    process.closeWriteChannel();
    return waitToEnd(process);
}

// A method of the running program's scripting interface, called with gdbus.
inline FinishedProcess callScripting(const QString& method, const QStringList& arguments) {
    return runToEnd(
        QStringLiteral("gdbus"),
        QStringList{"call", "--session", "--dest", "com.zellmoor.Quenbrook", "--object-path",
                    "/com/zellmoor/Quenbrook", "--method", "com.zellmoor.Quenbrook.Scripting." + method} +
            arguments);
}

// The one string of a gdbus answer such as "('text',)", with gdbus's escapes undone.
inline QString answerString(const FinishedProcess& answer) {
    QString text = answer.out.trimmed();
    const qsizetype start = text.indexOf(QLatin1Char('\''));
    const qsizetype end = text.lastIndexOf(QLatin1Char('\''));
    if (start < 0 || end <= start) {
        return {};
    }
    text = text.mid(start + 1, end - start - 1);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                   : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                              : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Calls until the answer satisfies the test or time runs out; returns the last answer.
inline FinishedProcess pollScripting(const QString& method, const QStringList& arguments,
                                     const std::function<bool(const FinishedProcess&)>& done,
                                     int timeoutMs = 15000) {
    FinishedProcess last;
    pollUntil(
        [&] {
            last = callScripting(method, arguments);
            return done(last);
        },
        timeoutMs, 200);
    return last;
}

// The port of the running program's local server, which it keeps in the settings file it writes; 0 when
// none is there in time.
inline int localAPIPort(int timeoutMs = 15000) {
    int port = 0;
    pollUntil(
        [&] {
            platform::UserDefaults written(platform::Paths::configDirectory() +
                                           QStringLiteral("/Settings.cbor"));
            port = written.value(kLocalAPILastPortKey.key()).toInt();
            return port != 0;
        },
        timeoutMs);
    return port;
}

// One running program with merged output, killed when the test leaves it running.
class ProgramProcess {
  public:
    explicit ProgramProcess(const QString& executable, SessionBus bus, const QStringList& arguments = {},
                            Display display = Display::drop) {
        closeAnalyticsEndpoint();
        process_.setProcessEnvironment(programEnvironment(bus, display));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(executable, arguments);
    }
    ~ProgramProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        expectNoSanitizerReport(output());
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Reads the output until it holds the text, or the program ends, or time runs out.
    bool waitForOutput(const QString& text, int timeoutMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (!output_.contains(text)) {
            if (timer.elapsed() > waitLimit(timeoutMs) || process_.state() == QProcess::NotRunning) {
                output_ += QString::fromUtf8(process_.readAll());
                return output_.contains(text);
            }
            process_.waitForReadyRead(100);
            output_ += QString::fromUtf8(process_.readAll());
        }
        return true;
    }
    // Reads the output until the text appears `count` times, or the program ends, or time runs out.
    bool waitForOutputCount(const QString& text, qsizetype count, int timeoutMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (output_.count(text) < count && timer.elapsed() < waitLimit(timeoutMs) &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            output_ += QString::fromUtf8(process_.readAll());
        }
        output_ += QString::fromUtf8(process_.readAll());
        return output_.count(text) >= count;
    }
    // Whether the program still runs half a second from now.
    bool isRunning() { return process_.state() != QProcess::NotRunning && !process_.waitForFinished(500); }
    void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    // The exit status, or -1 when the program did not end normally in time.
    // How it ended otherwise is added to the output, which the failing expectation shows.
    int finish(int timeoutMs = 30000) {
        if (!process_.waitForFinished(waitLimit(timeoutMs))) {
            output_ += QString::fromUtf8(process_.readAll());
            output_ +=
                QStringLiteral("\n[test] the program still runs after %1 ms\n").arg(waitLimit(timeoutMs));
            return -1;
        }
        if (process_.exitStatus() != QProcess::NormalExit) {
            output_ += QString::fromUtf8(process_.readAll());
            output_ += QStringLiteral("\n[test] the program crashed (signal %1)\n").arg(process_.exitCode());
            return -1;
        }
        output_ += QString::fromUtf8(process_.readAll());
        return process_.exitCode();
    }
    const QString& output() {
        output_ += QString::fromUtf8(process_.readAll());
        return output_;
    }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
    QString output_;
};

// Runs the program once without a display, which finishes its first run with the default folders at
// once; the store it leaves behind sends later starts on a display straight to the main window instead
// of the onboarding sheet.
inline bool finishFirstRunWithoutDisplay(const QString& executable) {
    ProgramProcess program(executable, SessionBus::keep);
    const bool completed = program.waitForOutput(QStringLiteral("[Onboarding] completed"));
    program.signal(SIGTERM);
    return program.finish() == 0 && completed;
}

}  // namespace quenbrook::test
