// The quit path of the program as a separate process: a signal runs the save at quit.
#include "TestPaths.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include "CaseNames.h"
#include "TempHome.h"
#include "kit/SettingKeys.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>

using namespace quenbrook;
using quenbrook::test::TempHome;

namespace {

// SetUp stores this URL and sets no flag on it; the test looks for the flag once the helper has
// quit.
constexpr const char* kFlaggedURL = "https://example.com/flag-me";
// Nothing in this process stores this URL, so an item found under it was written by the helper.
constexpr const char* kChildURL = "https://example.com/child";

// Opens the store on disk, not in memory, so a second call reads what was written to the file and
// not objects left over from SetUp.
std::unique_ptr<ZMDataModel> openStore() {
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = platform::Paths::dataDirectory();
    configuration.inMemory = false;
    return std::make_unique<ZMDataModel>(configuration);
}

// Gives the first row of SQLite's own check, which is "ok" for a sound file. A failed open,
// prepare or step leaves the answer null, which compares unequal to "ok". Read-only mode makes a
// missing file an error instead of creating an empty database.
QString integrityCheck(const QString& path) {
    sqlite3* db = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    // A failed open can still hand back a handle that must be closed, so this stands outside the
    // branch.
    sqlite3_close(db);
    return answer;
}

struct ShutdownCase {
    const char* name;
    int signal;
    bool childSaveRunning;
};

// Puts one saved item on disk before each case. The model is local to SetUp and gone when it
// returns, so the helper is started after this process has let go of the store.
class Shutdown : public ::testing::TestWithParam<ShutdownCase> {
  protected:
    void SetUp() override {
        // The endpoint is on the loopback address, so an event sent to it stays on this machine.
        platform::UserDefaults::standard().setValue(kAnalyticsEndpointKey.key(),
                                                    QStringLiteral("http://127.0.0.1:9/api/event"));
        auto model = openStore();
        ASSERT_TRUE(model->uiContext());
        FileItem::fileItemWithURLString(QString::fromLatin1(kFlaggedURL), QStringLiteral("Flag me"),
                                        model->uiContext().get());
        // The save reports through a callback, so the wait keeps the event loop running, for 10
        // seconds at most, until the flag turns true.
        bool saved = false;
        model->saveContextToPersistentStore(model->uiContext(), [&saved] { saved = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
    }
    // As a member it is constructed before SetUp and destroyed after the test body, so it spans
    // both openings of the store and the helper's run.
    TempHome home;
};

TEST_P(Shutdown, AChangeHeldOnlyInTheUIContextReachesTheStore) {
    const ShutdownCase& c = GetParam();
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper must not pick up the display or session bus of the desktop the tests happen to
    // run on.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ZMDATAMODEL_TEST"}) {
        environment.remove(QString::fromLatin1(name));
    }
    helper.setProcessEnvironment(environment);
    helper.start(
        QStringLiteral(QB_TEST_HELPER),
        {QStringLiteral("app-quit"), QString::fromLatin1(c.childSaveRunning ? "child-save" : "plain")});
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Output can arrive in pieces, so it is gathered and searched as a whole. The loop also ends
    // after 30 seconds or when the helper has exited.
    while (!out.contains("ready") && timer.elapsed() < 30000 && helper.state() != QProcess::NotRunning) {
        helper.waitForReadyRead(100);
        out += helper.readAllStandardOutput();
    }
    // Without "ready" the test stops before the kill: a process that is not running has the id 0,
    // and kill would take that as the test's own process group.
    ASSERT_TRUE(out.contains("ready")) << helper.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(helper.processId()), c.signal);
    ASSERT_TRUE(helper.waitForFinished(30000));
    const QByteArray errors = helper.readAllStandardError();
    // A process killed by the signal's default action would count as a crash, so a normal exit
    // with 0 shows that the signal led to an orderly quit.
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(helper.exitCode(), 0) << errors.toStdString();

    const QString storeFile = platform::Paths::dataDirectory() + QStringLiteral("/Quenbrook-v4.db");
    EXPECT_EQ(integrityCheck(storeFile), QStringLiteral("ok"));
    auto model = openStore();
    ASSERT_TRUE(model->uiContext());
    const auto items = model->uiContext()->fetchAs<FileItem>(platform::FetchRequest(FileItem::entityName()));
    bool flagged = false;
    bool child = false;
    for (FileItem* item : items) {
        const QString url = item->sourceURL();
        // The item has existed since SetUp, so finding its URL proves nothing; only the flag shows
        // that the change was saved.
        flagged |= url == QLatin1String(kFlaggedURL) && item->flaggedValue();
        child |= url == QLatin1String(kChildURL);
    }
    EXPECT_TRUE(flagged) << errors.toStdString();
    // The background save that was running when the signal came was let finish.
    EXPECT_EQ(child, c.childSaveRunning) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(App, Shutdown,
                         ::testing::Values(ShutdownCase{"Terminate", SIGTERM, false},
                                           ShutdownCase{"Interrupt", SIGINT, false},
                                           ShutdownCase{"EndOfSession", SIGHUP, false},
                                           ShutdownCase{"TerminateDuringChildSave", SIGTERM, true},
                                           ShutdownCase{"EndOfSessionDuringChildSave", SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
