// The running program on the test's session bus (dbus label): a later launch hands a
// quenbrook-add-recent URL over, and scripts read the result through the scripting interface.
#include "TestPaths.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/Paths.h"

#include "CaseNames.h"
#include "ProgramProcess.h"
#include "StoredItems.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>

namespace {

using quenbrook::test::TempHome;

using quenbrook::test::callScripting;
using quenbrook::test::FinishedProcess;
using quenbrook::test::ProgramProcess;
using quenbrook::test::runToEnd;
using quenbrook::test::SessionBus;

TEST(ScriptingLaunch, AnAddRecentURLFromALaterLaunchShowsUpInTheJSONExport) {
    TempHome home;
    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();

    const QString path = home.filePath(QStringLiteral("a b.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    const QString url = QStringLiteral("quenbrook-add-recent://") +
                        QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
                        QStringLiteral("?source=My%20Ed");
    const FinishedProcess second = runToEnd(QStringLiteral(QB_QUENBROOK_EXECUTABLE), {url});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();

    const FinishedProcess exported = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("5")},
        [](const auto& answer) { return answer.out.contains(QStringLiteral("My Ed")); });
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_TRUE(exported.out.contains(QStringLiteral("\"sourceApplicationName\" : \"My Ed\"")))
        << exported.out.toStdString();
    EXPECT_TRUE(exported.out.contains(QStringLiteral("\"filename\" : \"a b.txt\"")))
        << exported.out.toStdString();

    // After a refresh the item is the newest entry; the built-in filters are there too.
    EXPECT_EQ(callScripting(QStringLiteral("Refresh"), {}).exitCode, 0);
    const FinishedProcess first = callScripting(QStringLiteral("ElementAtIndex"), {"entries", "0"});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("'fullpath': <'%1'>").arg(path)))
        << first.out.toStdString();
    // The same entry by its unique ID.
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("'id': <'(x-quenbrook-object://[^']+)'>")).match(first.out);
    ASSERT_TRUE(id.hasMatch()) << first.out.toStdString();
    const FinishedProcess byID = callScripting(QStringLiteral("ElementByID"), {"entries", id.captured(1)});
    EXPECT_TRUE(byID.out.contains(QStringLiteral("'fullpath': <'%1'>").arg(path))) << byID.out.toStdString();
    const FinishedProcess filters = callScripting(QStringLiteral("Elements"), {"filters"});
    EXPECT_EQ(filters.exitCode, 0) << filters.err.toStdString();
    EXPECT_TRUE(filters.out.contains(QStringLiteral("'title':"))) << filters.out.toStdString();

    // A web address handed to the Services method is refused, not taken for a path.
    const FinishedProcess refused = runToEnd(
        QStringLiteral("gdbus"),
        {"call", "--session", "--dest", "com.zellmoor.Quenbrook", "--object-path", "/com/zellmoor/Quenbrook",
         "--method", "com.zellmoor.Quenbrook.Services.AddToQuenbrookService", "['https://h/etc/x']"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("com.zellmoor.Quenbrook.Error.InvalidArgument")))
        << refused.err.toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// Files named like a URL command and like an option, handed to a later start after "--" from their folder:
