// Something hostile where the desktop's thumbnail cache keeps a file's thumbnail, and the preview panel
// asked to show that file: a named pipe, a link to an endless device, a small picture that claims a huge
// one. The panel shows the file without the thumbnail, the program keeps answering and stays small, and
// a quit ends cleanly; a sound thumbnail is shown, so the cache is read at all.
#include "Journey.h"

#include "CaseNames.h"
#include "platform/graphics/ThumbnailCache.h"

#include <sys/stat.h>

#include <functional>

using namespace quenbrook::journey;

namespace {

struct ThumbnailCase {
    const char* name;
    std::function<void(const QString& thumbnail, qint64 mtime)> make;
    bool shown;  // the panel draws the thumbnail: the sound case, which shows the cache is read at all
};

bool showsPureRed(const QImage& screen) {
    for (int y = 0; y < screen.height(); y += 4) {
        for (int x = 0; x < screen.width(); x += 4) {
            if (screen.pixel(x, y) == qRgb(255, 0, 0)) {
                return true;
            }
        }
    }
    return false;
}

// The most memory the process ever held, in kB, from its status; 0 when it cannot be read.
qint64 peakResidentKilobytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

class HostileThumbnailJourney : public Journey, public ::testing::WithParamInterface<ThumbnailCase> {};

TEST_P(HostileThumbnailJourney, ThePreviewShowsTheFileAndTheProgramStaysWell) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    // Neither a picture nor text: the panel shows the file's information and looks for its thumbnail.
    const QString path = addFile(QStringLiteral("Thumbs/th-data.bin"), QByteArray("\x00\x01\x02\x03\xff", 5));
    ASSERT_TRUE(waitFor([&] { return !entry(path).isEmpty(); })) << output().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    for (const bool large : {false, true}) {
        const QString thumbnail = quenbrook::platform::ThumbnailCache::thumbnailPath(path, large);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(thumbnail).path()));
        GetParam().make(thumbnail, info.st_mtim.tv_sec);
    }

    activate(window);
    keys({QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("th-data"));
    keys({QStringLiteral("ctrl+2")});
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == path;
    })) << selectedPath().toStdString();
    keys({QStringLiteral("space")});
    EXPECT_TRUE(waitFor([&] { return !visibleWindow(QStringLiteral("th-data.bin")).isEmpty(); }))
        << output().toStdString();
    EXPECT_TRUE(waitFor([&] {
        return showsPureRed(screenshot(QStringLiteral("hostile-thumbnail-") +
                                       QString::fromLatin1(GetParam().name))) == GetParam().shown;
    }));
    // Scripts are still answered, and the process never held what the thumbnail claimed.
    EXPECT_EQ(script(QStringLiteral("Count"), {QStringLiteral("entries")}).exitCode, 0)
        << output().toStdString();
    const qint64 peak = peakResidentKilobytes(program().process().processId());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 1024 * 1024) << "kB at the peak";
    keys({QStringLiteral("space")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(QStringLiteral("th-data.bin")).isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cache, HostileThumbnailJourney,
    ::testing::Values(ThumbnailCase{"Sound",
                                    [](const QString& thumbnail, qint64 mtime) {
                                        QImage red(64, 64, QImage::Format_RGB32);
                                        red.fill(Qt::red);
                                        red.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
                                        ASSERT_TRUE(red.save(thumbnail, "PNG"));
                                    },
                                    true},
                      ThumbnailCase{"NamedPipe",
                                    [](const QString& thumbnail, qint64) {
                                        ASSERT_EQ(::mkfifo(QFile::encodeName(thumbnail).constData(), 0600),
                                                  0);
                                    },
                                    false},
                      ThumbnailCase{"LinkToAnEndlessDevice",
                                    [](const QString& thumbnail, qint64) {
                                        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), thumbnail));
                                    },
                                    false},
                      // A current thumbnail of 20000 x 20000 pixels, 1.6 GB decoded, a few kB on disk.
                      ThumbnailCase{"DecompressionBomb",
                                    [](const QString& thumbnail, qint64 mtime) {
                                        QImage bomb(20000, 20000, QImage::Format_Mono);
                                        bomb.fill(0);
                                        bomb.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
                                        ASSERT_TRUE(bomb.save(thumbnail, "PNG"));
                                        ASSERT_LT(QFileInfo(thumbnail).size(), 1024 * 1024);
                                    },
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
