/*
 * Checks how the facts known about a window are matched to the desktop entry of its application.
 * Each test writes entry files below a temporary home, points XDG_DATA_DIRS there so that the
 * entries of the machine stay out, and compares the returned entry name with a table. The variable
 * belongs to the whole process, so it must be set before the lookups and is removed at the end.
 */
#include "platform/desktop/ActiveApplication.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using quenbrook::platform::ActiveApplication;

namespace {

// Puts the body in the main group and adds an action group with an Exec of its own. If that later
// Exec were taken for the entry's, the matches by executable would fail. The parent folders come
// from the full name, so vendor/tool.desktop works too.
void writeEntry(const QString& folder, const QString& name, const QByteArray& body) {
    QDir().mkpath(QFileInfo(folder + u'/' + name).absolutePath());
    QFile f(folder + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nType=Application\nName=X\n" + body + "\n[Desktop Action new]\nExec=/wrong\n");
}

// An empty expected name means that no entry may match.
struct MatchCase {
    const char* name;
    ActiveApplication::WindowFacts facts;
    const char* expected;
};

TEST(DesktopEntryMatchTest, WindowFactsFindTheirEntry) {
    quenbrook::test::TempHome home;
    const QString user = home.filePath(".local/share/applications");
    const QString system = home.filePath("system/applications");
    qputenv("XDG_DATA_DIRS", home.filePath("system").toLocal8Bit());
    writeEntry(user, "org.example.Editor.desktop", "Exec=editor %U\nStartupWMClass=ExampleEditor");
    writeEntry(user, "viewer.desktop", "Exec=env LANG=C /opt/view/bin/viewer %f");
    // Has the same name as the user's entry, which must win. That entry also hides its program
    // behind env and a variable, which the match has to step over.
    writeEntry(system, "viewer.desktop", "Exec=/usr/bin/other");
    // The folder becomes part of the entry's name, joined by a dash: vendor/tool.desktop is known
    // as vendor-tool.desktop.
    writeEntry(system, "vendor/tool.desktop", "Exec=\"/opt/tool\"");
    writeEntry(system, "Terminal.desktop", "Exec=term");

    const MatchCase cases[] = {
        {"gtk id", {QStringLiteral("org.example.Editor"), {}, {}, {}}, "org.example.Editor.desktop"},
        {"StartupWMClass by class",
         {{}, QStringLiteral("editor"), QStringLiteral("ExampleEditor"), {}},
         "org.example.Editor.desktop"},
        {"entry name by class",
         {{}, QStringLiteral("terminal"), QStringLiteral("terminal"), {}},
         "Terminal.desktop"},
        {"executable, user entry hides the system one",
         {{}, {}, {}, QStringLiteral("/opt/view/bin/viewer")},
         "viewer.desktop"},
        {"sub-folder entry", {{}, {}, {}, QStringLiteral("/opt/tool")}, "vendor-tool.desktop"},
        {"unknown",
         {{}, QStringLiteral("nothing"), QStringLiteral("Nothing"), QStringLiteral("/bin/none")},
         ""},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(ActiveApplication::desktopEntryFor(c.facts), QString::fromLatin1(c.expected)) << c.name;
    }
    qunsetenv("XDG_DATA_DIRS");
}

// Every entry is read on the main thread when another application comes to the front: only the start
// of each is looked through, so sixty entries of just under a megabyte (a key at the end of each) cost
// what sixty ordinary ones do, and an ordinary entry beside them is still found.
TEST(DesktopEntryMatchTest, OnlyTheStartOfAnEntryIsRead) {
    quenbrook::test::TempHome home;
    const QString user = home.filePath(".local/share/applications");
    qputenv("XDG_DATA_DIRS", home.filePath("system").toLocal8Bit());
    QByteArray padding;
    // Stops just short of 1040000 bytes; the 128 held back leave room for the group headers and
    // the other keys.
    for (int i = 0; padding.size() < 1040000 - 128; ++i) {
        padding += "X-Padding-" + QByteArray::number(i) + "=value\n";
    }
    writeEntry(user, "large-0.desktop", "Exec=large\n" + padding + "StartupWMClass=Hostile");
    for (int i = 1; i < 60; ++i) {
        ASSERT_TRUE(
            QFile::copy(user + "/large-0.desktop", user + QStringLiteral("/large-%1.desktop").arg(i)));
    }
    writeEntry(user, "editor.desktop", "Exec=editor %U\nStartupWMClass=Editor");

    // Finding nothing for the first window is the proof that reading stopped early, since its
    // class does stand at the end of all sixty files.
    const MatchCase cases[] = {
        {"a key past the start of a huge entry",
         {{}, QStringLiteral("hostile"), QStringLiteral("Hostile"), {}},
         ""},
        {"an ordinary entry beside them",
         {{}, QStringLiteral("editor"), QStringLiteral("Editor"), {}},
         "editor.desktop"},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(ActiveApplication::desktopEntryFor(c.facts), QString::fromLatin1(c.expected)) << c.name;
    }
    qunsetenv("XDG_DATA_DIRS");
}

}  // namespace
