// Files dropped on a folder favorite: one 256 MiB file, and 5,000 small files in one drop, copied by
// the transfer service beside `cp -a --reflink=never` doing the same (the reference). All data lives in
// a temporary folder that goes away at the end.
#include "BenchRatios.h"
#include "kit/FileManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/FileCopy.h"
#include "sidebar/FileTransferService.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>

#include <unistd.h>

namespace {

using quenbrook::FileTransferService;
using quenbrook::platform::DispatchQueue;

constexpr qint64 kBigSize = qint64(256) << 20;
constexpr int kSmallFiles = 5000;

QTemporaryDir& workFolder() {
    static QTemporaryDir dir;
    return dir;
}

QString bigFile() {
    static const QString path = [] {
        const QString file = workFolder().filePath(QStringLiteral("big.bin"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i) {
            block[i] = char((i * 131) ^ (i >> 7));
        }
        for (qint64 written = 0; written < kBigSize; written += block.size()) {
            block[0] = char(written >> 20);  // no two blocks alike
            out.write(block);
        }
        return file;
    }();
    return path;
}

QStringList smallFiles() {
    static const QStringList paths = [] {
        const QString folder = workFolder().filePath(QStringLiteral("small"));
        QDir().mkpath(folder);
        QStringList list;
        for (int i = 0; i < kSmallFiles; ++i) {
            const QString path = folder + QStringLiteral("/note-%1.txt").arg(i);
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(QByteArray(200 + (i % 3000), char('a' + i % 26)));
            list.append(path);
        }
        return list;
    }();
    return paths;
}

QString freshTarget() {
    static int round = 0;
    const QString target = workFolder().filePath(QStringLiteral("target-%1").arg(++round));
    QDir().mkpath(target);
    return target;
}

// Each round starts with nothing left to write back: neither the fixture nor an earlier round's copy
// may be flushed on the next one's time.
void removeTarget(const QString& target) {
    quenbrook::platform::removeItemTree(target, true);
    ::sync();
}

class NoQuestions : public quenbrook::FileTransferPresenting {
  public:
    quenbrook::FileTransferResolution presentConflict(const QStringList&, bool, bool) override {
        return quenbrook::FileTransferResolution::stop;
    }
    void presentFailures(const QList<quenbrook::platform::Error>&, bool) override {}
};

void transfer(benchmark::State& state, const QStringList& sources, const QString& target) {
    QList<QUrl> urls;
    for (const QString& source : sources) {
        urls.append(QUrl::fromLocalFile(source));
    }
    std::atomic<bool> done{false};
    qsizetype copied = 0;
    auto service =
        FileTransferService::create(quenbrook::FileManager::qb_newManager(), std::make_shared<NoQuestions>(),
                                    DispatchQueue::global(DispatchQueue::Priority::High));
    QEventLoop loop;
    service->startTransfer(
        urls, QUrl::fromLocalFile(target), true,
        [&](const QList<QUrl>& transferred, const QList<QUrl>&, const QList<quenbrook::platform::Error>&) {
            copied = transferred.size();
            done = true;
            loop.quit();
        });
    // The loop sleeps until the service's blocks come (processEvents with a time limit would poll
    // all the while, beside the copy it measures).
    if (!done) {
        loop.exec();
    }
    if (copied != sources.size()) {
        state.SkipWithError("not every item was copied");
    }
}

void copyWithCp(benchmark::State& state, const QStringList& sources, const QString& target) {
    QStringList arguments{QStringLiteral("-a"), QStringLiteral("--reflink=never")};
    arguments.append(sources);
    arguments.append(target + QLatin1Char('/'));
    QProcess cp;
    cp.start(QStringLiteral("cp"), arguments);
    if (!cp.waitForFinished(-1) || cp.exitCode() != 0) {
        state.SkipWithError("cp failed");
    }
}

template <void (*Copy)(benchmark::State&, const QStringList&, const QString&)>
void runCopies(benchmark::State& state, const QStringList& sources) {
    ::sync();
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = freshTarget();
        state.ResumeTiming();
        Copy(state, sources, target);
        state.PauseTiming();
        removeTarget(target);
        state.ResumeTiming();
    }
}

void BM_TransferOneBigFile(benchmark::State& state) {
    runCopies<&transfer>(state, {bigFile()});
    state.SetBytesProcessed(state.iterations() * kBigSize);
}
void BM_CpOneBigFileReference(benchmark::State& state) {
    runCopies<&copyWithCp>(state, {bigFile()});
    state.SetBytesProcessed(state.iterations() * kBigSize);
}
void BM_TransferSmallFiles(benchmark::State& state) {
    runCopies<&transfer>(state, smallFiles());
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
void BM_CpSmallFilesReference(benchmark::State& state) {
    runCopies<&copyWithCp>(state, smallFiles());
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

BENCHMARK(BM_TransferOneBigFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpOneBigFileReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TransferSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpSmallFilesReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int result = quenbrook::bench::runWithRatios(
        argc, argv,
        {{"BM_TransferOneBigFile/iterations:5/real_time", "BM_CpOneBigFileReference/iterations:5/real_time"},
         {"BM_TransferSmallFiles/iterations:5/real_time",
          "BM_CpSmallFilesReference/iterations:5/real_time"}});
    workFolder().remove();
    return result;
}