// each is the file, listed like any other, never the command (the list is not emptied) nor the start
// marker (not dropped).
TEST(ScriptingLaunch, FilesNamedLikeACommandOrAnOptionAreHandedOverAsFiles) {
    TempHome home;
    home.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
    const QString folder = home.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // There before the start, so only the hand-over can list them.
    for (const QString& name : {QStringLiteral("quenbrook-empty-list:"), QStringLiteral("--login-launch")}) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    const QString kept = home.filePath(QStringLiteral("kept.txt"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    // A row that an emptied list would lose.
    const FinishedProcess added =
        callScripting(QStringLiteral("AddRecent"),
                      {QStringLiteral("['%1']").arg(QUrl::fromLocalFile(kept).toString(QUrl::FullyEncoded)),
                       QStringLiteral("{'source': <'Kept'>}")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const auto listed = [](const QString& name) {
        return [name](const FinishedProcess& answer) {
            return answer.out.contains(QStringLiteral("\"filename\" : \"%1\"").arg(name));
        };
    };
    ASSERT_TRUE(listed(QStringLiteral("kept.txt"))(quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("0")}, listed(QStringLiteral("kept.txt")))));

    QProcess later;
    later.setProcessEnvironment(quenbrook::test::programEnvironment(SessionBus::keep));
    later.setWorkingDirectory(folder);
    later.start(
        QStringLiteral(QB_QUENBROOK_EXECUTABLE),
        {QStringLiteral("--"), QStringLiteral("quenbrook-empty-list:"), QStringLiteral("--login-launch")});
    const FinishedProcess handed = quenbrook::test::waitToEnd(later);
    EXPECT_EQ(handed.exitCode, 0) << handed.err.toStdString();

    const FinishedProcess exported = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("0")}, [&](const auto& answer) {
            return listed(QStringLiteral("quenbrook-empty-list:"))(answer) &&
                   listed(QStringLiteral("--login-launch"))(answer);
        });
    EXPECT_TRUE(listed(QStringLiteral("quenbrook-empty-list:"))(exported))
        << exported.out.toStdString() << program.output().toStdString();
    EXPECT_TRUE(listed(QStringLiteral("--login-launch"))(exported)) << exported.out.toStdString();
    EXPECT_TRUE(listed(QStringLiteral("kept.txt"))(exported)) << exported.out.toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// Files whose names start with ':' (which Qt's folder class takes for its resources), handed to later
// starts from their folder with and without "--", and by later starts whose chosen display platform
// cannot start (handing over needs no display): each later start ends with 0 and each file is listed.
TEST(ScriptingLaunch, FilesNamedWithALeadingColonAreHandedOverEvenWhereNoDisplayCanStart) {
    struct Start {
        const char* name;
        QStringList arguments;
        std::vector<std::pair<QString, QString>> environment;
        QString file;
    };
    const std::vector<Start> starts = {
        {"AfterDashes",
         {QStringLiteral("--"), QStringLiteral(":notes.txt")},
         {},
         QStringLiteral(":notes.txt")},
        {"ColonAlone", {QStringLiteral(":")}, {}, QStringLiteral(":")},
        {"PlatformChosenByTheEnvironment",
         {QStringLiteral(":wayland.txt")},
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")},
          {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("quenbrook-test-gone")}},
         QStringLiteral(":wayland.txt")},
        {"PlatformChosenByTheOption",
         {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--"),
          QStringLiteral(":xcb.txt")},
         {},
         QStringLiteral(":xcb.txt")},
    };
    TempHome home;
    home.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
    const QString folder = home.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Start& start : starts) {
        QFile file(folder + QLatin1Char('/') + start.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << start.name;
        file.write("text");
    }
    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();

    const auto listed = [](const QString& name) {
        return [name](const FinishedProcess& answer) {
            return answer.out.contains(QStringLiteral("\"filename\" : \"%1\"").arg(name));
        };
    };
    for (const Start& start : starts) {
        QProcess later;
        QProcessEnvironment environment = quenbrook::test::programEnvironment(SessionBus::keep);
        for (const auto& [name, value] : start.environment) {
            environment.insert(name, value);
        }
        later.setProcessEnvironment(environment);
        later.setWorkingDirectory(folder);
        later.start(QStringLiteral(QB_QUENBROOK_EXECUTABLE), start.arguments);
        const FinishedProcess handed = quenbrook::test::waitToEnd(later);
        EXPECT_EQ(handed.exitCode, 0) << start.name << handed.err.toStdString();
        const FinishedProcess exported = quenbrook::test::pollScripting(
            QStringLiteral("JSONEntries"), {QStringLiteral("0")}, listed(start.file));
        EXPECT_TRUE(listed(start.file)(exported))
            << start.name << exported.out.toStdString() << program.output().toStdString();
    }
    EXPECT_FALSE(program.output().contains(QStringLiteral("names no local file")))
        << program.output().toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// An add that the program answered is in the file even when the quit comes at once, before the
// batching delay; entries it refused are named in the error answer, and the others are still added.
// A later add of the same file that fails the tracking rules leaves the row alone.
TEST(ScriptingLaunch, AnAnsweredAddSurvivesAnImmediateQuitAndRefusalsAreNamed) {
    TempHome home;
    // The watched folders are the user folders; ~/Notes is none of them.
    home.writeUserDirs({{QStringLiteral("DESKTOP"), QStringLiteral("$HOME/Desktop")},
                        {QStringLiteral("DOCUMENTS"), QStringLiteral("$HOME/Documents")},
                        {QStringLiteral("DOWNLOAD"), QStringLiteral("$HOME/Downloads")},
                        {QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")},
                        {QStringLiteral("VIDEOS"), QStringLiteral("$HOME/Videos")},
                        {QStringLiteral("MUSIC"), QStringLiteral("$HOME/Music")}});
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Notes")));
    const QString path = home.filePath(QStringLiteral("Notes/kept.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();

    const FinishedProcess added = callScripting(
        QStringLiteral("AddRecent"),
        {QStringLiteral("['%1', 'not a url']").arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)),
         QStringLiteral("{'source': <'Term'>}")});
    EXPECT_NE(added.exitCode, 0);
    EXPECT_TRUE(added.err.contains(QStringLiteral("com.zellmoor.Quenbrook.Error.InvalidArgument")))
        << added.err.toStdString();
    EXPECT_TRUE(added.err.contains(QStringLiteral("Refused 1 of 2 entries"))) << added.err.toStdString();
    EXPECT_TRUE(added.err.contains(QStringLiteral("not a url"))) << added.err.toStdString();

    // The same file handed over again without a source (it lies outside the watched folders) keeps
    // its row: an explicit add never deletes.
    const FinishedProcess again =
        runToEnd(QStringLiteral("gdbus"), {"call", "--session", "--dest", "com.zellmoor.Quenbrook",
                                           "--object-path", "/com/zellmoor/Quenbrook", "--method",
                                           "com.zellmoor.Quenbrook.Services.AddToQuenbrookService",
                                           QStringLiteral("['%1']").arg(path)});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();

    program.signal(SIGTERM);
    ASSERT_EQ(program.finish(), 0) << program.output().toStdString();

    quenbrook::ZMDataModel::Configuration configuration;
    configuration.dataDirectory = quenbrook::platform::Paths::dataDirectory();
    configuration.inMemory = false;
    quenbrook::ZMDataModel model(configuration);
    ASSERT_TRUE(model.uiContext());
    const auto items = model.uiContext()->fetchAs<quenbrook::FileItem>(
        quenbrook::platform::FetchRequest(quenbrook::FileItem::entityName()));
    bool found = false;
    for (quenbrook::FileItem* item : items) {
        if (item->fullpath() == path) {
            found = true;
            EXPECT_EQ(item->sourceApplicationName(), QStringLiteral("Term"));
        }
    }
    EXPECT_TRUE(found) << program.output().toStdString();
}

// A favorite file moved out of the watched folders while the program runs (Pictures is watched,
// Documents is not) keeps its row: the move reads as a removal from the watched folder, and a removal
// never deletes a favorite.
TEST(ScriptingLaunch, AFavoriteMovedOutOfTheWatchedFoldersKeepsItsRow) {
    TempHome home;
    // The first run watches Pictures as it finds it.
    const QString pictures = home.filePath(QStringLiteral("Pictures"));
    const QString documents = home.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(QDir().mkpath(documents));
    {
        const QString config = quenbrook::platform::Paths::configHome();
        ASSERT_TRUE(QDir().mkpath(config));
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    }
    ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(QStringLiteral(QB_QUENBROOK_EXECUTABLE)));
    const QString before = pictures + QStringLiteral("/kept favorite.png");
    const QString after = documents + QStringLiteral("/kept favorite.png");
    // Renamed inside Pictures after the move: once the list follows that rename, the file monitor has
    // handed on the move before it.
    const QString sentinel = pictures + QStringLiteral("/sentinel.png");
    const QString sentinelRenamed = pictures + QStringLiteral("/sentinel renamed.png");
    for (const QString& path : {before, sentinel}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("picture");
    }
    ASSERT_NO_FATAL_FAILURE(quenbrook::test::storeItems({{before, true}, {sentinel, false}}));

    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    const auto exports = [](const QString& name) {
        return [name](const FinishedProcess& answer) {
            return quenbrook::test::answerString(answer).contains(name);
        };
    };
    const FinishedProcess atStart = callScripting(QStringLiteral("JSONEntries"), {QStringLiteral("50")});
    ASSERT_TRUE(exports(QStringLiteral("kept favorite.png"))(atStart))
        << quenbrook::test::answerString(atStart).toStdString() << program.output().toStdString();

    ASSERT_EQ(::rename(QFile::encodeName(before).constData(), QFile::encodeName(after).constData()), 0);
    ASSERT_EQ(
        ::rename(QFile::encodeName(sentinel).constData(), QFile::encodeName(sentinelRenamed).constData()), 0);
    const FinishedProcess exported =
        quenbrook::test::pollScripting(QStringLiteral("JSONEntries"), {QStringLiteral("50")},
                                       exports(QStringLiteral("sentinel renamed.png")));
    ASSERT_TRUE(exports(QStringLiteral("sentinel renamed.png"))(exported))
        << quenbrook::test::answerString(exported).toStdString() << program.output().toStdString();
    EXPECT_TRUE(exports(QStringLiteral("kept favorite.png"))(exported))
        << quenbrook::test::answerString(exported).toStdString() << program.output().toStdString();

    program.signal(SIGTERM);
    ASSERT_EQ(program.finish(), 0) << program.output().toStdString();
}

// A run killed in the middle of a copy onto a favorite folder left its hidden half copy there: the next
// start takes it away and says so, and leaves the folder's own files alone.
TEST(ScriptingLaunch, TheNextStartRemovesAHalfCopyAKilledRunLeftInAFavoriteFolder) {
    TempHome home;
    ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(QStringLiteral(QB_QUENBROOK_EXECUTABLE)));
    const QString inbox = home.filePath(QStringLiteral("Inbox"));
    ASSERT_TRUE(QDir().mkpath(inbox));
    const QString half = inbox + QStringLiteral("/.movie.mkv.quenbrook-00c0ffee00c0ffee");
    for (const QString& path : {half, inbox + QStringLiteral("/movie.mkv")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("frames");
    }
    ASSERT_NO_FATAL_FAILURE(quenbrook::test::storeItems({{inbox, true}}));

    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    EXPECT_TRUE(program.waitForOutput(
        QStringLiteral("[Transfer] removed an unfinished copy an earlier run left: ") + half))
        << program.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(half));
    EXPECT_TRUE(QFileInfo::exists(inbox + QStringLiteral("/movie.mkv")));
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// ---- the command line ----

struct OptionCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* out;  // in standard output
    const char* err;  // in standard error
};

