// Applications, scheme handlers, icons and launching through GIO, over fake desktop entries.
#include "platform/desktop/AppRegistry.h"
#include "platform/desktop/Workspace.h"

#include "CaseNames.h"
#include "DesktopEntryFixture.h"
#include "LogCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <sys/stat.h>

using namespace quenbrook;
using platform::AppRegistry;
using quenbrook::test::DesktopEntryFixture;

namespace {

// GIO reads the XDG variables once: point them at the fixture before anything asks.
const DesktopEntryFixture& fixture = DesktopEntryFixture::installWithHostileEntries();

QStringList identifiers(const QList<AppRegistry::Application>& apps) {
    QStringList ids;
    for (const auto& app : apps) {
        ids << app.identifier;
    }
    ids.sort();
    return ids;
}

TEST(AppRegistryTest, ApplicationsByIdentifier) {
    struct Case {
        const char* identifier;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {"google-chrome", QStringLiteral("Google Chrome")},
        {"google-chrome.desktop", QStringLiteral("Google Chrome")},
        {"firefox-esr", QStringLiteral("Firefox ESR")},
        {"firefox", std::nullopt},
        {"", std::nullopt},
        {"../etc/passwd", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto app = AppRegistry::application(QString::fromLatin1(c.identifier));
        EXPECT_EQ(app.has_value(), c.name.has_value()) << c.identifier;
        if (app && c.name) {
            EXPECT_EQ(app->name, *c.name);
            EXPECT_EQ(app->identifier, AppRegistry::normalizedIdentifier(QString::fromLatin1(c.identifier)));
            EXPECT_TRUE(app->filePath.startsWith(fixture.root())) << app->filePath.toStdString();
        }
    }
}

TEST(AppRegistryTest, SchemeHandlers) {
    EXPECT_EQ(
        identifiers(AppRegistry::handlersForURIScheme("http")),
        (QStringList{"brave-browser", "chromium", "firefox-esr", "google-chrome", "org.example.Surfer"}));
    EXPECT_EQ(identifiers(AppRegistry::handlersForURIScheme("custom")), QStringList{"custom-handler"});
    EXPECT_TRUE(AppRegistry::handlersForURIScheme("nothing-handles-this").isEmpty());
    EXPECT_EQ(AppRegistry::defaultHandlerForURIScheme("https"), "firefox-esr");
    EXPECT_EQ(AppRegistry::defaultHandlerForURIScheme("custom"), "custom-handler");
    EXPECT_EQ(AppRegistry::defaultHandlerForURIScheme("nothing-handles-this"), "");
}

TEST(AppRegistryTest, IconsFromTheEntry) {
    EXPECT_FALSE(AppRegistry::iconForApplication("google-chrome").isNull());
    EXPECT_TRUE(AppRegistry::iconForApplication("not-installed").isNull());
}

// An icon file that declares a picture far larger than any icon is never decoded: no icon, at once.
TEST(AppRegistryTest, AnIconDeclaringAHugePictureIsNotDecoded) {
    QElapsedTimer clock;
    clock.start();
    const QIcon icon = AppRegistry::iconForApplication("huge-icon");
    EXPECT_TRUE(icon.pixmap(32, 32).isNull());
    EXPECT_LT(clock.elapsed(), 1000);
}

// The icon is read at the size it is drawn, on any thread.
TEST(AppRegistryTest, AnIconIsReadAtTheSizeItIsDrawn) {
    QImage image;
    std::thread reader([&] { image = AppRegistry::iconSourceForApplication("pdf-viewer", 8).image; });
    reader.join();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(8, 8));
    EXPECT_TRUE(AppRegistry::iconSourceForApplication("huge-icon", 8).isNull());
    EXPECT_TRUE(AppRegistry::iconSourceForApplication("not-installed", 8).isNull());
}

// An entry larger than any real one is never handed to GIO, which would read it whole (seconds for
// this one, with the lock every other question waits on): the entry is not found, the lists for the
// types it names answer nothing, and every other type is answered as before.
TEST(AppRegistryTest, AnEntryLargerThanTheBoundIsNeverParsed) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(AppRegistry::application("big-entry").has_value());
    EXPECT_TRUE(AppRegistry::handlersForContentType("text/plain").isEmpty());
    EXPECT_EQ(AppRegistry::defaultHandlerForContentType("text/plain"), "");
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(identifiers(AppRegistry::handlersForContentType("application/pdf")),
              (QStringList{"huge-icon", "pdf-viewer"}));
    EXPECT_EQ(AppRegistry::defaultHandlerForContentType("application/pdf"), "pdf-viewer");
}

