// The host executable end to end, with GIO reading only the fixture's desktop entries.
#include "NativeMessageFrame.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

class HostFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* sub : {"data/applications", "config", "dirs/data", "dirs/config", "home"}) {
            QDir().mkpath(dir.filePath(sub));
        }
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_DATA_DIRS", dir.filePath("dirs/data"));
        env.insert("XDG_CONFIG_DIRS", dir.filePath("dirs/config"));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    void writeFile(const QString& relative, const QByteArray& text) {
        QFile f(dir.filePath(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // A handler of quenbrook-add that records the URL it was started with.
    void installRecordingHandler() {
        writeFile("data/applications/com.zellmoor.Quenbrook.desktop",
                  "[Desktop Entry]\nType=Application\nName=Quenbrook\nExec=" QB_TEST_HELPER " record-args " +
                      dir.filePath("opened.txt").toUtf8() +
                      " %u\nMimeType=x-scheme-handler/quenbrook-add;\nNoDisplay=true\n");
        writeFile("config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/quenbrook-add=com.zellmoor.Quenbrook.desktop\n");
    }

    // Runs the host with raw bytes on its standard input; returns its standard output.
    QByteArray run(const QByteArray& input, const QStringList& arguments = {}) {
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(QB_HOST_EXECUTABLE), arguments);
        EXPECT_TRUE(host.waitForStarted(10000));
        host.write(input);
        host.closeWriteChannel();
        EXPECT_TRUE(host.waitForFinished(20000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0);
        standardError = host.readAllStandardError();
        return host.readAllStandardOutput();
    }

    QStringList openedURLs() {
        QFile f(dir.filePath("opened.txt"));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QByteArray standardError;  // of the latest run
};

QByteArray frame(const QByteArray& json) {
    return NativeMessageFrame::encode(json);
}

}  // namespace

TEST_F(HostFixture, AvailabilityFollowsTheRegisteredHandler) {
    const QByteArray ask = frame(R"({"action":"check_app_availability"})");
    EXPECT_EQ(run(ask), frame(R"({"success":true,"appFound":false,"method":"safari-workshop-check"})"));
    installRecordingHandler();
    EXPECT_EQ(run(ask), frame(R"({"success":true,"appFound":true,"method":"safari-workshop-check"})"));
}

TEST_F(HostFixture, APageReachesTheSchemeHandler) {
    installRecordingHandler();
    EXPECT_EQ(run(frame(R"({"title":"A&B=C+D","url":"https://example.com/x y"})"),
                  {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}),
              frame(R"({"success":true,"method":"safari-url-scheme"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openedURLs().isEmpty(); }, 10000));
    EXPECT_EQ(
        openedURLs(),
        QStringList{
            "quenbrook-add://url?title=A%26B%3DC+D&url=https://example.com/x%20y&browser=chrome&favicon="});

    // A favicon data URL too long for one argument: the page still arrives, without it.
    QFile::remove(dir.filePath("opened.txt"));
    const QByteArray favicon = "data:image/png;base64," + QByteArray(200 * 1024, 'A');
    EXPECT_EQ(run(frame(R"({"title":"t","url":"https://e.com/","favicon":")" + favicon + "\"}")),
              frame(R"({"success":true,"method":"safari-url-scheme"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openedURLs().isEmpty(); }, 10000));
    EXPECT_EQ(openedURLs(),
              QStringList{"quenbrook-add://url?title=t&url=https://e.com/&browser=safari&favicon="});
}

TEST_F(HostFixture, BrokenFramesGetOneErrorReply) {
    const QByteArray invalid = frame(R"({"success":false,"error":"Invalid message format"})");
    const uint32_t huge = 5 * 1024 * 1024;
    EXPECT_EQ(run(QByteArray(reinterpret_cast<const char*>(&huge), 4) + QByteArray(1000, 'x')), invalid);
    EXPECT_EQ(run(frame(R"({"action":"check_app_availability"})").left(10)), invalid);
    EXPECT_EQ(run(QByteArray()), invalid);
    EXPECT_EQ(run(frame("not json")), invalid);
}

// The host answers a routine availability check itself, without a word on standard error, and byte
// for byte as the full handler does (which the debug switch always reaches, and which then talks).
TEST_F(HostFixture, ARoutineAvailabilityCheckIsAnsweredQuietlyAsTheFullHandlerWould) {
    installRecordingHandler();
    const QByteArray ask = frame(R"({"action":"check_app_availability"})");
    const QByteArray quick = run(ask);
    EXPECT_EQ(quick, frame(R"({"success":true,"appFound":true,"method":"safari-workshop-check"})"));
    EXPECT_EQ(standardError, QByteArray());
    env.insert("QUENBROOK_EXTENSION_DEBUG", "1");
    EXPECT_EQ(run(ask), quick);
    EXPECT_TRUE(standardError.contains("Quenbrook installed: yes")) << standardError.constData();
}

// Routine messages leave standard error alone; errors are still written there.
TEST_F(HostFixture, OnlyErrorsReachStandardError) {
    installRecordingHandler();
    // The page's handler is started on the way, and says a word on its standard error before it records:
    // once the record is there, the word would be in the host's standard error file too.
    QProcess host;
    host.setProcessEnvironment(env);
    const QString errorFile = dir.filePath("host-stderr.txt");
    host.setStandardErrorFile(errorFile);
    host.start(QStringLiteral(QB_HOST_EXECUTABLE));
    ASSERT_TRUE(host.waitForStarted(10000));
    host.write(frame(R"({"title":"t","url":"https://e.com/"})"));
    host.closeWriteChannel();
    ASSERT_TRUE(host.waitForFinished(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openedURLs().isEmpty(); }, 10000));
    QFile written(errorFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray());
    run(frame("not json"));
    EXPECT_TRUE(standardError.contains("error: SafariWebExtensionHandler: Invalid message format"))
        << standardError.constData();
}

// Without the full handler beside it the host still gives exactly one reply, and says why on
// standard error.
TEST_F(HostFixture, AMissingFullHandlerGivesOneErrorReply) {
    const QString lone = dir.filePath("lone/QuenbrookSafariExtension");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("lone")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QB_HOST_EXECUTABLE), lone));
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(lone, {});
    ASSERT_TRUE(host.waitForStarted(10000));
    host.write(frame(R"({"title":"t","url":"https://e.com/"})"));
    host.closeWriteChannel();
    ASSERT_TRUE(host.waitForFinished(20000));
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(host.readAllStandardOutput(), frame(R"({"success":false,"error":"Failed to open Quenbrook"})"));
    EXPECT_TRUE(host.readAllStandardError().contains("QuenbrookSafariExtensionHandler"));
}
