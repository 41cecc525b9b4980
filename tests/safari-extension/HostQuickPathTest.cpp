// The host's fast lane answers only when it is sure: every message it takes for an availability check
// is one the full handler reads the same way, and every desktop entry it accepts is one GIO loads.
#include "HostQuickPath.h"

#include "CaseNames.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// One row of the message table. `payload` is a `std::string` so that a row can carry raw bytes
// such as 0xFF, which is not valid UTF-8. `quick` is the answer expected from the fast check.
// False does not mean the message is malformed: `{"n":1,"action":"check_app_availability"}` is
// sound JSON with the right action, and the row still expects false.
struct MessageCase {
    const char* name;
    std::string payload;
    bool quick;
};

class AvailabilityMessage : public ::testing::TestWithParam<MessageCase> {};

// The agreement is tested in one direction. A message the fast check takes must also parse with
// Qt's JSON reader and give the same action, while a refused one is compared with nothing further,
// since refusing only hands the message on.
TEST_P(AvailabilityMessage, IsTakenOnlyWhenTheFullReaderAgrees) {
    const MessageCase& c = GetParam();
    EXPECT_EQ(hostquick::isAvailabilityCheck(c.payload), c.quick);
    if (c.quick) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(c.payload), &error);
        // The two assertions end the test at once, because looking up a member in a document that
        // failed to parse, or that is an array, would tell nothing.
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        ASSERT_TRUE(document.isObject());
        // `toString()` gives an empty string for a value that is not a string, so this comparison
        // also checks the type of the member.
        EXPECT_EQ(document.object().value("action").toString(), "check_app_availability");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AvailabilityMessage,
    ::testing::Values(
        MessageCase{"the extension's message", R"({"action":"check_app_availability"})", true},
        MessageCase{"whitespace around everything", " \n{ \"action\" :\t\"check_app_availability\" }\r\n",
                    true},
        MessageCase{"other plain members", R"({"v":null,"action":"check_app_availability","x":true})", true},
        MessageCase{"another action", R"({"action":"open"})", false},
        MessageCase{"action that is no string", R"({"action":true})", false},
        MessageCase{"no action", R"({"title":"t","url":"u"})", false},
        MessageCase{"escaped action is left to the full reader",
                    R"({"action":"check\u005fapp_availability"})", false},
        MessageCase{"repeated action", R"({"action":"open","action":"check_app_availability"})", false},
        MessageCase{"a number member", R"({"n":1,"action":"check_app_availability"})", false},
        MessageCase{"a nested member", R"({"action":"check_app_availability","o":{}})", false},
        MessageCase{"an array", R"([{"action":"check_app_availability"}])", false},
        MessageCase{"text after the object", R"({"action":"check_app_availability"}x)", false},
        MessageCase{"cut short", R"({"action":"check_app_availability")", false},
        MessageCase{"nothing", "", false},
        MessageCase{"invalid UTF-8 in a key", "{\"\xff\":\"a\",\"action\":\"check_app_availability\"}",
                    false},
        MessageCase{"a control character in a value",
                    "{\"action\":\"check_app_availability\",\"t\":\"a\tb\"}", false}),
    CaseNameOf{});

// One row of the entry table: the text of up to two files with the same name, one in each folder.
// Null writes no file at all, which differs from an empty text.
struct EntryCase {
    const char* name;
    const char* userEntry;    // in the user's folder, or null
    const char* systemEntry;  // in the system folder, or null
    bool quick;
};

