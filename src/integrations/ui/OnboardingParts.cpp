/*
 * Provides the small pieces the onboarding pages are put together from: template icons, labels
 * that recolour themselves, page dots, feature rows and the menu bar legend. Icons are fetched
 * uncoloured and tinted later, against the palette of the widget that shows them, so a light or
 * dark switch needs no new widgets. PageDots holds only the numbers it is given by setPages, and
 * MenuBarLegend reads its hot key text again each time it is shown.
 */
#include "integrations/ui/OnboardingParts.h"

#include "integrations/OnboardingLinks.h"
#include "kit/ImageOperations.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/StringTable.h"

#include <QAbstractButton>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quenbrook {

namespace {

// Secondary text and symbols: the text colour, lighter.
constexpr qreal kSecondaryAlpha = 0.6;

// Sets the weight both ways, so with bold false the result is regular even if the widget's own
// font is bold.
QFont scaledFont(const QWidget* widget, qreal factor, bool bold = false) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

}  // namespace

QIcon menuBarIconFrameImage(int n) {
    const QString file = QStringLiteral(":/status-item/menubarIconFrame-%1.svg").arg(n);
    if (!QFile::exists(file)) {
        return QBFilterIconRenderer::symbolImageWithName(QStringLiteral("questionmark"), QString());
    }
    QIcon icon(file);
    icon.setIsMask(true);
    return icon;
}

const QIcon& showLinksIcon() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QIcon icon = [] {
        QIcon made(QStringLiteral(":/onboarding/show-links-icon.svg"));
        made.setIsMask(true);
        return made;
    }();
    return icon;
}

QIcon onboardingSymbol(const QString& name) {
    return QBFilterIconRenderer::symbolImageWithName(name, QString());
}

QLabel* iconLabel(const QIcon& icon, int size, QPalette::ColorRole role, qreal alpha, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    // A null icon leaves an empty label of the same fixed size, so neighbouring text keeps its
    // position.
    if (!icon.isNull()) {
        followPalette(label, [label, icon, size, role, alpha] {
            // Colour and pixel ratio are read inside the callback, not captured, since a captured
            // colour would survive the palette change this is meant to follow.
            QColor color = label->palette().color(role);
            color.setAlphaF(alpha);
            label->setPixmap(tintedIconPixmap(icon, QSize(size, size), label->devicePixelRatioF(), color));
        });
    }
    return label;
}

void applyTrailingIconLabelStyle(QAbstractButton* button, const QIcon& icon, QPalette::ColorRole role) {
    // Right to left puts the icon after the title; the title's own direction stays as it is.
    button->setLayoutDirection(Qt::RightToLeft);
    // Three quarters of the line height in whole numbers, multiplied first: a height of 17 gives
    // 51 / 4 = 12. The button's font has to be set before this call.
    const int size = button->fontMetrics().height() * 3 / 4;
    button->setIcon(paletteTintedIcon(icon, button, role, role));
    button->setIconSize(QSize(size, size));
}

PageDots::PageDots(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(accessibleText(count_, current_));
}

void PageDots::setPages(int count, int current) {
    if (count == count_ && current == current_) {
        return;
    }
    count_ = count;
    current_ = current;
    setAccessibleName(accessibleText(count_, current_));
    // A new count changes the width from sizeHint, which the fixed size policy makes binding, so
    // the layout has to be told; update() alone would only repaint.
    updateGeometry();
    update();
}

QString PageDots::accessibleText(int count, int current) {
    // Pages count from zero but are read from one, so page 0 of 3 gives "Step 1 of 3".
    return platform::StringTable::formatted(QStringLiteral("Step %ld of %ld"), {current + 1, count});
}

QSize PageDots::sizeHint() const {
    // Three pages take 3 * 7 + 2 * 6 = 33. With no pages the formula would give -6, hence the
    // separate zero.
    const int width = count_ > 0 ? count_ * kDotSize + (count_ - 1) * kSpacing : 0;
    return {width, kDotSize};
}

void PageDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55);
    QColor quaternary = palette().color(QPalette::WindowText);
    quaternary.setAlphaF(0.18);
    const int top = (height() - kDotSize) / 2;
    for (int index = 0; index < count_; ++index) {
        painter.setBrush(index == current_ ? secondary : quaternary);
        // Each dot starts 13 after the one before; the third spans 26 to 33, the end of the size
        // hint.
        painter.drawEllipse(QRectF(index * (kDotSize + kSpacing), top, kDotSize, kDotSize));
    }
}

WelcomeFeatureRow::WelcomeFeatureRow(const QIcon& icon, const QString& title, const QString& detail,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Aligned to the top so the icon stays beside the title when the detail wraps to several
    // lines.
    row->addWidget(iconLabel(icon, 22, QPalette::Highlight, 1.0, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    QFont titleFont = font();
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    auto* detailLabel = new QLabel(detail, this);
    detailLabel->setWordWrap(true);
    detailLabel->setFont(scaledFont(this, 0.92));
    shadeText(detailLabel, QPalette::WindowText, kSecondaryAlpha);
    texts->addWidget(titleLabel);
    texts->addWidget(detailLabel);
    row->addLayout(texts, 1);
}

MenuBarLegend::MenuBarLegend(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption =
        new QLabel(platform::StringTable::text(QStringLiteral("Quenbrook in your menu bar")), this);
    caption->setFont(scaledFont(this, 0.85, true));
    shadeText(caption, QPalette::WindowText, kSecondaryAlpha);
    column->addWidget(caption);
    // Captures the column by reference, so it must not be kept beyond this constructor.
    const auto legendRow = [&](int frame, QLabel* text) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(4, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(
            iconLabel(menuBarIconFrameImage(frame), 18, QPalette::WindowText, kSecondaryAlpha, this));
        text->setFont(scaledFont(this, 0.92));
        shadeText(text, QPalette::WindowText, kSecondaryAlpha);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addLayout(row);
    };
    openHint_ = new QLabel(OnboardingLinks::menuBarOpenHint(), this);
    openHint_->setObjectName(QStringLiteral("MenuBarOpenHint"));
    legendRow(1, openHint_);
    legendRow(
        6,
        new QLabel(platform::StringTable::text(QStringLiteral("The rabbit peeks out when new items arrive")),
                   this));
}

void MenuBarLegend::refresh() {
    openHint_->setText(OnboardingLinks::menuBarOpenHint());
}

QString MenuBarLegend::openHintText() const {
    return openHint_->text();
}

void MenuBarLegend::showEvent(QShowEvent* event) {
    // Catches a hot key changed while the legend was hidden.
    refresh();
    QWidget::showEvent(event);
}

}  // namespace quenbrook
