#include "CaseNames.h"
#include "PdfFixtures.h"
#include "WaitFor.h"
#include "platform/dispatch/MainLoopBlockWatch.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/PdfPageRenderer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace quenbrook::platform {
namespace {

const char* const kQuitChildVariable = "QB_PDF_QUIT_CHILD";

struct MeasureCase {
    std::string name;
    std::function<QByteArray()> make;
    bool fits;
};

class PdfInflationMeasure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(PdfInflationMeasure, CountsEveryStreamAndRefusesWhatItCannotMeasure) {
    EXPECT_EQ(PdfPageRenderer::fitsInflationLimit(GetParam().make()), GetParam().fits);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PdfInflationMeasure,
    ::testing::Values(
        MeasureCase{"a small deflated page", [] { return test::bluePagePdf(); }, true},
        MeasureCase{"a page of plain text", [] { return test::onePagePdf({}, test::kBluePage); }, true},
        MeasureCase{"300 kB inflating to 300 MB", [] { return test::hostilePagePdf(); }, false},
        MeasureCase{"the same without a declared filter",
                    [] { return test::onePagePdf({}, test::deflatedContent(test::kBluePage, 300'000'000)); },
                    false},
        MeasureCase{"deflate behind another filter",
                    [] {
                        return test::onePagePdf("/Filter [/ASCIIHexDecode /FlateDecode]",
                                                test::deflatedContent(test::kBluePage, 0).toHex() + ">");
                    },
                    false},
        MeasureCase{
            "a filter named in another object",
            [] { return test::onePagePdf("/Filter 9 0 R", test::deflatedContent(test::kBluePage, 0)); },
            false},
        MeasureCase{
            "LZW, whose growth has no bound",
            [] { return test::onePagePdf("/Filter /LZWDecode", QByteArray("\x80\x0b\x60\x50\x22", 5)); },
            false},
        MeasureCase{"more streams than any document has",
                    [] { return test::onePagePdf({}, QByteArray("stream\n").repeated(100'001)); }, false},
        MeasureCase{
            "LZW named with escapes",
            [] { return test::onePagePdf("/Filt#65r /LZW#44ecode", QByteArray("\x80\x0b\x60\x50\x22", 5)); },
            false}),
    test::CaseNameOf{});

// The page is drawn on the renderer's thread; the main thread is answered at once, without waiting
// for a page and without one being drawn for it.
TEST(PdfPageRenderer, DrawsOffTheMainThreadAndNeverWaitsOnIt) {
    std::atomic<int> draws{0};
    std::atomic<bool> drawnOnMain{false};
    PdfPageRenderer::setDrawObserver([&] {
        ++draws;
        drawnOnMain = DispatchQueue::isMainThread();
    });
    test::Handoff<QImage> page;
    PdfPageRenderer::render(test::bluePagePdf(), page.setter());
    const std::optional<QImage> drawn = page.wait();
    ASSERT_TRUE(drawn.has_value());
    ASSERT_FALSE(drawn->isNull());
    EXPECT_EQ(drawn->width(), 2 * drawn->height());
    EXPECT_GT(drawn->pixelColor(drawn->width() / 2, drawn->height() / 2).blue(), 200);
    EXPECT_EQ(draws.load(), 1);
    EXPECT_FALSE(drawnOnMain.load());

    EXPECT_TRUE(ImageDecoder::decode(test::bluePagePdf()).isNull());
    EXPECT_TRUE(PdfPageRenderer::renderWaiting(test::bluePagePdf(), std::chrono::seconds(10)).isNull());
    EXPECT_EQ(draws.load(), 1);

    // Any other thread waits for its page.
    QImage decodedElsewhere;
    std::thread([&] { decodedElsewhere = ImageDecoder::decode(test::bluePagePdf()); }).join();
    EXPECT_FALSE(decodedElsewhere.isNull());
    EXPECT_EQ(draws.load(), 2);
    PdfPageRenderer::setDrawObserver({});
}

// The hostile page decoded on the main thread and, meanwhile, on a worker: the main thread keeps
// turning (its longest block stays far below the seconds the page costs to draw) and the worker gets
// nothing, since the page is never drawn.
TEST(PdfPageRenderer, AHostilePageNeverHoldsTheMainThread) {
    const QByteArray hostile = test::hostilePagePdf();
    ASSERT_LT(hostile.size(), 1024 * 1024);
    MainLoopBlockWatch watch;
    watch.start();
    ASSERT_TRUE(test::waitUntil([&] { return watch.firstTurnMilliseconds() >= 0; }));
    std::atomic<bool> decodedOnMain{false};
    std::atomic<bool> workerDone{false};
    QImage onMain;
    QImage onWorker;
    DispatchQueue::main().async([&] {
        onMain = ImageDecoder::decode(hostile);
        decodedOnMain = true;
    });
    std::thread worker([&] {
        onWorker = ImageDecoder::decode(hostile);
        workerDone = true;
    });
    const bool finished = test::waitUntil([&] { return decodedOnMain && workerDone; }, 60000);
    worker.join();
    watch.stop();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(onMain.isNull());
    EXPECT_TRUE(onWorker.isNull());
    EXPECT_LT(watch.longestBlockMilliseconds(), 2000.0) << "ms the main thread went without its loop";
}

// A quit while a page is being drawn and its drawing does not end (Qt PDF cannot stop one): whoever
// waits for a page is let go at once, and the quit's wait for the drawing ends at its bound, so the
// program can end without it. In a process of its own: after the quit the renderer draws nothing more.
TEST(PdfPageRenderer, TheQuitLetsWaitersGoAndBoundsItsWaitForThePageBeingDrawn) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kQuitChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PdfPageRendererQuitChild.QuitsWhileAPageIsDrawn")});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

// Runs only as the child of the test above.
TEST(PdfPageRendererQuitChild, QuitsWhileAPageIsDrawn) {
    if (qgetenv(kQuitChildVariable).isEmpty()) {
        GTEST_SKIP() << "runs as a child process only";
    }
    // The first page's drawing never ends.
    std::promise<void> drawing;
    std::once_flag once;
    PdfPageRenderer::setDrawObserver([&] {
        std::call_once(once, [&] { drawing.set_value(); });
        std::this_thread::sleep_for(std::chrono::hours(1));
    });
    PdfPageRenderer::render(test::bluePagePdf(), {});
    drawing.get_future().wait();
    std::optional<QImage> waited;
    std::thread waiter(
        [&] { waited = PdfPageRenderer::renderWaiting(test::bluePagePdf(), std::chrono::hours(1)); });
    ASSERT_TRUE(test::waitUntil([] { return PdfPageRenderer::waitingCount() == 1; }));
    std::optional<QImage> queued;
    PdfPageRenderer::render(test::bluePagePdf(), [&queued](const QImage& page) { queued = page; });

    EXPECT_FALSE(PdfPageRenderer::finish(100));
    waiter.join();
    ASSERT_TRUE(waited.has_value());
    EXPECT_TRUE(waited->isNull());
    ASSERT_TRUE(queued.has_value());
    EXPECT_TRUE(queued->isNull());
    // Nothing more is drawn.
    std::optional<QImage> late;
    PdfPageRenderer::render(test::bluePagePdf(), [&late](const QImage& page) { late = page; });
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(late->isNull());
    // Ended here: the drawing thread never will.
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace
}  // namespace quenbrook::platform