// Entries no desktop should hold, each listed for a type of its own: every one GIO would read is
// looked at first, wherever it lies, and a name is cut where the entry is read.
TEST(AppRegistryTest, HostileEntriesAreBoundedBeforeGIOReadsThem) {
    struct Case {
        const char* type;
        QStringList handlers;
        const char* logged;  // empty: nothing refused
    };
    const Case cases[] = {
        // A name of 1 MB: the entry is read, its name cut to what a menu can show.
        {"application/x-long-name", {"long-name"}, ""},
        // 64 MB ten folders down: never read, so the type is not asked, its ordinary entry neither.
        {"application/x-deep-entry",
         {},
         "a/b/c/d/e/f/g/h/i/j/deep-entry.desktop is larger than 1048576 bytes"},
        // Sixty entries each under the bound, but too much for one question together.
        {"application/x-many-entries", {}, "the entries listed for application/x-many-entries hold"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        const QList<AppRegistry::Application> apps = AppRegistry::handlersForContentType(c.type);
        EXPECT_EQ(identifiers(apps), c.handlers) << c.type;
        for (const AppRegistry::Application& app : apps) {
            EXPECT_LE(app.name.size(), AppRegistry::kMaximumNameCharacters) << c.type;
        }
        EXPECT_EQ(AppRegistry::defaultHandlerForContentType(c.type), c.handlers.value(0)) << c.type;
        if (QByteArray(c.logged).isEmpty()) {
            EXPECT_FALSE(log.contains(QStringLiteral("not looked up")))
                << log.lines().join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join(u'\n').toStdString();
        }
    }

    const auto longName = AppRegistry::application("long-name");
    ASSERT_TRUE(longName.has_value());
    EXPECT_EQ(longName->name.size(), AppRegistry::kMaximumNameCharacters);
    EXPECT_TRUE(longName->name.startsWith(QStringLiteral("WWWW"))) << longName->name.left(20).toStdString();
    EXPECT_TRUE(longName->name.endsWith(QChar(0x2026)));

    test::LogCapture log;
    EXPECT_FALSE(AppRegistry::application("a-b-c-d-e-f-g-h-i-j-deep-entry").has_value());
    EXPECT_TRUE(log.contains(
        QStringLiteral("deep-entry.desktop is larger than 1048576 bytes; the application is not looked up")))
        << log.lines().join(u'\n').toStdString();
    // The desktop's default for an address is looked up only the same way.
    QString error;
    EXPECT_FALSE(platform::Workspace::openURL(QUrl(QStringLiteral("hostile://page")), &error));
    EXPECT_TRUE(
        log.contains(QStringLiteral("the applications for x-scheme-handler/hostile are not looked up")))
        << log.lines().join(u'\n').toStdString();
    // Each of them alone is an ordinary application.
    EXPECT_EQ(AppRegistry::application("many-7").value_or(AppRegistry::Application{}).name, "Many");
    EXPECT_EQ(AppRegistry::application("deep-neighbour").value_or(AppRegistry::Application{}).name,
              "Deep Neighbour");
}

TEST(AppRegistryTest, LaunchPassesTheURIAsOneArgument) {
    fixture.clearRecords();
    // What the started program writes on standard error is its own: none of it reaches ours.
    testing::internal::CaptureStderr();
    const QString uri = QStringLiteral("https://example.org/a%20b?c=1&d=$(touch%20x);e");
    std::optional<std::pair<bool, QString>> answer;
    AppRegistry::openURIsAsync({uri}, "chromium",
                               [&](bool opened, const QString& error) { answer.emplace(opened, error); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_TRUE(answer->first) << answer->second.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return !fixture.recordedArguments("chromium").isEmpty(); }, 10000));
    EXPECT_EQ(fixture.recordedArguments("chromium"), QStringList{uri});

    // The desktop's default for the scheme, started the same quiet way.
    QString error;
    EXPECT_TRUE(platform::Workspace::openURL(QUrl(QStringLiteral("https://example.org/default")), &error))
        << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return !fixture.recordedArguments("firefox-esr").isEmpty(); }, 10000));
    EXPECT_EQ(fixture.recordedArguments("firefox-esr"), QStringList{"https://example.org/default"});
    const std::string chatter = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chatter.find("record-args"), std::string::npos) << chatter;

    answer.reset();
    AppRegistry::openURIsAsync({uri}, "not-installed",
                               [&](bool opened, const QString& error) { answer.emplace(opened, error); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_FALSE(answer->first);
    EXPECT_FALSE(answer->second.isEmpty());
}

}  // namespace

