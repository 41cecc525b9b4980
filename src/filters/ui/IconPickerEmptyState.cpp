/*
 * Stacks three labels between equal stretches and keeps their dimmed colour in step with the
 * palette. The texts can change at any time, while the symbol is a picture with its colour drawn
 * in, so it has to be made again when the palette changes.
 */
#include "filters/ui/IconPickerEmptyState.h"

#include "filters/ui/IconPickerSearchBar.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace quenbrook {

namespace {
constexpr int kSymbolPixels = 36;
}

IconPickerEmptyState::IconPickerEmptyState(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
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
    // Comes last because it also recolours the description label, which must exist by then.
    updateSymbol();
}

void IconPickerEmptyState::setTexts(const QString& title, const QString& description) {
    title_->setText(title);
    description_->setText(description);
}

QString IconPickerEmptyState::title() const {
    return title_->text();
}

QString IconPickerEmptyState::description() const {
    return description_->text();
}

void IconPickerEmptyState::updateSymbol() {
    const QColor secondary = iconPickerSecondaryColor(palette());
    symbol_->setPixmap(iconPickerSymbolPixmap(QStringLiteral("magnifyingglass"), kSymbolPixels, secondary,
                                              devicePixelRatioF()));
    // Starts from the label's present palette and replaces one role, leaving its other colours
    // alone.
    QPalette descriptionPalette = description_->palette();
    descriptionPalette.setColor(QPalette::WindowText, secondary);
    description_->setPalette(descriptionPalette);
}

void IconPickerEmptyState::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Setting the description's palette notifies that label, not this widget, so updateSymbol does
    // not call itself again through here.
    if (event->type() == QEvent::PaletteChange) {
        updateSymbol();
    }
}

}  // namespace quenbrook
