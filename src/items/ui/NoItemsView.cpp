/*
 * Stacks a symbol and two labels between equal stretches and derives their look from the widget's
 * own font and palette. The constructor sets the texts once and finishes with applyStyle, which
 * computes fonts, colours and the tinted symbol. The same method runs again after a palette or
 * font change, so it must give the same result however often it is called.
 */
#include "items/ui/NoItemsView.h"

#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/StringTable.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quenbrook {

namespace {
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}
}  // namespace

NoItemsView::NoItemsView(QWidget* parent)
    : QWidget(parent), symbol_(new QLabel(this)), title_(new QLabel(this)), hint_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kSpacing);
    layout->addStretch(1);
    for (QLabel* label : {symbol_, title_, hint_}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    title_->setText(platform::StringTable::text(QString(kTitleKey)));
    hint_->setText(platform::StringTable::text(QString::fromUtf8(kHintKey)));
    hint_->setWordWrap(false);
    applyStyle();
}

QString NoItemsView::titleText() const {
    return title_->text();
}

QString NoItemsView::hintText() const {
    return hint_->text();
}

// The labels carry fonts and palettes set explicitly, and the symbol is tinted into its pixels, so
// none of them would fully follow a change by themselves.
void NoItemsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        applyStyle();
    }
}

void NoItemsView::applyStyle() {
    const QColor text = palette().color(QPalette::WindowText);
    // Secondary and tertiary foreground: the text colour, fainter; the tertiary still stands 3:1 out
    // from the background in the light and the dark appearance.
    const QColor secondary = withAlpha(text, 0.55);
    const QColor tertiary = withAlpha(text, 0.5);

    const QIcon icon = QBFilterIconRenderer::symbolImageWithName(QString(kSymbolName), QString());
    // Points to logical pixels: 48 points at 96 dpi give 48 * 96 / 72 = 64.
    const int pixels = qRound(kSymbolPointSize * logicalDpiY() / 72.0);
    QPixmap pixmap = icon.pixmap(QSize(pixels, pixels), devicePixelRatioF());
    if (!pixmap.isNull() && pixmap.width() / pixmap.devicePixelRatio() < pixels) {
        // Symbolic theme icons stop at small sizes.
        const qreal ratio = devicePixelRatioF();
        pixmap = pixmap.scaled(QSize(pixels, pixels) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
    }
    if (!pixmap.isNull()) {
        // Tinted in the secondary style.
        QPixmap tinted(pixmap.size());
        tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
        tinted.fill(Qt::transparent);
        QPainter painter(&tinted);
        painter.drawPixmap(0, 0, pixmap);
        // SourceIn keeps the alpha already painted and replaces its colour, so the fill colours
        // the symbol's shape and leaves its surroundings transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), secondary);
        painter.end();
        pixmap = tinted;
    }
    symbol_->setPixmap(pixmap);

    // Starts from the widget's font, not the label's, or each restyling would add another point.
    QFont headline = font();
    headline.setBold(true);
    headline.setPointSizeF(font().pointSizeF() + 1);
    title_->setFont(headline);
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, secondary);
    title_->setPalette(titlePalette);

    QFont subheadline = font();
    // One point below the widget's font but never under 6: 10 gives 9, 6.5 gives 6.
    subheadline.setPointSizeF(std::max(6.0, font().pointSizeF() - 1));
    hint_->setFont(subheadline);
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, tertiary);
    hint_->setPalette(hintPalette);
}

}  // namespace quenbrook
