/*
 * Tests the settings store: which value wins when several could answer, when observers are called,
 * and what survives on disk. Most tests write through one UserDefaults and then open a second one
 * on the same path, because only the second shows what reached the file. The restart test goes
 * further and uses separate helper processes. Observer calls arrive on the main thread, so a
 * change made elsewhere is seen only after the test lets the main queue run.
 */
#include "TestPaths.h"
#include "WaitFor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using quenbrook::platform::DispatchQueue;
using quenbrook::platform::UserDefaults;
using quenbrook::test::TempHome;

namespace {

// Runs the helper program to its end and returns what it printed. A timeout after 30 seconds or a
// non-zero exit code is recorded as a failure without stopping the caller, which then compares
// whatever output there is.
QString runHelper(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(QB_TEST_HELPER), args);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

TEST(UserDefaults, ValuesKeepTheirTypesAcrossAProcessRestart) {
    TempHome home;
    const QString file = home.filePath(QStringLiteral("settings.cbor"));
    runHelper({QStringLiteral("defaults-write"), file});
    const QString out = runHelper({QStringLiteral("defaults-read"), file});
    // Each line names the type beside the value, so a whole number that came back as a double
    // would fail even if it still read 42. The dictionary line does the same for a number nested
    // inside. Skipping empty parts drops the piece after the final newline.
    EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), (QStringList{
                                                                    "integer=qlonglong:42",
                                                                    "boolean=bool:true",
                                                                    "real=double:2.5",
                                                                    "string=QString:Grüße",
                                                                    "data=QByteArray:0001ff",
                                                                    "date=QDateTime:1700000000",
                                                                    "array=QVariantList:a,b",
                                                                    "dictionary=QVariantMap:7:qlonglong",
                                                                }));
}

// A stored value comes first, then the registered one, then the fallback passed with the call.
// "Max Items" shows the way down and back: 200 while only registered, 50 once stored, 200 again
// after removal.
TEST(UserDefaults, RegisteredDefaultsWinOverFallbacksAndComeBackOnRemoval) {
    TempHome home;
    UserDefaults defaults(home.filePath(QStringLiteral("s.cbor")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("Fade out"), true));  // nothing registered: fallback
    defaults.registerDefaults({{QStringLiteral("Fade out"), false}, {QStringLiteral("Max Items"), 200}});
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("Fade out"), true));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("Max Items"), 5), 200);

    defaults.setValue(QStringLiteral("Max Items"), 50);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("Max Items")), 50);
    defaults.removeValue(QStringLiteral("Max Items"));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("Max Items")), 200);
    // hasStoredValue looks at stored values only, so it is false although integerValue has just
    // answered 200.
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("Max Items")));

    // Registered values are never written to the file.
    UserDefaults reread(home.filePath(QStringLiteral("s.cbor")));
    EXPECT_FALSE(reread.value(QStringLiteral("Fade out")).isValid());
}

TEST(UserDefaults, TypedKeysReadTheStoredValueElseTheRegisteredOneElseTheirDefault) {
    using quenbrook::platform::SettingKey;
    using quenbrook::platform::SettingRange;
    constexpr auto kUnregistered = quenbrook::platform::SettingRegistration::unregistered;
    constexpr SettingKey<bool> fade{"Fade out", true};
    // RowMode defaults to 1 and allows 0 to 1; FontSize defaults to 2 and allows 0 to 6. The keys
    // without kUnregistered are the ones the plain read is expected to see after registration.
    constexpr SettingKey<qint64> rows{"RowMode", 1, SettingRange{0, 1}};
    constexpr SettingKey<qint64> font{"FontSize", 2, kUnregistered, SettingRange{0, 6}};
    constexpr SettingKey<QString> filter{"ActiveFilter", QLatin1StringView(), kUnregistered};

    TempHome home;
    const QString file = home.filePath(QStringLiteral("s.cbor"));
    {
        // The writer is gone before the next store opens the file, so the values checked below
        // have come through the disk.
        UserDefaults writer(file);
        // The plain write is given a name and not a typed key, so no range applies and 40 is
        // stored. The typed read below brings it to the upper bound, 6.
        writer.setValue(QStringLiteral("FontSize"), 40);  // out of range
        writer.setValue(QStringLiteral("RowMode"), 0);
    }
    UserDefaults defaults(file);
    defaults.registerSettings(
        {fade.description(), rows.description(), font.description(), filter.description()});
    // Registered keys are seen by the plain read too; unregistered ones only by the typed read.
    EXPECT_EQ(defaults.value(QStringLiteral("Fade out")), QVariant(true));
    EXPECT_TRUE(defaults.get(fade));
    EXPECT_FALSE(defaults.value(QStringLiteral("ActiveFilter")).isValid());
    EXPECT_EQ(defaults.get(filter), QString());
    // Stored values win, and a stored number out of its range is brought into it.
    EXPECT_EQ(defaults.get(rows), 0);
    EXPECT_EQ(defaults.get(font), 6);

    std::vector<qint64> seen;
    auto observation = defaults.observe(font, [&](qint64 value) { seen.push_back(value); });
    defaults.set(font, 4);
    defaults.reset(font);  // back to the key's default, not to nothing
    // There is no leading entry for the current value because it was not asked for. No events are
    // processed in between either, so changes made on the main thread must reach the observer
    // before set and reset return.
    EXPECT_EQ(seen, (std::vector<qint64>{4, 2}));
    EXPECT_FALSE(defaults.hasStoredValue(font));

    // The key is stored under its name, as files of earlier versions hold it.
    defaults.set(fade, false);
    // The first store is still alive here, so this passes only if set has written the file by the
    // time it returns.
    UserDefaults reread(file);
    EXPECT_EQ(reread.value(QStringLiteral("Fade out")), QVariant(false));
}

