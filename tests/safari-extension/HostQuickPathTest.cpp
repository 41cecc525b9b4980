// The host's fast lane answers only when it is sure: every message it takes for an availability check
// is one the full handler reads the same way, and every desktop entry it accepts is one GIO loads.
#include "HostQuickPath.h"

#include "CaseNames.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

struct MessageCase {
    const char* name;
    std::string payload;
    bool quick;
};

class AvailabilityMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(AvailabilityMessage, IsTakenOnlyWhenTheFullReaderAgrees) {
    const MessageCase& c = GetParam();
    EXPECT_EQ(hostquick::isAvailabilityCheck(c.payload), c.quick);
    if (c.quick) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(c.payload), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        ASSERT_TRUE(document.isObject());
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

struct EntryCase {
    const char* name;
    const char* userEntry;    // in the user's folder, or null
    const char* systemEntry;  // in the system folder, or null
    bool quick;
};

class DesktopEntry : public ::testing::TestWithParam<EntryCase> {
  protected:
    void SetUp() override {
        for (const char* sub : {"user/applications", "system/applications", "bin"}) {
            QDir().mkpath(dir.filePath(sub));
        }
        QFile program(dir.filePath("bin/quenbrook-fake"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/true\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        environment.applicationDirs = {dir.filePath("user/applications").toStdString(),
                                       dir.filePath("system/applications").toStdString()};
        environment.searchPath = {"/nonexistent", dir.filePath("bin").toStdString()};
        savedPath = qgetenv("PATH");
        qputenv("PATH", dir.filePath("bin").toUtf8() + ":/usr/bin:/bin");
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    QString write(const char* folder, const char* text) {
        const QString path = dir.filePath(QString(folder) + "/applications/com.zellmoor.Quenbrook.desktop");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QTemporaryDir dir;
    hostquick::DesktopEnvironment environment;
    QByteArray savedPath;
};

TEST_P(DesktopEntry, IsAcceptedOnlyWhenGioLoadsIt) {
    const EntryCase& c = GetParam();
    QString first;
    if (c.systemEntry) {
        first = write("system", c.systemEntry);
    }
    if (c.userEntry) {
        first = write("user", c.userEntry);
    }
    EXPECT_EQ(hostquick::hasLoadableDesktopEntry(environment, "com.zellmoor.Quenbrook.desktop"), c.quick);
    if (c.quick) {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(first.toUtf8().constData());
        EXPECT_NE(info, nullptr);
        if (info) {
            g_object_unref(info);
        }
    }
}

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
                  false},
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

TEST(DesktopEntryId, WithADashIsLeftToGio) {
    hostquick::DesktopEnvironment environment{{"/usr/share/applications"}, {"/usr/bin"}};
    EXPECT_FALSE(hostquick::hasLoadableDesktopEntry(environment, "com.zellmoor.quenbrook-vandry.desktop"));
}

}  // namespace
