// The running program tracks from its first start (dbus label): with no display the first run
// finishes onboarding with the default folders, so a file saved in the user's Pictures folder shows
// up in the JSON export, and a deleted one leaves it.
#include "ProgramProcess.h"
#include "TestPaths.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"

#include "TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using quenbrook::test::answerString;
using quenbrook::test::ProgramProcess;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

TEST(TrackingLaunch, AFileSavedInAWatchedFolderComesAndGoesWithTheFile) {
    TempHome home;
    home.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Pictures/trip")));

    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();

    const QString path = home.path() + QStringLiteral("/Pictures/trip/beach.png");
    // Saved until it is seen: the watch may start just after the launch reports it is finished.
    const auto exported = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("20")},
        [&](const auto& answer) {
            if (answerString(answer).contains(QStringLiteral("\"filename\" : \"beach.png\""))) {
                return true;
            }
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("png");
            }
            return false;
        },
        30000);
    EXPECT_TRUE(answerString(exported).contains(QStringLiteral("\"filename\" : \"beach.png\"")))
        << exported.out.toStdString() << program.output().toStdString();

    ASSERT_TRUE(QFile::remove(path));
    const auto afterDelete = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("20")},
        [](const auto& answer) { return !answerString(answer).contains(QStringLiteral("beach.png")); });
    EXPECT_FALSE(answerString(afterDelete).contains(QStringLiteral("beach.png")))
        << afterDelete.out.toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// The desktop's recently-used list, each file used `ago` seconds before now.
void writeRecentlyUsed(const TempHome& home, const std::vector<std::pair<QString, qint64>>& uses) {
    const QString list = home.filePath(QStringLiteral(".local/share/recently-used.xbel"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(list).absolutePath()));
    QByteArray xbel = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n";
    for (const auto& [path, ago] : uses) {
        const QByteArray date = QDateTime::currentDateTimeUtc().addSecs(-ago).toString(Qt::ISODate).toUtf8();
        xbel += "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded() + "\" added=\"" + date +
                "\" modified=\"" + date + "\" visited=\"" + date + "\"/>\n";
    }
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xbel + "</xbel>\n");
}

// A first start that ended before its store held anything (a full disk, a kill in its first second)
// has counted its launch all the same: the next start is still the store's first, and lists the files
// used during the day before it. Once that import is saved, later starts look back an hour only.
TEST(TrackingLaunch, TheFirstImportLooksBackADayUntilTheStoreHoldsIt) {
    TempHome home;
    home.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
    const QString pictures = home.path() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QStringList earlier = {QStringLiteral("earlier-1.png"), QStringLiteral("earlier-2.png"),
                                 QStringLiteral("earlier-3.png")};
    const QStringList later = {QStringLiteral("later-old.png"), QStringLiteral("later-new.png")};
    for (const QString& name : earlier + later) {
        QFile file(pictures + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    std::vector<std::pair<QString, qint64>> uses;
    for (const QString& name : earlier) {
        uses.emplace_back(pictures + QLatin1Char('/') + name, 2 * 3600);
    }
    writeRecentlyUsed(home, uses);
    // What the start that ended early left: its launch counted, no store.
    quenbrook::platform::UserDefaults::standard().setValue(quenbrook::kLaunchesKey.key(), 1);

    const auto holds = [](const QString& name) {
        return [name](const auto& answer) {
            return answerString(answer).contains(QStringLiteral("\"filename\" : \"%1\"").arg(name));
        };
    };
    {
        ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished")))
            << program.output().toStdString();
        for (const QString& name : earlier) {
            const auto exported = quenbrook::test::pollScripting(QStringLiteral("JSONEntries"),
                                                                 {QStringLiteral("0")}, holds(name));
            EXPECT_TRUE(holds(name)(exported)) << name.toStdString() << program.output().toStdString();
        }
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("first recently-used import recorded")))
            << program.output().toStdString();
        program.signal(SIGTERM);
        EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    }

    // The next start is not the first any more: a use of two hours ago is past its look-back.
    uses.emplace_back(pictures + QStringLiteral("/later-old.png"), 2 * 3600);
    uses.emplace_back(pictures + QStringLiteral("/later-new.png"), 60);
    writeRecentlyUsed(home, uses);
    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    const auto exported = quenbrook::test::pollScripting(QStringLiteral("JSONEntries"), {QStringLiteral("0")},
                                                         holds(QStringLiteral("later-new.png")));
    EXPECT_TRUE(holds(QStringLiteral("later-new.png"))(exported)) << program.output().toStdString();
    EXPECT_FALSE(holds(QStringLiteral("later-old.png"))(exported)) << exported.out.toStdString();
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

}  // namespace
