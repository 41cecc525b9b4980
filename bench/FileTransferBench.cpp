// Files dropped on a folder favorite: one 256 MiB file, and 5,000 small files in one drop, copied by
// the transfer service beside `cp -a --reflink=never` doing the same (the reference), the two
// alternated in each iteration. All data lives in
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
#include <chrono>
#include <vector>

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

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One copy into a fresh target, timed; the target removed after.
template <void (*Copy)(benchmark::State&, const QStringList&, const QString&)>
double timedCopy(benchmark::State& state, const QStringList& sources) {
    const QString target = freshTarget();
    const auto start = std::chrono::steady_clock::now();
    Copy(state, sources, target);
    const double seconds = secondsSince(start);
    removeTarget(target);
    return seconds;
}

// The transfer service and `cp -a` timed back to back in each iteration (which one goes first
// alternates), so both sides of each ratio see the same load and the same state of the disk: run
// seconds apart, the reference alone swung by more than ten times on a busy machine. The row's time
// is the service's; "paired_ratio" is the median of the iterations' ratios, "cp_ms" the median of
// the reference.
void runPaired(benchmark::State& state, const QStringList& sources) {
    ::sync();
    std::vector<double> ratios;
    std::vector<double> cpSeconds;
    bool serviceFirst = true;
    for (auto _ : state) {
        double cpTime = 0.0;
        if (!serviceFirst) {
            cpTime = timedCopy<&copyWithCp>(state, sources);
        }
        const double serviceTime = timedCopy<&transfer>(state, sources);
        if (serviceFirst) {
            cpTime = timedCopy<&copyWithCp>(state, sources);
        }
        serviceFirst = !serviceFirst;
        state.SetIterationTime(serviceTime);
        if (cpTime > 0) {
            ratios.push_back(serviceTime / cpTime);
        }
        cpSeconds.push_back(cpTime);
    }
    state.counters[quenbrook::bench::kPairedRatioCounter] = quenbrook::bench::median(ratios);
    state.counters["cp_ms"] = quenbrook::bench::median(cpSeconds) * 1000.0;
}

void BM_TransferOneBigFile_PairedWithCp(benchmark::State& state) {
    runPaired(state, {bigFile()});
    state.SetBytesProcessed(state.iterations() * kBigSize);
}
void BM_TransferSmallFiles_PairedWithCp(benchmark::State& state) {
    runPaired(state, smallFiles());
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

BENCHMARK(BM_TransferOneBigFile_PairedWithCp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_TransferSmallFiles_PairedWithCp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Each row prints the median of its paired ratios.
    const int result = quenbrook::bench::runWithRatios(argc, argv, {});
    workFolder().remove();
    return result;
}
