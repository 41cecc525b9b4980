/*
 * Checks that image files are accepted or refused by the size they declare, at little cost in
 * memory or main-thread time. Small builders write a fixture into a temporary home; dropAccepts
 * then asks the drop target directly, or dropOnTile runs a whole drop from inside the main loop
 * and gathers what came of it. The memory cases start this same executable again with the
 * fixture's path in the environment, and that child limits its own address space, runs the one
 * check and answers through its exit code. The parent's filter string, the child test's name and
 * the exit codes must therefore change together.
 */
#include "CaseNames.h"
#include "PdfFixtures.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "model/FilterIconAssetStore.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoopBlockWatch.h"
#include "sidebar/FilterIconImageDropTarget.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace quenbrook {
namespace {

const char* const kChildPathVariable = "QB_IMAGE_CHECK_CHILD_PATH";
constexpr rlim_t kChildAddressSpace = rlim_t(1) << 30;
// Kept apart from 0 and 1, which a gtest run returns, and from 2, which the child uses when the
// limit cannot be set. A child that merely skipped its test would exit 0 and match neither.
constexpr int kChildAccepted = 10;
constexpr int kChildRefused = 11;

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones for a set low bit and 0 for a clear one, so the
            // polynomial is mixed in for a set bit without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data: IEND has length 0 and
// still a checksum over its four letters. Four characters are read from type, whatever its length.
QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return out + crc;
}

// A small file that claims a picture of width x height (no pixels worth decoding).
QByteArray pngDeclaring(quint32 width, quint32 height) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    // The checksums are right, so a reader gets as far as the declared size; the 16 zero bytes in
    // IDAT are no zlib stream.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray(16, '\0')) +
           chunk("IEND", {});
}

