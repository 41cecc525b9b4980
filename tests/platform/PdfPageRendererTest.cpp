#include "CaseNames.h"
#include "PdfFixtures.h"
#include "WaitFor.h"
#include "platform/dispatch/MainLoopBlockWatch.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/PdfPageRenderer.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quenbrook::platform {
namespace {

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

}  // namespace
}  // namespace quenbrook::platform
