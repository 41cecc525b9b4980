// The running program on the test's session bus (dbus label): a later launch hands a
// quenbrook-add-recent URL over, and scripts read the result through the scripting interface.
#include "TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using quenbrook::test::TempHome;

QProcessEnvironment headless() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZMDATAMODEL_TEST",
                             "XCTestConfigurationFilePath"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

Finished run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(headless());
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

Finished gdbusScripting(const QString& method, const QStringList& arguments) {
    return run(QStringLiteral("gdbus"), QStringList{"call", "--session", "--dest", "com.zellmoor.Quenbrook",
                                                    "--object-path", "/com/zellmoor/Quenbrook", "--method",
                                                    "com.zellmoor.Quenbrook.Scripting." + method} +
                                            arguments);
}

TEST(ScriptingLaunch, AnAddRecentURLFromALaterLaunchShowsUpInTheJSONExport) {
    TempHome home;
    QProcess program;
    program.setProcessEnvironment(headless());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QB_QUENBROOK_EXECUTABLE), {});
    QString output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(QStringLiteral("[Launch] finished")) && timer.elapsed() < 30000 &&
           program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(100);
        output += QString::fromUtf8(program.readAll());
    }
    ASSERT_TRUE(output.contains(QStringLiteral("[Launch] finished"))) << output.toStdString();

    const QString path = home.filePath(QStringLiteral("a b.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    const QString url = QStringLiteral("quenbrook-add-recent://") +
                        QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
                        QStringLiteral("?source=My%20Ed");
    const Finished second = run(QStringLiteral(QB_QUENBROOK_EXECUTABLE), {url});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();

    Finished exported;
    timer.restart();
    while (timer.elapsed() < 15000) {
        exported = gdbusScripting(QStringLiteral("JSONEntries"), {QStringLiteral("5")});
        if (exported.out.contains(QStringLiteral("My Ed"))) {
            break;
        }
        QThread::msleep(200);
    }
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_TRUE(exported.out.contains(QStringLiteral("\"sourceApplicationName\" : \"My Ed\"")))
        << exported.out.toStdString();
    EXPECT_TRUE(exported.out.contains(QStringLiteral("\"filename\" : \"a b.txt\"")))
        << exported.out.toStdString();

    // After a refresh the item is the newest entry; the built-in filters are there too.
    EXPECT_EQ(gdbusScripting(QStringLiteral("Refresh"), {}).exitCode, 0);
    const Finished first = gdbusScripting(QStringLiteral("ElementAtIndex"), {"entries", "0"});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("'fullpath': <'%1'>").arg(path)))
        << first.out.toStdString();
    // The same entry by its unique ID.
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("'id': <'(x-quenbrook-object://[^']+)'>")).match(first.out);
    ASSERT_TRUE(id.hasMatch()) << first.out.toStdString();
    const Finished byID = gdbusScripting(QStringLiteral("ElementByID"), {"entries", id.captured(1)});
    EXPECT_TRUE(byID.out.contains(QStringLiteral("'fullpath': <'%1'>").arg(path))) << byID.out.toStdString();
    const Finished filters = gdbusScripting(QStringLiteral("Elements"), {"filters"});
    EXPECT_EQ(filters.exitCode, 0) << filters.err.toStdString();
    EXPECT_TRUE(filters.out.contains(QStringLiteral("'title':"))) << filters.out.toStdString();

    // A web address handed to the Services method is refused, not taken for a path.
    const Finished refused = run(
        QStringLiteral("gdbus"),
        {"call", "--session", "--dest", "com.zellmoor.Quenbrook", "--object-path", "/com/zellmoor/Quenbrook",
         "--method", "com.zellmoor.Quenbrook.Services.AddToQuenbrookService", "['https://h/etc/x']"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("com.zellmoor.Quenbrook.Error.InvalidArgument")))
        << refused.err.toStdString();

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
