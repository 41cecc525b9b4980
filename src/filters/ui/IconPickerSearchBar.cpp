/*
 * Draws a rounded search bar around a frameless line edit and supplies the colours and tinted
 * symbols the icon pickers share. Text changes leave as textEdited and Return leaves as submitted,
 * so a picker need not watch the field itself. The symbols are pictures with their colour drawn
 * in, made again on a palette or style change. The accent colour is computed from the palette by
 * measuring contrast, not taken as it is.
 */
#include "filters/ui/IconPickerSearchBar.h"

#include "kit/ImageOperations.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/StringTable.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace quenbrook {

namespace {
constexpr int kCornerRadius = 8;
constexpr int kMagnifierPixels = 14;
constexpr int kFieldFontPixels = 15;
}  // namespace

QColor iconPickerSecondaryColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

namespace {

// Undoes the sRGB curve so that brightness can be added up linearly: a channel of 0.5 gives about
// 0.214.
double channelLight(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so white gives 1 and black 0.
double luminance(const QColor& colour) {
    return 0.2126 * channelLight(colour.redF()) + 0.7152 * channelLight(colour.greenF()) +
           0.0722 * channelLight(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker, so the order of the arguments does not matter. Black against white
    // gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

QColor iconPickerAccentColor(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    const bool darkWindow = window.lightness() < 128;
    QColor accent = palette.color(QPalette::Highlight);
    // Above the 3:1 a symbol needs: a symbol drawn for one screen scale and shown at another blends
    // its edges.
    constexpr double kLeast = 4.0;
    // Moves the accent away from the window's brightness in 15% steps. On a white window the goal
    // of 4 needs a luminance of at most 1.05 / 4 - 0.05 = 0.2125. The limit of 12 ends the loop
    // for colours that cannot get there, such as black, which lighter() leaves black; the last
    // colour tried is then returned.
    for (int step = 0; step < 12 && contrast(accent, window) < kLeast; ++step) {
        accent = darkWindow ? accent.lighter(115) : accent.darker(115);
    }
    return accent;
}

QPixmap iconPickerSymbolPixmap(const QString& symbolName, int pixels, const QColor& color,
                               qreal devicePixelRatio) {
    const QIcon icon = QBFilterIconRenderer::symbolImageWithName(symbolName, QString());
    // An unknown symbol gives a null pixmap, which leaves the label or button without a picture.
    if (icon.isNull()) {
        return {};
    }
    return tintedIconPixmap(icon, QSize(pixels, pixels), devicePixelRatio, color);
}

IconPickerSearchBar::IconPickerSearchBar(const QString& placeholder, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(6);

    magnifier_ = new QLabel(this);
    magnifier_->setFixedSize(kMagnifierPixels, kMagnifierPixels);
    layout->addWidget(magnifier_, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(placeholder);
    // Frame, focus ring and background are all turned off so that the rounded fill from paintEvent
    // shows through the field.
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    QFont font = field_->font();
    font.setPixelSize(kFieldFontPixels);
    field_->setFont(font);
    field_->installEventFilter(this);
    layout->addWidget(field_, 1);

    clearButton_ = new QToolButton(this);
    clearButton_->setAutoRaise(true);
    clearButton_->setToolTip(platform::StringTable::text(QStringLiteral("Clear search")));
    clearButton_->setAccessibleName(platform::StringTable::text(QStringLiteral("Clear search")));
    // A click on the button leaves the keyboard in the field, ready for the next search.
    clearButton_->setFocusPolicy(Qt::NoFocus);
    clearButton_->setIconSize(QSize(kMagnifierPixels, kMagnifierPixels));
    clearButton_->setVisible(false);
    layout->addWidget(clearButton_, 0, Qt::AlignVCenter);

    // Listens to textChanged and not to the field's own textEdited, so that setText and the clear
    // button are reported as well as typing.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clearButton_->setVisible(!text.isEmpty());
        Q_EMIT textEdited(text);
    });
    connect(clearButton_, &QToolButton::clicked, this, [this] { field_->clear(); });
    updateSymbols();
}

void IconPickerSearchBar::setText(const QString& text) {
    // Setting the same text again would move the cursor to the end while the person is typing.
    if (field_->text() != text) {
        field_->setText(text);
    }
}

void IconPickerSearchBar::updateSymbols() {
    const QColor secondary = iconPickerSecondaryColor(palette());
    const qreal ratio = devicePixelRatioF();
    magnifier_->setPixmap(
        iconPickerSymbolPixmap(QStringLiteral("magnifyingglass"), kMagnifierPixels, secondary, ratio));
    clearButton_->setIcon(QIcon(
        iconPickerSymbolPixmap(QStringLiteral("xmark.circle.fill"), kMagnifierPixels, secondary, ratio)));
}

void IconPickerSearchBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        updateSymbols();
    }
}

void IconPickerSearchBar::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.12f);
    QPainterPath path;
    // Drawn half a pixel inside the widget so that the smoothed edge is not cut off at its border.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(path, fill);
}

bool IconPickerSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Q_EMIT submitted();
            // The key stops here: neither the field nor a default button of the dialog around it
            // sees Return.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quenbrook