TEST(UserDefaults, ObserversGetTheInitialValueAndEachChangeOnTheMainQueue) {
    TempHome home;
    UserDefaults defaults(home.filePath(QStringLiteral("s.cbor")));
    defaults.registerDefaults({{QStringLiteral("Logging"), false}});
    QList<QVariant> seen;
    std::vector<bool> onMain;
    // The final argument, true, asks for a first call with the current value, here the registered
    // false.
    auto observation = defaults.observe(
        QStringLiteral("Logging"),
        [&](const QVariant& v) {
            seen << v;
            onMain.push_back(DispatchQueue::isMainThread());
        },
        true);
    ASSERT_EQ(seen, (QList<QVariant>{false}));  // at once

    defaults.setValue(QStringLiteral("Logging"), true);
    EXPECT_EQ(seen.size(), 2);
    // This change comes from another thread, so the call has to travel to the main thread. Joining
    // proves only that the value was set; the wait below, up to two seconds, processes events
    // until the observer has run.
    std::thread([&] { defaults.setValue(QStringLiteral("Logging"), false); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3; }, 2000));
    defaults.setValue(QStringLiteral("Logging"), false);  // no change, no call
    defaults.setValue(QStringLiteral("Other"), 1);
    // A call wrongly made for the repeated value or the other name could still be queued, so the
    // queue is emptied before the lists are compared.
    ASSERT_TRUE(quenbrook::test::drainMainQueue());
    EXPECT_EQ(seen, (QList<QVariant>{false, true, false}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));

    observation.remove();
    defaults.setValue(QStringLiteral("Logging"), true);
    // No draining is needed: the change was made on the main thread, where an observer still in
    // place would already have been called.
    EXPECT_EQ(seen.size(), 3);
}

// Eight threads store 25 keys each in one shared store, 200 in all, and every value is different:
// "k3-7" holds 307. A value lost or written under another key therefore shows up.
TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    TempHome home;
    const QString file = home.filePath(QStringLiteral("s.cbor"));
    {
        UserDefaults defaults(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i) {
                    defaults.setValue(QStringLiteral("k%1-%2").arg(t).arg(i), t * 100 + i);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    UserDefaults reread(file);
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 25; ++i) {
            // The fallback is -1 because "k0-0" really holds 0; with a fallback of 0 its loss
            // would go unnoticed.
            EXPECT_EQ(reread.integerValue(QStringLiteral("k%1-%2").arg(t).arg(i), -1), t * 100 + i);
        }
    }
}