QString writeFile(const test::TempHome& home, const QString& name, const QByteArray& bytes) {
    const QString path = home.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QString writeImage(const test::TempHome& home, const QString& name, QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = home.filePath(name);
    image.save(path, format, 50);
    return path;
}

// Needs no running loop: the answer is there on return. The child asks through this same function,
// so its verdict can be compared with the parent's.
bool dropAccepts(const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    return FilterIconImageDropTarget::firstImageURL(&mime, true).has_value();
}

TEST(FilterImageCheck, ALargePhotoIsAcceptedAndStoredUnchanged) {
    test::TempHome home;
    // 24 megapixels, which would take 96 MB decoded at 4 bytes a pixel.
    const QString photo = writeImage(home, QStringLiteral("photo.jpg"), {6000, 4000}, "JPEG");
    EXPECT_TRUE(dropAccepts(photo));
    platform::Error error;
    const auto descriptor = FilterIconAssetStore::storeImageAtURL(QUrl::fromLocalFile(photo),
                                                                  QStringLiteral("fullColor"), &error);
    ASSERT_TRUE(descriptor.has_value()) << error.message.toStdString();
    const QUrl stored = FilterIconAssetStore::assetURLForAssetIdentifier(
        descriptor->value(QStringLiteral("value")).toString());
    QFile original(photo);
    QFile copy(stored.toLocalFile());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    // Comparing bytes rather than pixels also catches a copy that was scaled or encoded anew.
    EXPECT_EQ(copy.readAll(), original.readAll());
}

TEST(FilterImageCheck, APictureDeclaringMoreThanAHundredMegapixelsIsRefused) {
    test::TempHome home;
    // 144 megapixels, or 576 MB at 4 bytes a pixel, claimed by a file of 73 bytes.
    const QString bomb = writeFile(home, QStringLiteral("bomb.png"), pngDeclaring(12000, 12000));
    EXPECT_FALSE(dropAccepts(bomb));
    platform::Error error;
    // The store refuses by itself as well, so an image that did not come through a drop gets the
    // same answer.
    EXPECT_FALSE(
        FilterIconAssetStore::storeImageAtURL(QUrl::fromLocalFile(bomb), QString(), &error).has_value());
    EXPECT_EQ(error.message, QString::fromUtf8("Selected file is not a readable image."));
}

// Files dropped together on a tile: what the drop answers, the files it handed on once it handed one on
// (and everything queued then ran), and the longest the main thread went without its loop meanwhile,
// the drop included.
struct DropOutcome {
    bool taken = false;
    QList<QUrl> handedOn;
    double longestBlockMs = 0;
};

DropOutcome dropOnTile(const QList<QUrl>& urls) {
    DropOutcome outcome;
    FilterIconImageDropTarget target([&outcome](const QUrl& url) { outcome.handedOn.append(url); });
    QMimeData mime;
    mime.setUrls(urls);
    DragInfo info;
    info.mimeData = &mime;
    platform::MainLoopBlockWatch watch;
    watch.start();
    // The watch has to report a first turn before the drop is queued, so that the drop falls
    // inside the measured stretch.
    EXPECT_TRUE(test::waitUntil([&] { return watch.firstTurnMilliseconds() >= 0; }));
    // Dropped from within the loop, as the window's drop event is.
    bool dropped = false;
    platform::DispatchQueue::main().async([&] {
        outcome.taken = target.performDrop(info);
        dropped = true;
    });
    // A file may be handed on after performDrop returned, hence both conditions. The drain that
    // follows gives a second, unwanted file the chance to show up in the list.
    EXPECT_TRUE(test::waitUntil([&] { return dropped && !outcome.handedOn.isEmpty(); }, 60000));
    EXPECT_TRUE(test::drainMainQueue());
    watch.stop();
    outcome.longestBlockMs = watch.longestBlockMilliseconds();
    return outcome;
}

// A PDF of 300 kB whose page inflates to 300 MB dropped with a picture after it: the page is never
// drawn, so the picture is what the drop hands on, and the window never waits for the PDF.
TEST(FilterImageDrop, AHostilePdfNeverHoldsTheMainThread) {
    test::TempHome home;
    const QUrl hostile =
        QUrl::fromLocalFile(writeFile(home, QStringLiteral("hostile.pdf"), test::hostilePagePdf()));
    const QUrl picture = QUrl::fromLocalFile(writeImage(home, QStringLiteral("after.png"), {32, 32}, "PNG"));
    const DropOutcome outcome = dropOnTile({hostile, picture});
    EXPECT_TRUE(outcome.taken);
    EXPECT_EQ(outcome.handedOn, QList<QUrl>{picture});
    // Far below the 60 s allowed for the hand-over, so a slow refusal passes as long as it happens
    // off the main thread.
    EXPECT_LT(outcome.longestBlockMs, 2000.0) << "ms the main thread went without its loop";
}

TEST(FilterImageDrop, ASoundPdfIsHandedOnOnceItsPageCame) {
    test::TempHome home;
    const QUrl pdf = QUrl::fromLocalFile(writeFile(home, QStringLiteral("icon.pdf"), test::bluePagePdf()));
    // The counterpart of the hostile case: it shows that PDFs are not simply passed over.
    const DropOutcome outcome = dropOnTile({pdf});
    EXPECT_TRUE(outcome.taken);
    EXPECT_EQ(outcome.handedOn, QList<QUrl>{pdf});
}

// The check in a process that cannot map more than about 1 GiB: a whole-file read or a full decode of
// these files would fail there.
struct ChildCase {
    std::string name;
    // Runs in the parent, where no limit is set, and returns the path the child will check.
    std::function<QString(const test::TempHome&)> prepare;
    int expectedExit;
};

class FilterImageCheckInSmallAddressSpace : public ::testing::TestWithParam<ChildCase> {};

TEST_P(FilterImageCheckInSmallAddressSpace, StaysWithinBoundedMemory) {
    test::TempHome home;
    const QString path = GetParam().prepare(home);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildPathVariable), path);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // The filter names one test, so the child cannot reach this one and start children of its own.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FilterImageCheckChild.RunsTheCheck")});
    ASSERT_TRUE(child.waitForFinished(120000));
    // A child that died of a failed allocation ends as a crash here and is not mistaken for a
    // refusal.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), GetParam().expectedExit) << child.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterImageCheckInSmallAddressSpace,
    ::testing::Values(
        ChildCase{"a small PNG with a sparse 4 GiB tail is accepted",
                  [](const test::TempHome& home) {
                      const QString path = writeImage(home, QStringLiteral("tail.png"), {64, 64}, "PNG");
                      QFile file(path);
                      // Growing the file leaves a hole, so the 4 GiB take hardly any disk space
                      // where sparse files are supported. The cast keeps the shift from
                      // overflowing an int.
                      file.resize(file.size() + (qint64(4) << 30));
                      return path;
                  },
                  kChildAccepted},
        ChildCase{"a small PNG declaring 100000 x 100000 pixels is refused",
                  [](const test::TempHome& home) {
                      // Ten thousand million pixels: the count itself no longer fits in 32 bits.
                      return writeFile(home, QStringLiteral("huge.png"), pngDeclaring(100000, 100000));
                  },
                  kChildRefused}),
    test::CaseNameOf{});

// Runs only as the child of the test above.
TEST(FilterImageCheckChild, RunsTheCheck) {
    const QByteArray path = qgetenv(kChildPathVariable);
    if (path.isEmpty()) {
        GTEST_SKIP() << "runs as a child process only";
    }
    // Set only now, when the program is already loaded, and for the rest of the process's life,
    // which is why the check needs a child.
    rlimit limit{kChildAddressSpace, kChildAddressSpace};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::fprintf(stderr, "setrlimit failed\n");
        _exit(2);
    }
    const bool accepted = dropAccepts(QString::fromLocal8Bit(path));
    // _exit skips gtest's own result and the exit handlers, so the code is the bare verdict; it
    // does not flush stdio either, so that is done first.
    std::fflush(nullptr);
    _exit(accepted ? kChildAccepted : kChildRefused);
}

}  // namespace
}  // namespace quenbrook