namespace {

// The files GIO reads whole, and what each would be in a hostile home.
struct DatabaseFileCase {
    const char* name;
    const char* where;  // under the case's folder: config/... or data/...
    std::function<void(const QString& path)> make;
    const char* refusal;  // empty: nothing refused
};

class UnreadableDatabaseFile : public ::testing::TestWithParam<DatabaseFileCase> {};

TEST_P(UnreadableDatabaseFile, IsNamedAndNeverRead) {
    QTemporaryDir root;
    const QString config = root.filePath(QStringLiteral("config"));
    const QString data = root.filePath(QStringLiteral("data"));
    const QString path = root.filePath(QString::fromLatin1(GetParam().where));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    GetParam().make(path);
    const QStringList refused = AppRegistry::unreadableDatabaseFiles(
        {config}, {data}, {QStringLiteral("XFCE"), QStringLiteral("GNOME")});
    if (QByteArray(GetParam().refusal).isEmpty()) {
        EXPECT_TRUE(refused.isEmpty()) << refused.join(u'\n').toStdString();
    } else {
        EXPECT_EQ(refused, QStringList{path + QLatin1Char(' ') + QString::fromLatin1(GetParam().refusal)});
    }
}

void makePipe(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}
void makeEndless(const QString& path) {
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
}
void makeOversized(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(AppRegistry::kMaximumDatabaseFileBytes + 1));
}
void makeList(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Default Applications]\ntext/plain=editor.desktop\n");
}

INSTANTIATE_TEST_SUITE_P(
    AppRegistry, UnreadableDatabaseFile,
    ::testing::Values(DatabaseFileCase{"DefaultsAsAPipe", "config/mimeapps.list", makePipe,
                                       "is a named pipe, not a regular file"},
                      DatabaseFileCase{"DesktopDefaultsAsAPipe", "config/xfce-mimeapps.list", makePipe,
                                       "is a named pipe, not a regular file"},
                      DatabaseFileCase{"EntriesDefaultsAsAPipe", "data/applications/gnome-mimeapps.list",
                                       makePipe, "is a named pipe, not a regular file"},
                      DatabaseFileCase{"HandlerCacheAsAnEndlessDevice", "data/applications/mimeinfo.cache",
                                       makeEndless, "is a device, not a regular file"},
                      DatabaseFileCase{"OldDefaultsOversized", "data/applications/defaults.list",
                                       makeOversized, "is larger than 16777216 bytes"},
                      DatabaseFileCase{"MimeCacheAsAPipe", "data/mime/mime.cache", makePipe,
                                       "is a named pipe, not a regular file"},
                      DatabaseFileCase{"MimeMagicAsAFolder", "data/mime/magic/inside", [](const QString&) {},
                                       ""},
                      DatabaseFileCase{"ReadableDefaults", "config/mimeapps.list", makeList, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
