/*
 * Shows a symbol over a bold title and a wrapped description, as the placeholder for an empty
 * result. The texts are kept in the labels themselves, where the getters read them back, and the
 * colours follow the widget's palette.
 */
#include "filters/ui/QBIconPickerEmptyState.h"

#include "filters/ui/QBIconPickerSearchBar.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace quenbrook {

namespace {
constexpr int kSymbolPixels = 36;
}

QBIconPickerEmptyState::QBIconPickerEmptyState(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    // This stretch and the equal one at the end keep the block centred vertically.
    layout->addStretch(1);
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol_);
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(17);
    title_->setFont(titleFont);
    layout->addWidget(title_);
    description_ = new QLabel(this);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    layout->addWidget(description_);
    layout->addStretch(1);
    // Needed once here, because changeEvent() reports later palette changes and not the starting
    // one.
    updateSymbol();
}

void QBIconPickerEmptyState::setTexts(const QString& title, const QString& description) {
    title_->setText(title);
    description_->setText(description);
}

QString QBIconPickerEmptyState::title() const {
    return title_->text();
}

QString QBIconPickerEmptyState::description() const {
    return description_->text();
}

// The colour is baked into the pixmap, so a new palette means drawing it again; the description
// label just needs its text colour replaced.
void QBIconPickerEmptyState::updateSymbol() {
    const QColor secondary = iconPickerSecondaryColor(palette());
    symbol_->setPixmap(iconPickerSymbolPixmap(QStringLiteral("magnifyingglass"), kSymbolPixels, secondary,
                                              devicePixelRatioF()));
    QPalette descriptionPalette = description_->palette();
    descriptionPalette.setColor(QPalette::WindowText, secondary);
    description_->setPalette(descriptionPalette);
}

void QBIconPickerEmptyState::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // updateSymbol() sets the palette of a child label, not of this widget, so it doesn't trigger
    // this handler again.
    if (event->type() == QEvent::PaletteChange) {
        updateSymbol();
    }
}

}  // namespace quenbrook