TEST(UserDefaults, ACorruptOrMisplacedFileNeverStopsTheProgram) {
    TempHome home;
    const QString file = home.filePath(QStringLiteral("s.cbor"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the text holds a zero byte; without it only the first byte
        // would be written.
        f.write("\xff\x00garbage", 9);
    }
    UserDefaults corrupt(file);
    EXPECT_FALSE(corrupt.value(QStringLiteral("anything")).isValid());
    // Unreadable content counts as an empty store, and the next write replaces it with a good
    // file, as the fresh store below confirms.
    corrupt.setValue(QStringLiteral("Launches"), 1);
    EXPECT_TRUE(corrupt.lastWriteSucceeded());
    EXPECT_EQ(UserDefaults(file).integerValue(QStringLiteral("Launches")), 1);

    // A folder where the file should be: the write fails and says so, the value stays in memory.
    const QString blocked = home.filePath(QStringLiteral("blocked.cbor"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    UserDefaults defaults(blocked);
    defaults.setValue(QStringLiteral("Launches"), 3);
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_EQ(defaults.integerValue(QStringLiteral("Launches")), 3);
}

// A file written by a newer version: what this version does not know (keys of other kinds, tags,
// numbers and dates in forms it would write otherwise) is written back as it was, byte for byte,
// beside the values this version changes.
TEST(UserDefaults, WhatThisVersionDoesNotKnowIsKeptAsItWas) {
    // fromHex skips blanks, so the longer values below can be grouped by CBOR item.
    TempHome home;
    const QString file = home.filePath(QStringLiteral("s.cbor"));
    // Each entry as a newer version wrote it: its key's bytes, then its value's.
    const QList<QByteArray> foreign = {
        // "Big": a bignum (tag 2) of 2^64
        QByteArray::fromHex("63426967") + QByteArray::fromHex("c249010000000000000000"),
        // "Since": an epoch date (tag 1)
        QByteArray::fromHex("6553696e6365") + QByteArray::fromHex("c11a5f5e1000"),
        // "Huge": the largest unsigned number, beyond a signed 64-bit one
        QByteArray::fromHex("6448756765") + QByteArray::fromHex("1bffffffffffffffff"),
        // "Tagged": a text under a tag this version has no meaning for
        QByteArray::fromHex("66546167676564") + QByteArray::fromHex("d9 03e8 63616263"),
        // the number 7 as a key
        QByteArray::fromHex("07") + QByteArray::fromHex("6473657665"),
        // "Later": a map of its own
        QByteArray::fromHex("654c61746572") + QByteArray::fromHex("a2 6161 01 6162 f5"),
    };
    const QByteArray launches = QByteArray::fromHex("684c61756e6368657303");  // "Launches": 3
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // "a7" opens a CBOR map of seven pairs: "Launches" and the six foreign entries. It has to
        // change whenever the list does.
        f.write(QByteArray::fromHex("a7") + launches + foreign.join());
    }
    UserDefaults settings(file);
    EXPECT_EQ(settings.integerValue(QStringLiteral("Launches")), 3);
    // Entries this version cannot interpret are not reported as damage.
    EXPECT_TRUE(settings.readReport().damage.isEmpty());
    settings.setValue(QStringLiteral("Launches"), 4);
    settings.setValue(QStringLiteral("New"), QStringLiteral("value"));
    ASSERT_TRUE(settings.lastWriteSucceeded());

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The file as a whole may differ, since a pair was added and one changed. Each entry is
    // therefore searched for by itself, key and value bytes together, so a value must still follow
    // its own key.
    for (const QByteArray& entry : foreign) {
        EXPECT_TRUE(bytes.contains(entry))
            << entry.toHex(' ').toStdString() << " in " << bytes.toHex(' ').toStdString();
    }
    const UserDefaults reread(file);
    EXPECT_EQ(reread.integerValue(QStringLiteral("Launches")), 4);
    EXPECT_EQ(reread.stringValue(QStringLiteral("New")), QStringLiteral("value"));
    bool complete = false;
    // The file now holds eight pairs, the six foreign ones with "Launches" and "New", yet the
    // result has seven. The complete flag is still set, so a pair left out of the result does not
    // make the reading incomplete.
    EXPECT_EQ(UserDefaults::decodeSettings(bytes, &complete).size(), 7);
    EXPECT_TRUE(complete);
}

TEST(UserDefaults, StandardLivesInTheConfigFolder) {
    TempHome home;
    // The temporary home has to be in place before standard is first used here, because the file
    // is expected below it.
    UserDefaults::standard().setValue(QStringLiteral("Launches"), 7);
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".config/Quenbrook/Settings.cbor"))));
    // Neither the group nor others may read the folder: mode 0700 passes, 0755 does not. The
    // masked bits are the read bits alone.
    EXPECT_EQ(QFile(home.filePath(QStringLiteral(".config/Quenbrook"))).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther),
              0);
}