// Gives each case a fresh temporary folder with a user and a system applications folder and two
// small programs. The host's check gets its folders through `environment`, while GIO looks at the
// process's own PATH, so both must be set to lead to the same `bin`.
class DesktopEntry : public ::testing::TestWithParam<EntryCase> {
  protected:
    void SetUp() override {
        // `mkpath` also makes the missing parents. The last folder has a blank, an apostrophe and
        // a dollar sign in its name, so an Exec line can reach it only through correct quoting.
        for (const char* sub : {"user/applications", "system/applications", "bin", "my apps/it's $here"}) {
            QDir().mkpath(dir.filePath(sub));
        }
        // One program on the search path, one in a folder whose name needs quoting in an Exec line.
        for (const char* name : {"bin/quenbrook-fake", "my apps/it's $here/quenbrook \"fake\""}) {
            QFile program(dir.filePath(name));
            ASSERT_TRUE(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/true\n");
            program.close();
            // A freshly written file has no execute permission, and GIO accepts an Exec program
            // only if it is executable. Without this step the accepted rows that name these files
            // would fail.
            program.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        // The order matters: the user's folder comes first, so its entry hides a system entry of
        // the same name. The row with a broken user entry above a good system one depends on this
        // and expects false.
        environment.applicationDirs = {dir.filePath("user/applications").toStdString(),
                                       dir.filePath("system/applications").toStdString()};
        // The missing folder in front makes the search go past a place that does not exist before
        // it reaches `bin`.
        environment.searchPath = {"/nonexistent", dir.filePath("bin").toStdString()};
        savedPath = qgetenv("PATH");
        // GIO searches this variable for a bare name such as `quenbrook-fake`. The old value is
        // saved just before, since it is gone after this call.
        qputenv("PATH", dir.filePath("bin").toUtf8() + ":/usr/bin:/bin");
    }
    // PATH belongs to the whole process, so it is put back before other tests run in it.
    void TearDown() override { qputenv("PATH", savedPath); }

    // Writes the entry under the one file name the test asks for and returns its full path:
    // `write("user", text)` fills `user/applications/com.zellmoor.Quenbrook.desktop` below the
    // case's folder. The open is checked with EXPECT because ASSERT needs a function that returns
    // nothing. The file is closed when `file` goes out of scope, so the text is on disk before
    // anyone reads it.
    QString write(const char* folder, const char* text) {
        const QString path = dir.filePath(QString(folder) + "/applications/com.zellmoor.Quenbrook.desktop");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // "@DIR@" stands for the case's own folder.
        file.write(QByteArray(text).replace("@DIR@", dir.path().toUtf8()));
        return path;
    }

    QTemporaryDir dir;
    hostquick::DesktopEnvironment environment;
    QByteArray savedPath;
};

// Compares the host's answer with the table, then, for accepted rows, lets GIO load the very file
// that should have decided. For refused rows GIO is not asked, so false there means only that the
// host does not vouch for the entry.
TEST_P(DesktopEntry, IsAcceptedOnlyWhenGioLoadsIt) {
    const EntryCase& c = GetParam();
    // Ends up as the path of the entry that takes precedence. The system file is written first and
    // the user file second, so with both present the user's path replaces the system's. With
    // neither it stays empty, and the row expects false, so it is not used.
    QString first;
    if (c.systemEntry) {
        first = write("system", c.systemEntry);
    }
    if (c.userEntry) {
        first = write("user", c.userEntry);
    }
    EXPECT_EQ(hostquick::hasLoadableDesktopEntry(environment, "com.zellmoor.Quenbrook.desktop"), c.quick);
    if (c.quick) {
        // Returns null when the entry cannot be loaded, for example when its program is missing.
        // Otherwise the caller owns a reference, which is released below; the null check is needed
        // because `g_object_unref` does not accept null.
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(first.toUtf8().constData());
        EXPECT_NE(info, nullptr);
        if (info) {
            g_object_unref(info);
        }
    }
}

// Each Exec value is decoded twice, first as a desktop file value and then as shell words. In the
// row with joined quoting, the first pass turns `\s` into a blank; the second joins the plain
// `my`, the double-quoted ` apps/it'` and the single-quoted `s $here/quenbrook "fake"` into one
// path, that of the program made in `SetUp`. In the row with the unquoted blank, the program is
// only `@DIR@/my`, which does not exist. The rule for a new row is that true needs an entry GIO
// loads, while false is allowed for either kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntry,
    ::testing::Values(
        EntryCase{"program found on the search path",
                  "[Desktop Entry]\nType=Application\nName=Q\nExec=quenbrook-fake %u\n", nullptr, true},
        EntryCase{"absolute program with comments and other groups",
                  "# made by the program\n[Desktop Entry]\nName[de]=Q\n  Type = Application\nExec=/bin/true "
                  "%u\nMimeType=x-scheme-handler/quenbrook-add;\n\n[Desktop Action New]\nExec=x\n",
                  nullptr, true},
        EntryCase{"only in the system folder", nullptr,
                  "[Desktop Entry]\nType=Application\nExec=quenbrook-fake\n", true},
        EntryCase{"program missing", "[Desktop Entry]\nType=Application\nExec=no-such-program %u\n", nullptr,
                  false},
        EntryCase{"relative program path", "[Desktop Entry]\nType=Application\nExec=bin/quenbrook-fake\n",
                  nullptr, false},
        EntryCase{"TryExec is left to GIO", "[Desktop Entry]\nType=Application\nTryExec=x\nExec=/bin/true\n",
                  nullptr, false},
        EntryCase{"not an application", "[Desktop Entry]\nType=Link\nExec=/bin/true\nURL=x\n", nullptr,
                  false},
        EntryCase{"another group first", "[Other]\nA=b\n[Desktop Entry]\nType=Application\nExec=/bin/true\n",
                  nullptr, false},
        EntryCase{"quoted program", "[Desktop Entry]\nType=Application\nExec=\"/bin/true\" %u\n", nullptr,
                  true},
        // The program's path with a blank, a quote, an apostrophe and a dollar sign, quoted as the
        // desktop entry format asks (a backslash inside the value doubled once more).
        EntryCase{"program in a folder that needs quoting",
                  "[Desktop Entry]\nType=Application\n"
                  "Exec=\"@DIR@/my apps/it's \\\\$here/quenbrook \\\\\"fake\\\\\"\" %u\n",
                  nullptr, true},
        EntryCase{"quoting joined with a plain part and single quotes",
                  "[Desktop Entry]\nType=Application\n"
                  "Exec=@DIR@/my\"\\sapps/it'\"'s $here/quenbrook \"fake\"' --flag \"%u\"\n",
                  nullptr, true},
        EntryCase{"quoted program missing",
                  "[Desktop Entry]\nType=Application\nExec=\"@DIR@/my apps/no such program\" %u\n", nullptr,
                  false},
        EntryCase{"the blank left unquoted splits the path",
                  "[Desktop Entry]\nType=Application\nExec=@DIR@/my apps/x %u\n", nullptr, false},
        EntryCase{"a quote left open", "[Desktop Entry]\nType=Application\nExec=\"/bin/true %u\n", nullptr,
                  false},
        EntryCase{"a quote left open after the program",
                  "[Desktop Entry]\nType=Application\nExec=/bin/true '%u\n", nullptr, false},
        EntryCase{"an escape the value does not know",
                  "[Desktop Entry]\nType=Application\nExec=/bin/tru\\e\n", nullptr, false},
        EntryCase{"a backslash ending the value", "[Desktop Entry]\nType=Application\nExec=/bin/true \\\n",
                  nullptr, false},
        EntryCase{"an escape inside double quotes the parser keeps",
                  "[Desktop Entry]\nType=Application\nExec=\"/bin/t\\\\rue\"\n", nullptr, false},
        EntryCase{"a comment sign", "[Desktop Entry]\nType=Application\nExec=/bin/true #x\n", nullptr, false},
        EntryCase{"a field code in the program", "[Desktop Entry]\nType=Application\nExec=\"/bin/%%true\"\n",
                  nullptr, false},
        EntryCase{"an empty quoted program", "[Desktop Entry]\nType=Application\nExec=\"\" /bin/true\n",
                  nullptr, false},
        EntryCase{"no Exec", "[Desktop Entry]\nType=Application\nName=Q\n", nullptr, false},
        EntryCase{"a line that is no key", "[Desktop Entry]\nType=Application\nExec=/bin/true\nnonsense\n",
                  nullptr, false},
        EntryCase{"Type given twice", "[Desktop Entry]\nType=Link\nType=Application\nExec=/bin/true\n",
                  nullptr, false},
        EntryCase{"broken user entry above a good system one",
                  "[Desktop Entry]\nType=Application\nExec=no-such-program\n",
                  "[Desktop Entry]\nType=Application\nExec=/bin/true\n", false},
        EntryCase{"carriage returns", "[Desktop Entry]\r\nType=Application\r\nExec=/bin/true\r\n", nullptr,
                  false},
        EntryCase{"no entry anywhere", nullptr, nullptr, false}),
    CaseNameOf{});

// ---- sure that nothing is installed ----

// Files laid out under the desktop folders a case runs with: "data" is the user's data folder, "dirs/data"
// the system's, "config" and "dirs/config" the settings folders. A text starting with "->" makes a link.
struct AbsentCase {
    const char* name;
    // Pairs of a path below the case's folder and what to put there. Besides a link, the text
    // `<folder>` makes a directory instead of a file.
    std::vector<std::pair<const char*, const char*>> files;
    bool quick;  // the host says "not installed" itself
};

// An entry that claims no MIME type, so its presence alone must not make the host unsure. Its
// program is `/bin/true`, which lets GIO load it when a settings file names it as a default
// handler.
const char* const kOtherApp = "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n";

// Lays out a case's files and runs both sides against them: the host's functions inside this
// process, and the two real programs as child processes. `variables` is the one list both use, so
// they look at the same folders.
class NothingInstalled : public ::testing::TestWithParam<AbsentCase> {
  protected:
    void SetUp() override {
        // These folders exist even when a case lists no files, so the first row tests empty
        // folders rather than missing ones.
        for (const char* sub :
             {"data/applications", "dirs/data/applications", "config", "dirs/config", "home"}) {
            QDir().mkpath(dir.filePath(sub));
        }
        for (const auto& [path, text] : GetParam().files) {
            const QString target = dir.filePath(path);
            // Makes parents that are not in the list above, such as `deep/er` for an entry two
            // levels down.
            QDir().mkpath(QFileInfo(target).path());
            const QByteArray bytes(text);
            if (bytes.startsWith("->")) {
                // `mid(2)` drops the `->`. A link can be made without its target existing, which
                // is how the dangling row gets a name that is listed but cannot be opened.
                ASSERT_EQ(::symlink(bytes.mid(2).constData(), target.toUtf8().constData()), 0);
            } else if (bytes == "<folder>") {
                QDir().mkpath(target);
            } else {
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(bytes);
            }
        }
        // Every folder variable points into the temporary folder, so programs and settings
        // installed on the machine running the tests cannot change a result. HOME is included
        // because the XDG defaults are built from it.
        variables = {{"XDG_DATA_HOME", dir.filePath("data")},
                     {"XDG_DATA_DIRS", dir.filePath("dirs/data")},
                     {"XDG_CONFIG_HOME", dir.filePath("config")},
                     {"XDG_CONFIG_DIRS", dir.filePath("dirs/config")},
                     {"HOME", dir.filePath("home")}};
    }

