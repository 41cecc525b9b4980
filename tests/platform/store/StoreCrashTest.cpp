#include "StoreTestSupport.h"
#include "TestPaths.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace quenbrook;
using namespace quenbrook::platform;
using namespace quenbrook::test;

namespace {

QString quickCheck(const QString& path) {
    sqlite3* db = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return answer;
}

}  // namespace

// A writer killed with SIGKILL in the middle of its saves leaves a store that opens, passes
// quick_check, holds every save that had returned and no part of one that had not.
TEST(StoreCrashTest, KilledWriterLeavesWholeSaves) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crash.db"));
    int lastReported = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("store-writer"), path});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // Wait for a few saves, then kill at a random moment.
        const int extra = QRandomGenerator::global()->bounded(1, 40);
        QByteArray out;
        while (!out.contains("saved") && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(100);
            out += writer.readAllStandardOutput();
        }
        // The kill lands this long after the save, inside the next one, which nothing announces.
        QThread::msleep(static_cast<unsigned long>(extra));
        writer.kill();
        writer.waitForFinished(10000);
        out += writer.readAllStandardOutput();
        ASSERT_TRUE(out.contains("saved")) << writer.readAllStandardError().constData();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("saved ")) {
                lastReported = std::max(lastReported, line.mid(6).toInt());
            }
        }

        ASSERT_EQ(quickCheck(path), QStringLiteral("ok"));
        StoreStack s = StoreStack::open(path);
        s.root->performAndWait([&] {
            const auto counters = s.root->fetch(FetchRequest(QStringLiteral("Counter")));
            ASSERT_EQ(counters.size(), 1u);
            const int counter = counters.front()->value(QStringLiteral("value")).toInt();
            const auto filters = s.root->fetch(FetchRequest(QStringLiteral("Filter")));
            ASSERT_EQ(filters.size(), 1u);
            EXPECT_GE(counter, lastReported);
            EXPECT_LE(counter, lastReported + 1);
            EXPECT_EQ(s.root->count(FetchRequest(QStringLiteral("Item"))), counter);
            EXPECT_EQ(filters.front()->toManyCount(QStringLiteral("items")), counter);
            lastReported = counter;
        });
    }
    EXPECT_GT(lastReported, 50);
}
