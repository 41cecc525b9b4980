// Pages handed to the running program (dbus label): through a later launch, which forwards
// quenbrook-add URLs over the session bus, and through the native-messaging host, which opens them
// with the desktop's handler of the scheme. The stored pages are read back through the scripting
// interface; what was refused is read from the program's own log.
#include "ProgramProcess.h"
#include "TestPaths.h"
#include "kit/SettingKeys.h"

#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalHTTPServer.h"
#include "capture/URLFilteringCache.h"
#include "kit/SharedConstants.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "safari-extension/NativeMessageFrame.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <signal.h>

using namespace quenbrook;
using quenbrook::test::answerString;
using quenbrook::test::ProgramProcess;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

namespace {

const QString kProgram = QStringLiteral(QB_QUENBROOK_EXECUTABLE);
const QString kReady = QStringLiteral("[Launch] finished");

QString pageURL(const QString& encodedAddress, const QString& rest = {}) {
    return QStringLiteral("quenbrook-add://url?url=") + encodedAddress + rest;
}

// Everything the program wrote to its log files so far (debug lines included while "Logging" is on).
QString logFiles() {
    QString text;
    const QDir folder(platform::Paths::logsDirectory());
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            text += QString::fromUtf8(file.readAll());
        }
    }
    return text;
}

bool waitForLog(const QString& text, int timeoutMs = 15000) {
    return quenbrook::test::pollUntil([&] { return logFiles().contains(text); }, timeoutMs);
}

bool exportHolds(const QString& text) {
    return answerString(quenbrook::test::callScripting(QStringLiteral("JSONEntries"), {QStringLiteral("50")}))
        .contains(text);
}

// Adds a tracking-rule row to the store while the program is not running.
void insertRule(qint32 type, const QString& value) {
    ZMDataModel model(ZMDataModel::Configuration{});
    ASSERT_TRUE(model.masterContext()) << "the store did not open";
    model.performBlockOnParentAndWait([&](ZMDataModel* dataModel, platform::ManagedObjectContext* context) {
        dataModel->insertSettingType(type, value, context);
        platform::Error error;
        ASSERT_TRUE(context->save(&error)) << error.message.toStdString();
    });
    model.tearDownStack();
}

class CaptureLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file log keeps the debug lines of the capture pipeline.
        platform::UserDefaults::standard().setValue(QStringLiteral("Logging"), true);
    }

    TempHome home;
};

