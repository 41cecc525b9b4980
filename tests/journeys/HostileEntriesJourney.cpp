// Desktop entries no desktop should hold, listed for text files beside the desktop's ordinary default
// for them, and Open With asked of a text file from its action menu: a name of a megabyte, an entry of
// 64 MB ten folders down, sixty entries of just under a megabyte. The program answers scripts all the
// while (the longest wait of a call is what a freeze would show as). The long name is cut, so the
// submenu stays narrow and its ordinary application opens the file; the other entries are never read,
// so the type's applications are not asked for and the submenu stays empty. Another program coming to
// the front, whose entry the program then looks for among them all, holds it no longer either.
#include "Journey.h"

#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace quenbrook::journey;

namespace {

constexpr qsizetype kEntryBytes = 1040000;  // just under the bound of one entry

struct EntriesCase {
    const char* name;
    // Writes the entries into the applications folder and gives their IDs ("x.desktop;y.desktop;").
    std::function<QByteArray(const QString& applications)> make;
    const char* logged;   // what the program says of them; empty: nothing refused
    bool openWithListed;  // the ordinary application is listed under Open With
};

QByteArray longName(const QString& applications) {
    QByteArray entry = "[Desktop Entry]\nType=Application\nExec=true %f\nName=";
    while (entry.size() < kEntryBytes - 16) {
        entry += "LongName";
    }
    writeFile(applications + QStringLiteral("/long-name.desktop"), entry + '\n');
    return "long-name.desktop;";
}

QByteArray deepEntry(const QString& applications) {
    const QString path = applications + QStringLiteral("/a/b/c/d/e/f/g/h/i/j/evil.desktop");
    writeFile(path, "[Desktop Entry]\nType=Application\nName=Evil\nExec=true %f\n");
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(64 * 1024 * 1024)) {
        ADD_FAILURE() << "could not grow " << path.toStdString();
    }
    return "a-b-c-d-e-f-g-h-i-j-evil.desktop;";
}

QByteArray sixtyLargeEntries(const QString& applications) {
    QByteArray entry = "[Desktop Entry]\nType=Application\nName=Large\nExec=true %f\n";
    for (int i = 0; entry.size() < kEntryBytes - 64; ++i) {
        entry += "X-Padding-" + QByteArray::number(i) + "=value\n";
    }
    const QString first = applications + QStringLiteral("/large-0.desktop");
    writeFile(first, entry);
    QByteArray ids;
    for (int i = 0; i < 60; ++i) {
        const QString name = QStringLiteral("large-%1.desktop").arg(i);
        // Links of the one file: sixty entries as GIO sees them, one written.
        if (i > 0 && ::link(QFile::encodeName(first).constData(),
                            QFile::encodeName(applications + QLatin1Char('/') + name).constData()) != 0) {
            ADD_FAILURE() << "could not link " << name.toStdString();
        }
        ids += name.toUtf8() + ';';
    }
    return ids;
}

class HostileEntriesJourney : public Journey, public ::testing::WithParamInterface<EntriesCase> {
  protected:
    void SetUp() override {
        Journey::SetUp();
        if (IsSkipped()) {
            return;
        }
        installRecorder(QStringLiteral("journey-opener"), home_.filePath(QStringLiteral("opened.txt")),
                        QStringLiteral("text/plain;"), QStringLiteral("%F"), true);
        const QString applications = quenbrook::platform::Paths::dataHome() + QStringLiteral("/applications");
        const QByteArray hostile = GetParam().make(applications);
        writeFile(applications + QStringLiteral("/mimeinfo.cache"),
                  "[MIME Cache]\ntext/plain=journey-opener.desktop;" + hostile + '\n');
    }

    // Every call of the scripting interface made while `running` says so is answered within a bound of
    // seconds (the program's main thread answers them); the longest wait among them, in ms.
    qint64 longestScriptWait(const std::function<bool()>& running) {
        const QString bound = QString::number(quenbrook::test::waitLimit(1000) / 1000);
        qint64 longest = 0;
        do {
            QElapsedTimer call;
            call.start();
            const quenbrook::test::FinishedProcess answer = quenbrook::test::runToEnd(
                QStringLiteral("gdbus"),
                {"call", "--session", "--timeout", bound, "--dest", "com.zellmoor.Quenbrook", "--object-path",
                 "/com/zellmoor/Quenbrook", "--method", "com.zellmoor.Quenbrook.Scripting.Count", "filters"});
            longest = std::max(longest, call.elapsed());
            EXPECT_EQ(answer.exitCode, 0)
                << "a script waited over " << bound.toStdString() << " s; " << answer.err.toStdString();
        } while (running());
        return longest;
    }
};