    // The reply of `program` (the host or the full handler) to the extension's question, run with this
    // case's folders.
    QByteArray reply(const QString& program) const {
        // Starts from the full environment, so the child still has PATH and whatever else it needs
        // to run, and then replaces only the folder variables.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : variables) {
            env.insert(name, value);
        }
        // Keeps a value set in the shell that runs the tests from reaching the child.
        env.remove(QStringLiteral("QUENBROOK_EXTENSION_DEBUG"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {});
        const QByteArray json(R"({"action":"check_app_availability"})");
        const auto length = static_cast<uint32_t>(json.size());
        // A native message is a four-byte length in the machine's byte order followed by the JSON.
        // This text has 35 bytes, so on a little-endian machine the frame starts with 23 00 00 00
        // in hexadecimal.
        process.write(QByteArray(reinterpret_cast<const char*>(&length), 4) + json);
        // The child sees the end of its input after this one message, so it does not wait for
        // another.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        // Drops the four length bytes of the reply and leaves its JSON. Output that ends before
        // any JSON gives an empty array.
        return process.readAllStandardOutput().mid(4);
    }

    // The folders as the host reads them from its environment.
    std::optional<hostquick::DesktopEnvironment> hostEnvironment() const {
        // The earlier values are kept as optionals because a variable that was unset must be
        // removed again afterwards, not left behind as an empty one.
        std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
        for (const auto& [name, value] : variables) {
            const QByteArray key = name.toUtf8();
            saved.emplace_back(key, qEnvironmentVariableIsSet(key.constData())
                                        ? std::optional<QByteArray>(qgetenv(key.constData()))
                                        : std::nullopt);
            qputenv(key.constData(), value.toUtf8());
        }
        // Has to run between setting and restoring, as it reads the process's own variables. The
        // result is held until the old values are back.
        auto environment = hostquick::desktopEnvironmentFromProcess();
        for (const auto& [key, value] : saved) {
            if (value) {
                qputenv(key.constData(), *value);
            } else {
                qunsetenv(key.constData());
            }
        }
        return environment;
    }