TEST_F(CaptureLaunch, PagesFromALaterLaunchAreStoredOrRefusedAsTheirAddressAsks) {
    {
        ProgramProcess program(kProgram, SessionBus::keep);
        ASSERT_TRUE(program.waitForOutput(kReady)) << program.output().toStdString();

        const auto forwarded = quenbrook::test::runToEnd(
            kProgram, {pageURL("https%3A%2F%2Fexample.org%2Fa", "&title=A%20B&browser=chrome"),
                       pageURL("ftp%3A%2F%2Ffiles.example.org%2Fx", "&title=F"),
                       pageURL("mailto%3Aa%40example.org", "&title=M"), pageURL("quenbrook-empty-list%3A")});
        EXPECT_EQ(forwarded.exitCode, 0) << forwarded.err.toStdString();

        // The title was given, so no page was fetched; the icon fetch fails offline or is refused, and
        // the page is stored all the same. Addresses without a page get an icon by their scheme.
        const auto exported = quenbrook::test::pollScripting(
            QStringLiteral("JSONEntries"), {QStringLiteral("50")}, [](const auto& answer) {
                return answerString(answer).contains(QStringLiteral("example.org\\/a")) &&
                       answerString(answer).contains(QStringLiteral("ftp:\\/\\/files.example.org\\/x")) &&
                       answerString(answer).contains(QStringLiteral("mailto:a@example.org"));
            });
        EXPECT_TRUE(answerString(exported).contains(QStringLiteral("example.org\\/a")))
            << exported.out.toStdString();
        EXPECT_TRUE(answerString(exported).contains(QStringLiteral("ftp:\\/\\/files.example.org\\/x")))
            << exported.out.toStdString();
        EXPECT_TRUE(answerString(exported).contains(QStringLiteral("mailto:a@example.org")))
            << exported.out.toStdString();
        EXPECT_TRUE(answerString(exported).contains(QStringLiteral("\"sourceApplicationName\" : \"Chrome\"")))
            << exported.out.toStdString();
        EXPECT_FALSE(answerString(exported).contains(QStringLiteral("quenbrook-empty-list")))
            << exported.out.toStdString();

        EXPECT_EQ(quenbrook::test::callScripting(QStringLiteral("Refresh"), {}).exitCode, 0);
        const auto entries = quenbrook::test::callScripting(QStringLiteral("Elements"), {"entries"});
        EXPECT_TRUE(entries.out.contains(QStringLiteral("'name': <'A B'>"))) << entries.out.toStdString();
        // Our own scheme as a page address is refused, and the list was not emptied by it.
        EXPECT_TRUE(waitForLog(QStringLiteral("rejected reason=invalid-url"))) << logFiles().toStdString();

        program.signal(SIGTERM);
        EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    }

    // A blocked source: its pages are filtered out.
    insertRule(IndexSettingsTypeBlockedURLSource, QStringLiteral("Chrome"));
    {
        ProgramProcess program(kProgram, SessionBus::keep);
        ASSERT_TRUE(program.waitForOutput(kReady)) << program.output().toStdString();
        const auto forwarded = quenbrook::test::runToEnd(
            kProgram, {pageURL("https%3A%2F%2Fexample.org%2Fblocked", "&title=B&browser=chrome"),
                       pageURL("https%3A%2F%2Fexample.org%2Ffirefox", "&title=C&browser=firefox")});
        EXPECT_EQ(forwarded.exitCode, 0) << forwarded.err.toStdString();
        EXPECT_TRUE(waitForLog(QStringLiteral("filter=reject"))) << logFiles().toStdString();
        const auto exported = quenbrook::test::pollScripting(
            QStringLiteral("JSONEntries"), {QStringLiteral("50")}, [](const auto& answer) {
                return answerString(answer).contains(QStringLiteral("example.org\\/firefox"));
            });
        EXPECT_TRUE(answerString(exported).contains(QStringLiteral("example.org\\/firefox")))
            << exported.out.toStdString();
        EXPECT_FALSE(answerString(exported).contains(QStringLiteral("example.org\\/blocked")))
            << exported.out.toStdString();
        program.signal(SIGTERM);
        EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    }

    // Page tracking off: every request is refused; the 61st within a minute hits the rate limit first.
    platform::UserDefaults::standard().setValue(QString(kURLTrackingEnabledKey.name), false);
    {
        ProgramProcess program(kProgram, SessionBus::keep);
        ASSERT_TRUE(program.waitForOutput(kReady)) << program.output().toStdString();
        QStringList pages;
        for (int n = 0; n < 61; ++n) {
            pages.append(pageURL(QStringLiteral("https%3A%2F%2Fexample.org%2Foff%1").arg(n), "&title=T"));
        }
        EXPECT_EQ(quenbrook::test::runToEnd(kProgram, pages).exitCode, 0);
        EXPECT_TRUE(waitForLog(QStringLiteral("rejected reason=tracking-disabled")))
            << logFiles().toStdString();
        EXPECT_TRUE(program.waitForOutput(QStringLiteral("Rate limit exceeded for URL scheme requests")))
            << program.output().toStdString();
        EXPECT_FALSE(exportHolds(QStringLiteral("example.org\\/off")));
        program.signal(SIGTERM);
        EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    }
}

