// One painted frame of a list whose rows slide to a new order (the animator paints every row through
// the delegate at its drawn place), beside the same frame painted by the list view at rest as the
// reference. 40 rows in an 86 x 420 viewport, as in the favorites column.
#include "BenchRatios.h"

#include "sidebar/ui/RowMoveAnimator.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QVariantAnimation>

#include <algorithm>
#include <memory>

using namespace quenbrook;

namespace {

constexpr int kRows = 40;

struct SlidingList {
    SlidingList() {
        QStringList names;
        for (int i = 0; i < kRows; ++i) {
            names << QStringLiteral("Favorite %1").arg(i);
        }
        model.setStringList(names);
        view.setModel(&model);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(86, 420);
        animator = std::make_unique<RowMoveAnimator>(
            &view, [this](int row) { return model.index(row, 0).data().toString(); });
        view.show();
        QApplication::processEvents();
    }
    // Reverses the order and holds the slide halfway.
    void slideHalfway() {
        animator->setHeldAtStart(true);
        QStringList names = model.stringList();
        std::reverse(names.begin(), names.end());
        model.setStringList(names);
        animator->animation()->setCurrentTime(RowMoveAnimator::kDefaultDurationMs / 2);
    }

    QStringListModel model;
    QListView view;
    std::unique_ptr<RowMoveAnimator> animator;
};

void BM_FrameWhileRowsSlide(benchmark::State& state) {
    SlidingList list;
    list.slideHalfway();
    if (!list.animator->isAnimating()) {
        state.SkipWithError("no slide");
        return;
    }
    for (auto _ : state) {
        list.view.viewport()->repaint();
    }
    state.counters["rows painted"] = double(list.animator->lastPainted().size());
}
BENCHMARK(BM_FrameWhileRowsSlide)->Unit(benchmark::kMicrosecond);

void BM_FrameAtRestPaintedByTheListView(benchmark::State& state) {
    SlidingList list;
    for (auto _ : state) {
        list.view.viewport()->repaint();
    }
}
BENCHMARK(BM_FrameAtRestPaintedByTheListView)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
                                {{"BM_FrameWhileRowsSlide", "BM_FrameAtRestPaintedByTheListView"}});
}