    QTemporaryDir dir;
    std::vector<std::pair<QString, QString>> variables;
};

// The full handler (GIO in a process with the same folders) is the judge: whenever the host is sure,
// GIO finds nothing, and either way the host's reply is the handler's, byte for byte.
TEST_P(NothingInstalled, IsSaidOnlyWhenGioFindsNothing) {
    const AbsentCase& c = GetParam();
    const auto environment = hostEnvironment();
    // Stops here if the environment could not be read, since the next call dereferences it.
    ASSERT_TRUE(environment);
    // The answer covers both desktop ids and the address scheme at once: an entry for either
    // edition, or another program's claim on the scheme, is enough to make it false.
    EXPECT_EQ(hostquick::surelyNotInstalled(
                  *environment, {hostquick::kMainDesktopId, hostquick::kSubscriptionEditionDesktopId},
                  hostquick::kAddURLScheme),
              c.quick);
    const QString host = QStringLiteral(QB_HOST_EXECUTABLE);
    // The full handler is looked up in the host's own folder. The name is passed with its length,
    // so it need not end in a zero byte.
    const QByteArray handlerReply = reply(QFileInfo(host).dir().filePath(QString::fromLatin1(
        hostquick::kFullHandlerExecutable.data(), hostquick::kFullHandlerExecutable.size())));
    // Where the host answers alone it sends a fixed text, so that text must equal what the handler
    // writes for the same folders.
    if (c.quick) {
        EXPECT_EQ(handlerReply.toStdString(), std::string(hostquick::kNotInstalledReply));
    }
    // Checked for every row, so a case the host passes on must also come back with the handler's
    // reply unchanged.
    EXPECT_EQ(reply(host).toStdString(), handlerReply.toStdString());
}

// A false row need not be an installed program: the entry whose program is missing expects false
// too, because finding its name is reason enough to leave the answer to the handler. The subfolder
// row works because a desktop id joins folders with dashes, so
// `com.zellmoor.quenbrook/vandry.desktop` has the id `com.zellmoor.quenbrook-vandry.desktop`. The
// row for every file stays true, as a claim on `application/octet-stream` says nothing about the
// scheme.
INSTANTIATE_TEST_SUITE_P(
    Cases, NothingInstalled,
    ::testing::Values(
        AbsentCase{"empty folders", {}, true},
        AbsentCase{"other programs only",
                   {{"data/applications/other.desktop", kOtherApp},
                    {"dirs/data/applications/sub/tool.desktop", kOtherApp},
                    {"dirs/data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=other.desktop;\n"},
                    {"config/mimeapps.list", "[Default Applications]\ntext/plain=other.desktop\n"}},
                   true},
        AbsentCase{"a handler of every file",
                   {{"data/applications/all.desktop",
                     "[Desktop Entry]\nType=Application\nName=All\nExec=/bin/true %u\n"
                     "MimeType=application/octet-stream;text/plain;\n"}},
                   true},
        AbsentCase{
            "a dangling link", {{"data/applications/gone.desktop", "->/nonexistent/gone.desktop"}}, true},
        AbsentCase{"the program's entry",
                   {{"dirs/data/applications/com.zellmoor.Quenbrook.desktop",
                     "[Desktop Entry]\nType=Application\nName=Q\nExec=/bin/true %u\n"}},
                   false},
        AbsentCase{"the program's entry whose program is missing",
                   {{"data/applications/com.zellmoor.Quenbrook.desktop",
                     "[Desktop Entry]\nType=Application\nName=Q\nExec=no-such-program %u\n"}},
                   false},
        AbsentCase{"a folder by the entry's name",
                   {{"data/applications/com.zellmoor.Quenbrook.desktop", "<folder>"}},
                   false},
        AbsentCase{"the other edition",
                   {{"data/applications/com.zellmoor.quenbrook-vandry.desktop",
                     "[Desktop Entry]\nType=Application\nName=V\nExec=/bin/true %u\n"}},
                   false},
        AbsentCase{"the other edition in a subfolder",
                   {{"dirs/data/applications/com.zellmoor.quenbrook/vandry.desktop",
                     "[Desktop Entry]\nType=Application\nName=V\nExec=/bin/true %u\n"}},
                   false},
        AbsentCase{"another program takes the scheme",
                   {{"data/applications/other.desktop",
                     "[Desktop Entry]\nType=Application\nName=O\nExec=/bin/true %u\n"
                     "MimeType=x-scheme-handler/quenbrook-add;\n"}},
                   false},
        AbsentCase{"the scheme in capitals",
                   {{"dirs/data/applications/deep/er/other.desktop",
                     "[Desktop Entry]\nType=Application\nName=O\nExec=/bin/true %u\n"
                     "MimeType=X-Scheme-Handler/Quenbrook-Add;\n"}},
                   false},
        AbsentCase{"a default handler in the user's settings",
                   {{"data/applications/other.desktop", kOtherApp},
                    {"config/mimeapps.list",
                     "[Default Applications]\nx-scheme-handler/quenbrook-add=other.desktop\n"}},
                   false},
        AbsentCase{"a default handler for one desktop",
                   {{"data/applications/other.desktop", kOtherApp},
                    {"dirs/config/xfce-mimeapps.list",
                     "[Added Associations]\nx-scheme-handler/quenbrook-add=other.desktop;\n"}},
                   false},
        AbsentCase{"a MIME alias naming the scheme",
                   {{"dirs/data/mime/aliases", "x-scheme-handler/quenbrook-add x-scheme-handler/other\n"}},
                   false}),
    CaseNameOf{});

// A dash in an id can stand for a folder boundary, so this id may belong to a file directly in the
// folder or to `vandry.desktop` one level down. The real system folder is used here because the
// answer has to be false whether or not such an entry exists.
TEST(DesktopEntryId, WithADashIsLeftToGio) {
    hostquick::DesktopEnvironment environment{{"/usr/share/applications"}, {"/usr/bin"}, {"/usr/share"}, {}};
    EXPECT_FALSE(hostquick::hasLoadableDesktopEntry(environment, "com.zellmoor.quenbrook-vandry.desktop"));
}

}  // namespace
