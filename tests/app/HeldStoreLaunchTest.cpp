// The running program while its store is still being read (the read is held through the program's
// test-only FIFO seam): what arrives over the session bus then waits for the end of the launch and is
// answered as it would be after it (dbus label).
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/Paths.h"

#include "ProgramProcess.h"
#include "StoredItems.h"
#include "TempHome.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using quenbrook::test::answerString;
using quenbrook::test::callScripting;
using quenbrook::test::FinishedProcess;
using quenbrook::test::ProgramProcess;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;
using quenbrook::test::waitToEnd;

constexpr const char* kHoldVariable = "QUENBROOK_TEST_HOLD_STORE_OPENING";
const QString kHeldLine = QStringLiteral("[Launch] store opening held");
const QString kCallHeldLine = QStringLiteral("[Scripting] call held until the launch has finished");

// Documents is the one watched folder.
QString watchedFolder(const TempHome& home) {
    home.writeUserDirs({{QStringLiteral("DOCUMENTS"), QStringLiteral("$HOME/Documents")}});
    QDir().mkpath(home.filePath(QStringLiteral("Documents")));
    return home.filePath(QStringLiteral("Documents"));
}

// A store with one stored file, a favorite (so the start-up clean-up keeps it), set up before the
// program starts.
void storeOneFile(const QString& path) {
    ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(QStringLiteral(QB_QUENBROOK_EXECUTABLE)));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    ASSERT_NO_FATAL_FAILURE(quenbrook::test::storeItems({{path, true}}));
}

// The program started with its store opening held on a FIFO until release().
class HeldProgram {
  public:
    explicit HeldProgram(const QString& fifo) : fifo_(fifo) {
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        qputenv(kHoldVariable, QFile::encodeName(fifo));
        program_ =
            std::make_unique<ProgramProcess>(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
        qunsetenv(kHoldVariable);
    }
    ~HeldProgram() { release(); }
    ProgramProcess& program() { return *program_; }
    // Lets the store opening go on (the program waits in opening the FIFO for reading).
    void release() {
        if (released_) {
            return;
        }
        released_ = true;
        const int descriptor = ::open(QFile::encodeName(fifo_).constData(), O_WRONLY | O_NONBLOCK);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }

  private:
    QString fifo_;
    std::unique_ptr<ProgramProcess> program_;
    bool released_ = false;
};

// A scripting call started now and answered whenever the program answers it.
std::unique_ptr<QProcess> startCall(const QString& method, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(quenbrook::test::programEnvironment(SessionBus::keep));
    process->start(
        QStringLiteral("gdbus"),
        QStringList{"call", "--session", "--dest", "com.zellmoor.Quenbrook", "--object-path",
                    "/com/zellmoor/Quenbrook", "--method", "com.zellmoor.Quenbrook.Scripting." + method} +
            arguments);
    return process;
}

struct HeldCall {
    const char* name;
    const char* method;
    QStringList arguments;
};

TEST(HeldStoreLaunch, CallsArrivingWhileTheStoreIsReadGetTheAnswersTheyGetAfterLaunch) {
    TempHome home;
    const QString stored = watchedFolder(home) + QStringLiteral("/stored file.txt");
    ASSERT_NO_FATAL_FAILURE(storeOneFile(stored));

    HeldProgram held(home.filePath(QStringLiteral("hold-store")));
    ProgramProcess& program = held.program();
    ASSERT_TRUE(program.waitForOutput(kHeldLine)) << program.output().toStdString();

    const std::vector<HeldCall> calls{
        {"entries", "JSONEntries", {QStringLiteral("0")}},
        {"filter count", "Count", {QStringLiteral("filters")}},
        {"filters", "Elements", {QStringLiteral("filters")}},
        {"refusal", "Count", {QStringLiteral("nothing")}},
    };
    std::vector<std::unique_ptr<QProcess>> running;
    for (const HeldCall& call : calls) {
        running.push_back(startCall(QString::fromLatin1(call.method), call.arguments));
    }
    // Every call reached the program before its store was read.
    ASSERT_TRUE(program.waitForOutputCount(kCallHeldLine, static_cast<qsizetype>(calls.size())))
        << program.output().toStdString();
    EXPECT_FALSE(program.output().contains(QStringLiteral("[Launch] finished")));

    held.release();
    std::vector<FinishedProcess> duringLaunch;
    for (const auto& process : running) {
        duringLaunch.push_back(waitToEnd(*process));
    }
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();

    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].name);
        const FinishedProcess after = callScripting(QString::fromLatin1(calls[i].method), calls[i].arguments);
        EXPECT_EQ(duringLaunch[i].exitCode, after.exitCode) << duringLaunch[i].err.toStdString();
        EXPECT_EQ(duringLaunch[i].out, after.out) << program.output().toStdString();
        EXPECT_EQ(duringLaunch[i].err, after.err);
    }
    // The answers are the real ones: the stored file, and the refusal's error.
    EXPECT_TRUE(answerString(duringLaunch[0]).contains(QStringLiteral("stored file.txt")))
        << duringLaunch[0].out.toStdString();
    EXPECT_NE(duringLaunch[3].exitCode, 0);
    EXPECT_TRUE(duringLaunch[3].err.contains(QStringLiteral("com.zellmoor.Quenbrook.Error.InvalidArgument")))
        << duringLaunch[3].err.toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// A later launch handing a file over and a quit, both while the store is still being read: the launch
// finishes first, then the file is added and the quit saves it.
TEST(HeldStoreLaunch, AFileHandedOverAndAQuitWhileTheStoreIsReadAreCarriedOutAfterTheLaunch) {
    TempHome home;
    const QString stored = watchedFolder(home) + QStringLiteral("/stored file.txt");
    ASSERT_NO_FATAL_FAILURE(storeOneFile(stored));
    const QString handed = watchedFolder(home) + QStringLiteral("/handed over.txt");
    {
        QFile file(handed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }

    HeldProgram held(home.filePath(QStringLiteral("hold-store")));
    ProgramProcess& program = held.program();
    ASSERT_TRUE(program.waitForOutput(kHeldLine)) << program.output().toStdString();
    const QString url = QStringLiteral("quenbrook-add-recent://") +
                        QString::fromLatin1(QUrl::toPercentEncoding(handed, "/")) +
                        QStringLiteral("?source=Handed");
    const FinishedProcess second = quenbrook::test::runToEnd(QStringLiteral(QB_QUENBROOK_EXECUTABLE), {url});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("wait for the end of the launch")))
        << program.output().toStdString();
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("the quit waits for the end of the launch")))
        << program.output().toStdString();

    held.release();
    ASSERT_EQ(program.finish(), 0) << program.output().toStdString();
    const QString output = program.output();
    EXPECT_TRUE(output.contains(QStringLiteral("[Launch] finished"))) << output.toStdString();

    quenbrook::ZMDataModel::Configuration configuration;
    configuration.dataDirectory = quenbrook::platform::Paths::dataDirectory();
    configuration.inMemory = false;
    quenbrook::ZMDataModel model(configuration);
    ASSERT_TRUE(model.uiContext());
    bool found = false;
    for (quenbrook::FileItem* item : model.uiContext()->fetchAs<quenbrook::FileItem>(
             quenbrook::platform::FetchRequest(quenbrook::FileItem::entityName()))) {
        found |= item->fullpath() == handed;
    }
    EXPECT_TRUE(found) << output.toStdString();
}

}  // namespace
