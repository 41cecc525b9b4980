// Reading an item's resource values, beside Qt's own way of getting the same facts (QFileInfo and a
// default MIME lookup), and the conformance test that filter passes ask for every item, beside
// asking QMimeDatabase for inheritance each time.
#include "BenchRatios.h"
#include "platform/files/FileInfo.h"
#include "platform/files/TypeIdentifiers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times two pairs of loops, the program's own code against a Qt counterpart. The two file loops
// walk the same paths, which the first caller creates on disk and later callers reuse; the two
// type loops walk lists of equal length held in memory. Each loop reports its items, so the rates
// compare even when iteration counts differ.
constexpr int kFiles = 200;

const QStringList& sampleFiles() {
    // Static, since a QTemporaryDir deletes its folder when destroyed: the files must last as long
    // as the paths handed out below.
    static QTemporaryDir dir;
    static const QStringList files = [] {
        QStringList result;
        const char* names[] = {"photo.jpg", "report.pdf", "notes.txt", "script.py", "clip.mkv",
                               "song.mp3",  "README",     "data.json", "sheet.ods", "Folder"};
        for (int i = 0; i < kFiles; ++i) {
            // The ten names repeat, so the number keeps the paths apart: 3 gives "3-script.py" and
            // 13 gives "13-script.py". Each name comes up 20 times in 200, so 20 entries are
            // folders.
            const QString name = QStringLiteral("%1-%2").arg(i).arg(QString::fromLatin1(names[i % 10]));
            const QString path = dir.filePath(name);
            if (name.endsWith(QLatin1String("Folder"))) {
                QDir().mkdir(path);
            } else {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                // The same text goes into each file whatever its extension, so "0-photo.jpg" holds
                // no image data.
                file.write("some content\n");
            }
            result << path;
        }
        return result;
    }();
    return files;
}

void BM_FileInfoRead(benchmark::State& state) {
    // Fetched before the loop, so that creating the files is not timed.
    const QStringList& files = sampleFiles();
    for (auto _ : state) {
        for (const QString& path : files) {
            auto info = quenbrook::platform::FileInfo::read(path);
            benchmark::DoNotOptimize(info);
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}
BENCHMARK(BM_FileInfoRead);

void BM_QtFileInfoAndMimeReference(benchmark::State& state) {
    const QStringList& files = sampleFiles();
    QMimeDatabase database;
    for (auto _ : state) {
        for (const QString& path : files) {
            // A new object for each path, because a QFileInfo caches what it has read; the calls
            // below can share that cache.
            const QFileInfo info(path);
            benchmark::DoNotOptimize(info.fileName());
            benchmark::DoNotOptimize(info.lastModified());
            benchmark::DoNotOptimize(info.birthTime());
            benchmark::DoNotOptimize(info.isDir());
            benchmark::DoNotOptimize(database.mimeTypeForFile(info).name());
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}
BENCHMARK(BM_QtFileInfoAndMimeReference);

const QStringList kStored = {QStringLiteral("public.image"),  QStringLiteral("text/x-python"),
                             QStringLiteral("public.folder"), QStringLiteral("text/markdown"),
                             QStringLiteral("com.adobe.pdf"), QStringLiteral("application/zip")};

void BM_Conformance(benchmark::State& state) {
    using quenbrook::platform::TypeIdentifiers;
    for (auto _ : state) {
        for (const QString& identifier : kStored) {
            benchmark::DoNotOptimize(TypeIdentifiers::conformsTo(identifier, QStringLiteral("public.text")));
        }
    }
    state.SetItemsProcessed(state.iterations() * kStored.size());
}
BENCHMARK(BM_Conformance);

// Matches kStored entry by entry, for example "inode/directory" for "public.folder". Change both
// lists together, or the two rates cover different work.
const QStringList kStoredMime = {QStringLiteral("image/png"),       QStringLiteral("text/x-python"),
                                 QStringLiteral("inode/directory"), QStringLiteral("text/markdown"),
                                 QStringLiteral("application/pdf"), QStringLiteral("application/zip")};

void BM_MimeInheritsReference(benchmark::State& state) {
    QMimeDatabase database;
    for (auto _ : state) {
        for (const QString& name : kStoredMime) {
            benchmark::DoNotOptimize(database.mimeTypeForName(name).inherits(QStringLiteral("text/plain")));
        }
    }
    state.SetItemsProcessed(state.iterations() * kStoredMime.size());
}
BENCHMARK(BM_MimeInheritsReference);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // These strings must equal the registered function names; the compiler does not notice a
    // renamed benchmark.
    return quenbrook::bench::runWithRatios(argc, argv,
                                           {{"BM_FileInfoRead", "BM_QtFileInfoAndMimeReference"},
                                            {"BM_Conformance", "BM_MimeInheritsReference"}});
}