TEST_P(HostileEntriesJourney, OpenWithKeepsTheProgramAnsweringAndNarrow) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString path = addFile(QStringLiteral("Notes/he-notes.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(path).isEmpty(); })) << output().toStdString();
    activate(window);
    keys({QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("he-notes"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == path;
    })) << selectedPath().toStdString();

    // The action menu, then its Open With submenu (the fifth entry), gathered while the menu shows.
    const QStringList shown = programWindows();
    const QString menu = openPopup([] { keys({QStringLiteral("Menu")}); });
    ASSERT_FALSE(menu.isEmpty());
    const QStringList toOpenWith(5, QStringLiteral("Down"));
    QElapsedTimer probing;
    qint64 longest = 0;
    if (GetParam().openWithListed) {
        const QString submenu = openPopup([&] { keys(toOpenWith + QStringList{QStringLiteral("Right")}); });
        ASSERT_FALSE(submenu.isEmpty());
        // The entries are read meanwhile: the submenu is laid out anew once they are in.
        const QRect gathering = clientArea(submenu);
        waitFor([&] { return clientArea(submenu) != gathering; }, 10000);
        EXPECT_TRUE(waitForSettledPlace(submenu));
        // A walk down the entries and back draws them again; scripts are answered all the while.
        keys({QStringLiteral("Down"), QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Up")});
        probing.start();
        longest = longestScriptWait([&] { return probing.elapsed() < quenbrook::test::waitLimit(2000); });
        screenshot(QStringLiteral("hostile-entries-") + QString::fromLatin1(GetParam().name));
        // No entry is a band across the screen.
        EXPECT_LT(clientArea(submenu).width(), QGuiApplication::primaryScreen()->geometry().width() / 2);
        // The first entry is the ordinary application, which opens the file.
        keys({QStringLiteral("Return")});
        EXPECT_TRUE(waitFor([&] {
            return recordedLines(home_.filePath(QStringLiteral("opened.txt"))) == QStringList{path};
        })) << output().toStdString();
    } else {
        // The type's applications are not looked up: the submenu is empty, and the menu stays.
        keys(toOpenWith + QStringList{QStringLiteral("Right")});
        probing.start();
        longest = longestScriptWait([&] { return probing.elapsed() < quenbrook::test::waitLimit(2000); });
        screenshot(QStringLiteral("hostile-entries-") + QString::fromLatin1(GetParam().name));
        // Escape closes the menu, one at a time (an empty submenu the toolkit shows first).
        for (int i = 0; i < 3 && programWindows().size() > shown.size(); ++i) {
            const qsizetype open = programWindows().size();
            keys({QStringLiteral("Escape")});
            waitFor([&] { return programWindows().size() < open; }, 3000);
        }
    }
    std::printf("longest script wait with Open With asked: %lld ms\n", static_cast<long long>(longest));
    EXPECT_TRUE(waitForClosedAllBut(shown)) << output().toStdString();

    // Another program comes to the front: the program finds its entry among the desktop's entries,
    // answering scripts all the while.
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QStringLiteral(QB_DROP_TARGET_HELPER), {QStringLiteral("100"), QStringLiteral("60")});
    QString said;
    ASSERT_TRUE(waitFor([&] {
        other.waitForReadyRead(100);
        said += QString::fromUtf8(other.readAll());
        return said.contains(QLatin1String("ready"));
    })) << said.toStdString();
    // Its window, as the window manager knows it.
    QString otherWindow;
    ASSERT_TRUE(waitFor([&] {
        otherWindow = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(other.processId())})
                          .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                          .value(0)
                          .trimmed();
        return !otherWindow.isEmpty();
    }));
    // It comes to the front four times, the program's window between, each time looked for anew.
    for (int i = 0; i < 4; ++i) {
        xdotool({QStringLiteral("windowactivate"), otherWindow});
        if (i < 3) {
            xdotool({QStringLiteral("windowactivate"), window});
        }
    }
    probing.start();
    longest = longestScriptWait([&] { return probing.elapsed() < quenbrook::test::waitLimit(2000); });
    std::printf("longest script wait with another program in front: %lld ms\n",
                static_cast<long long>(longest));
    other.terminate();
    other.waitForFinished(quenbrook::test::waitLimit(5000));
    // What the program says of the entries, all of it written once it has ended.
    quit();
    EXPECT_TRUE(output().contains(QString::fromUtf8(GetParam().logged))) << output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Entries, HostileEntriesJourney,
                         ::testing::Values(EntriesCase{"NameOfAMegabyte", longName, "", true},
                                           EntriesCase{"TenFoldersDown", deepEntry,
                                                       "evil.desktop is larger than 1048576 bytes", false},
                                           EntriesCase{"SixtyLargeEntries", sixtyLargeEntries,
                                                       "the entries listed for text/plain hold", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