// The desktop's handler of the scheme is this build of the program.
void installSchemeHandler() {
    const QString applications = platform::Paths::dataHome() + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile entry(applications + QStringLiteral("/com.zellmoor.Quenbrook.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Quenbrook\nExec=" + kProgram.toUtf8() +
                " %U\nMimeType=x-scheme-handler/quenbrook-add;\nNoDisplay=true\n");
    entry.close();
    QFile defaults(platform::Paths::configHome() + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write("[Default Applications]\nx-scheme-handler/quenbrook-add=com.zellmoor.Quenbrook.desktop\n");
    defaults.close();
}

TEST_F(CaptureLaunch, APageFromTheNativeMessagingHostReachesTheRunningProgram) {
    installSchemeHandler();

    ProgramProcess program(kProgram, SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(kReady)) << program.output().toStdString();

    const QByteArray request = NativeMessageFrame::encode(
        QByteArray(R"({"title":"Host page","url":"https://example.org/from-host"})"));
    const auto host =
        quenbrook::test::runToEnd(QStringLiteral(QB_HOST_EXECUTABLE), {}, SessionBus::keep, request);
    EXPECT_EQ(host.exitCode, 0) << host.err.toStdString();

    const auto exported = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("5")}, [](const auto& answer) {
            return answerString(answer).contains(QStringLiteral("example.org\\/from-host"));
        });
    EXPECT_TRUE(answerString(exported).contains(QStringLiteral("example.org\\/from-host")))
        << exported.out.toStdString() << host.out.toStdString() << host.err.toStdString()
        << program.output().toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// More pages through the host than the program takes in a minute: every page the host answered as a
// success is stored, and every page it did not store was answered as a failure.
TEST_F(CaptureLaunch, EveryPageTheHostCalledASuccessIsStored) {
    installSchemeHandler();
    ProgramProcess program(kProgram, SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(kReady)) << program.output().toStdString();

    constexpr int kPages = 80;
    QStringList succeeded;
    QStringList failed;
    for (int i = 0; i < kPages; ++i) {
        // An address without a page: nothing is fetched for it from anywhere.
        const QString page = QStringLiteral("mailto:page-%1@example.org").arg(i);
        const QByteArray request = NativeMessageFrame::encode(
            QStringLiteral(R"({"title":"Page %1","url":"%2"})").arg(i).arg(page).toUtf8());
        const auto host =
            quenbrook::test::runToEnd(QStringLiteral(QB_HOST_EXECUTABLE), {}, SessionBus::keep, request);
        ASSERT_EQ(host.exitCode, 0) << host.err.toStdString();
        if (host.out.contains(QStringLiteral(R"("success":true)"))) {
            succeeded << page;
        } else {
            EXPECT_TRUE(host.out.contains(QStringLiteral("Rate limit exceeded"))) << host.out.toStdString();
            failed << page;
        }
    }
    // The limit refused some: the test sent them faster than it lets through.
    EXPECT_GE(succeeded.size(), 60);
    EXPECT_FALSE(failed.isEmpty());

    const auto stored = [] {
        QSet<QString> urls;
        const QString json = answerString(
            quenbrook::test::callScripting(QStringLiteral("JSONEntries"), {QStringLiteral("0")}));
        static const QRegularExpression page(QStringLiteral(R"(mailto:page-\d+@example\.org)"));
        for (auto match = page.globalMatch(json); match.hasNext();) {
            urls.insert(match.next().captured());
        }
        return urls;
    };
    const auto answer = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("0")},
        [&](const auto&) { return stored().size() >= succeeded.size(); }, 30000);
    const QSet<QString> kept = stored();
    for (const QString& page : succeeded) {
        EXPECT_TRUE(kept.contains(page)) << page.toStdString() << " was answered as stored";
    }
    for (const QString& page : failed) {
        EXPECT_FALSE(kept.contains(page)) << page.toStdString() << " was answered as refused";
    }
    EXPECT_EQ(kept.size(), succeeded.size()) << answer.out.toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// A token paired earlier (only its hash is in the settings) that may add pages.
void pairToken(const QString& token) {
    TokenRecord record;
    record.tokenHash = LocalAPIAuthManager::hashToken(token);
    record.scopes = {QStringLiteral("add_url")};
    record.sourceApp = QStringLiteral("Test");
    record.clientName = QStringLiteral("Test");
    record.clientType = QString(LocalAPIAuthManager::kBrowserExtensionClientType);
    record.createdAt = QDateTime::currentDateTimeUtc();
    platform::UserDefaults::standard().setValue(kLocalAPITokenRecordsKey.key(),
                                                LocalAPIAuthManager::encodeTokenRecords({record}));
}

// The arguments of curl posting `body` to the local API with `token`, the status written last.
QStringList postArguments(int port, const QString& token, const QString& body) {
    return {"-s",
            "-w",
            "\nstatus=%{http_code}",
            "-H",
            "X-Quenbrook-Protocol-Version: 1",
            "-H",
            "X-Quenbrook-Client-Type: browser-extension",
            "-H",
            "X-Quenbrook-Client-Name: Test",
            "-H",
            "Content-Type: application/json",
            "-H",
            "Authorization: Bearer " + token,
            "-d",
            body,
            QStringLiteral("http://127.0.0.1:%1/v1/urls").arg(port)};
}

// The local API of the running program: a token paired earlier (only its hash is in the settings)
// adds a page through POST /v1/urls.
TEST_F(CaptureLaunch, APagePostedToTheLocalAPIIsStored) {
    const QString token = QStringLiteral("qbk_end-to-end-token-0123456789");
    pairToken(token);

    ProgramProcess program(kProgram, SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(kReady)) << program.output().toStdString();
    // The port the server took is kept in the settings file the program writes.
    const int port = quenbrook::test::localAPIPort();
    ASSERT_NE(port, 0) << program.output().toStdString();

    const auto posted = quenbrook::test::runToEnd(
        QStringLiteral("curl"),
        {"-s", "-H", "X-Quenbrook-Protocol-Version: 1", "-H", "X-Quenbrook-Client-Type: browser-extension",
         "-H", "X-Quenbrook-Client-Name: Test", "-H", "Content-Type: application/json", "-H",
         "Authorization: Bearer " + token, "-d",
         R"({"url":"https://example.org/posted","title":"Posted page"})",
         QStringLiteral("http://127.0.0.1:%1/v1/urls").arg(port)});
    EXPECT_EQ(posted.exitCode, 0) << posted.err.toStdString();
    EXPECT_TRUE(posted.out.contains(QStringLiteral("\"success\":true"))) << posted.out.toStdString();

    const auto exported = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("5")}, [](const auto& answer) {
            return answerString(answer).contains(QStringLiteral("example.org\\/posted"));
        });
    EXPECT_TRUE(answerString(exported).contains(QStringLiteral("example.org\\/posted")))
        << exported.out.toStdString();
    // Neither the token nor anything of it but its hash reaches the log or the settings.
    EXPECT_FALSE(logFiles().contains(token));
    EXPECT_FALSE(program.output().contains(token));

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// Many pages posted to the local API at once, as a busy browser does, and the program asked to quit as
// soon as they are answered, while the pages it looks up are still being read (a loopback listener that
// never answers stands in for a slow site; nothing leaves the machine): every page answered 202 is in
// the store the next start opens, and every page not stored was answered otherwise.
TEST_F(CaptureLaunch, EveryPageTheLocalAPIAcceptedIsStoredThoughTheQuitComesFirst) {
    const QString token = QStringLiteral("qbk_load-test-token-0123456789abcdef");
    pairToken(token);
    QTcpServer slowSite;
    ASSERT_TRUE(slowSite.listen(QHostAddress::LocalHost));

    QStringList pages;
    QStringList accepted;
    QStringList refused;
    {
        ProgramProcess program(kProgram, SessionBus::keep);
        ASSERT_TRUE(program.waitForOutput(kReady)) << program.output().toStdString();
        const int port = quenbrook::test::localAPIPort();
        ASSERT_NE(port, 0) << program.output().toStdString();

        constexpr int kPages = 15;
        std::vector<std::unique_ptr<QProcess>> posts;
        for (int i = 0; i < kPages; ++i) {
            const QString page =
                i % 3 == 2 ? QStringLiteral("mailto:load-%1@example.org").arg(i)
                           : QStringLiteral("http://127.0.0.1:%1/load-%2").arg(slowSite.serverPort()).arg(i);
            pages << page;
            // Some with a title of their own, some whose title is read from the page.
            const QString body = i % 3 == 0
                                     ? QStringLiteral(R"({"url":"%1"})").arg(page)
                                     : QStringLiteral(R"({"url":"%1","title":"Load %2"})").arg(page).arg(i);
            auto post = std::make_unique<QProcess>();
            post->start(QStringLiteral("curl"), postArguments(port, token, body));
            posts.push_back(std::move(post));
        }
        for (int i = 0; i < kPages; ++i) {
            const quenbrook::test::FinishedProcess posted = quenbrook::test::waitToEnd(*posts[size_t(i)]);
            ASSERT_EQ(posted.exitCode, 0) << posted.err.toStdString();
            (posted.out.endsWith(QStringLiteral("status=202")) ? accepted : refused) << pages[i];
        }
        ASSERT_FALSE(accepted.isEmpty()) << program.output().toStdString();
        program.signal(SIGTERM);
        EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    }

    ProgramProcess program(kProgram, SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(kReady)) << program.output().toStdString();
    const QString json =
        answerString(quenbrook::test::callScripting(QStringLiteral("JSONEntries"), {QStringLiteral("0")}));
    const auto kept = [&](const QString& page) {
        return json.contains(QString(page).replace(QLatin1Char('/'), QStringLiteral("\\/")));
    };
    for (const QString& page : accepted) {
        EXPECT_TRUE(kept(page)) << page.toStdString() << " was answered 202";
    }
    for (const QString& page : refused) {
        EXPECT_FALSE(kept(page)) << page.toStdString() << " was refused";
    }
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

}  // namespace
