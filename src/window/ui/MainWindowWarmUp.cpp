#include "window/ui/MainWindowWarmUp.h"

#include "items/ItemLocationLine.h"
#include "model/QBFilterIconRenderer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <memory>

namespace quenbrook {

namespace {

// The symbols the toolbar, the search field, the product menu, the rows of web pages, the empty list,
// the controls bar, the favorites column and the suggestion banner draw.
constexpr const char* kSymbols[] = {
    "sidebar.left",
    "sidebar.right",
    "magnifyingglass",
    "NSNetwork",
    "link.circle.fill",
    "folder.badge.gearshape",
    "link",
    "pause.fill",
    "play.fill",
    "trash",
    "info.circle",
    "gearshape",
    "arrow.triangle.2.circlepath",
    "book",
    "lifepreserver",
    "bubble.left.and.bubble.right",
    "envelope",
    "power",
    "doc.text.magnifyingglass",
    "app",
    "star",
    "xmark",
};

struct Run {
    QPointer<QObject> context;
    std::vector<MainWindowWarmUp::Piece> pieces;
    std::function<void()> finished;
    size_t next = 0;
};

void runNext(const std::shared_ptr<Run>& run) {
    if (!run->context) {
        return;
    }
    if (run->next >= run->pieces.size()) {
        if (run->finished) {
            run->finished();
        }
        return;
    }
    QTimer::singleShot(0, run->context.data(), [run] {
        run->pieces[run->next++]();
        runNext(run);
    });
}

}  // namespace

std::vector<MainWindowWarmUp::Piece> MainWindowWarmUp::pieces() {
    std::vector<Piece> pieces;
    // The search paths and fallback first: every icon below is looked up as the window will.
    pieces.emplace_back([] { QBFilterIconRenderer::prepareIconTheme(); });
    // The font database (fontconfig's caches) and the application font's engine, which the first
    // text field and label would otherwise load.
    pieces.emplace_back(
        [] { QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Quenbrook")); });
    pieces.emplace_back([] {
        if (QStyle* style = QApplication::style()) {
            style->standardIcon(QStyle::SP_LineEditClearButton);
        }
    });
    for (const char* name : kSymbols) {
        pieces.emplace_back(
            [name] { QBFilterIconRenderer::symbolImageWithName(QString::fromLatin1(name), QString()); });
    }
    pieces.emplace_back([] {
        const auto web = ItemLocationLine::Badge::Web;
        if (ItemLocationLine::badgeArt(web) == ItemLocationLine::BadgeArt::Symbol) {
            QBFilterIconRenderer::symbolImageWithName(ItemLocationLine::badgeName(web), QString());
        }
    });
    return pieces;
}

void MainWindowWarmUp::runInTurns(QObject* context, std::vector<Piece> pieces,
                                  std::function<void()> finished) {
    auto run = std::make_shared<Run>();
    run->context = context;
    run->pieces = std::move(pieces);
    run->finished = std::move(finished);
    runNext(run);
}

}  // namespace quenbrook
