// The filter icon renderer on a cache miss (drawing and normalising) and on a hit (a copy from the
// cache), beside plain Qt doing the nearest same work: drawing the emoji straight into a 32-pixel image,
// and making an icon from an already drawn pixmap.
#include "BenchRatios.h"
#include "model/FilterIconAssetStore.h"
#include "model/QBFilterIconRenderer.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

using quenbrook::FilterIconAssetStore;
using quenbrook::QBFilterIconRenderer;

namespace {

// Times three kinds of icon, each in two states of the renderer's cache. The miss loops empty the
// cache before each request, while the hit loops make one untimed request first and then repeat
// it. Two further loops use Qt alone as references. main has to prepare the application object,
// the asset folder and the stored picture before it starts the run, as the loops rely on them.
const QString kEmoji = QStringLiteral("🦊");
const QString kSymbol = QStringLiteral("music.note");
// Set by main before the run; stays empty when the picture could not be stored.
QString storedImageId;

void BM_EmojiMiss(benchmark::State& state) {
    for (auto _ : state) {
        // Clearing sits inside the timed loop, so its cost counts towards the miss. Without it
        // only the first iteration would draw.
        QBFilterIconRenderer::removeAllCachedIcons();
        benchmark::DoNotOptimize(QBFilterIconRenderer::emojiImageWithString(kEmoji));
    }
}
BENCHMARK(BM_EmojiMiss);

void BM_EmojiHit(benchmark::State& state) {
    // Fills the cache before timing starts, or the first iteration would be a miss.
    QBFilterIconRenderer::emojiImageWithString(kEmoji);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QBFilterIconRenderer::emojiImageWithString(kEmoji));
    }
}
BENCHMARK(BM_EmojiHit);

void BM_SymbolMiss(benchmark::State& state) {
    for (auto _ : state) {
        QBFilterIconRenderer::removeAllCachedIcons();
        benchmark::DoNotOptimize(QBFilterIconRenderer::symbolImageWithName(kSymbol, QString()));
    }
}
BENCHMARK(BM_SymbolMiss);

void BM_SymbolHit(benchmark::State& state) {
    QBFilterIconRenderer::symbolImageWithName(kSymbol, QString());
    for (auto _ : state) {
        benchmark::DoNotOptimize(QBFilterIconRenderer::symbolImageWithName(kSymbol, QString()));
    }
}
BENCHMARK(BM_SymbolHit);

void BM_StoredImageMiss(benchmark::State& state) {
    for (auto _ : state) {
        QBFilterIconRenderer::removeAllCachedIcons();
        // The identifier is read when the loop runs, not at registration, which happens before
        // main has set it. "template" is the same mode main passes when storing the picture.
        benchmark::DoNotOptimize(
            QBFilterIconRenderer::imageIconWithAssetIdentifier(storedImageId, QStringLiteral("template")));
    }
}
BENCHMARK(BM_StoredImageMiss);

void BM_StoredImageHit(benchmark::State& state) {
    QBFilterIconRenderer::imageIconWithAssetIdentifier(storedImageId, QStringLiteral("template"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QBFilterIconRenderer::imageIconWithAssetIdentifier(storedImageId, QStringLiteral("template")));
    }
}
BENCHMARK(BM_StoredImageHit);

// Reference for a miss: the emoji drawn directly at icon size, without fitting or centring.
void BM_ReferenceEmojiDrawnAt32(benchmark::State& state) {
    QFont font(QStringLiteral("Noto Color Emoji"));
    // 28 in a 32-pixel image leaves about 2 pixels on each side. The font is set up once, outside
    // the timing.
    font.setPixelSize(28);
    for (auto _ : state) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so it must be cleared before drawing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, kEmoji);
        painter.end();
        benchmark::DoNotOptimize(QIcon(QPixmap::fromImage(image)));
    }
}
BENCHMARK(BM_ReferenceEmojiDrawnAt32);

// Reference for a hit: an icon made from a 32-pixel image held by the caller.
void BM_ReferenceIconFromHeldImage(benchmark::State& state) {
    // Made once, so the loop times only the pixmap conversion and the icon.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    for (auto _ : state) {
        QIcon icon(QPixmap::fromImage(image));
        icon.setIsMask(true);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(BM_ReferenceIconFromHeldImage);

}  // namespace

int main(int argc, char** argv) {
    // Lets the run do without a display, yet keeps a platform the caller has chosen. It must come
    // before QGuiApplication, which loads the platform plugin as it is constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    // Comes before the store call below, so that the picture is kept in the temporary folder.
    FilterIconAssetStore::setAssetDirectoryOverrideURL(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("icons"))));
    // Twice as wide as high, so the stored image is not already square.
    QImage picture(256, 128, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    picture.save(folder.filePath(QStringLiteral("picture.png")));
    quenbrook::platform::Error error;
    const auto stored = FilterIconAssetStore::storeImageAtURL(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("picture.png"))), QStringLiteral("template"),
        &error);
    storedImageId = stored ? stored->value(QStringLiteral("value")).toString() : QString();
    // The emoji loops appear twice: paired with each other, and each with its own Qt reference.
    return quenbrook::bench::runWithRatios(argc, argv,
                                           {{"BM_EmojiMiss", "BM_EmojiHit"},
                                            {"BM_SymbolMiss", "BM_SymbolHit"},
                                            {"BM_StoredImageMiss", "BM_StoredImageHit"},
                                            {"BM_EmojiMiss", "BM_ReferenceEmojiDrawnAt32"},
                                            {"BM_EmojiHit", "BM_ReferenceIconFromHeldImage"}});
}