class CommandLineLaunch : public ::testing::TestWithParam<OptionCase> {};

// Options are answered without starting, forwarding or writing anything: in a fresh home no folder of
// the program appears, and a running copy gets no file named after the option.
TEST_P(CommandLineLaunch, OptionsAnswerAtOnceAndTouchNothing) {
    const OptionCase& c = GetParam();
    TempHome home;
    const auto settings = [] {
        QFile file(quenbrook::platform::Paths::configDirectory() + QStringLiteral("/Settings.cbor"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    quenbrook::test::closeAnalyticsEndpoint();
    const QByteArray before = settings();
    const FinishedProcess alone = runToEnd(QStringLiteral(QB_QUENBROOK_EXECUTABLE), c.arguments);
    EXPECT_EQ(alone.exitCode, c.exitCode) << alone.err.toStdString();
    EXPECT_TRUE(alone.out.contains(QLatin1String(c.out))) << alone.out.toStdString();
    EXPECT_TRUE(alone.err.contains(QLatin1String(c.err))) << alone.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(quenbrook::platform::Paths::dataDirectory()));
    EXPECT_EQ(settings(), before);

    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    const FinishedProcess beside = runToEnd(QStringLiteral(QB_QUENBROOK_EXECUTABLE), c.arguments);
    EXPECT_EQ(beside.exitCode, c.exitCode) << beside.err.toStdString();
    EXPECT_TRUE(beside.out.contains(QLatin1String(c.out))) << beside.out.toStdString();
    const FinishedProcess exported = callScripting(QStringLiteral("JSONEntries"), {QStringLiteral("0")});
    EXPECT_FALSE(exported.out.contains(QStringLiteral("--"))) << exported.out.toStdString();
    EXPECT_FALSE(program.output().contains(QStringLiteral("opened URL"))) << program.output().toStdString();
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineLaunch,
    ::testing::Values(OptionCase{"help", {"--help"}, 0, "Usage: quenbrook [OPTION]... [FILE|URL]...", ""},
                      OptionCase{"short help before a file", {"-h", "notes.txt"}, 0, "--version", ""},
                      OptionCase{"version", {"--version"}, 0, "Quenbrook ", ""},
                      OptionCase{"unknown", {"--frobnicate"}, 2, "", "unknown option '--frobnicate'"}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.name);
        return name.replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

}  // namespace
