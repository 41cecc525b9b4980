/*
 * Paints one item row from a layout and fonts worked out beforehand, so what is drawn matches the
 * rectangles used for the buttons. The background goes through the widget's style, while the
 * content is drawn by hand: icon, name, location line, then buttons. Symbols are treated as
 * stencils and filled with a palette colour, which lets them follow the selection as the text
 * does. The two parts are separate calls, and the background has to come first or it would cover
 * the content.
 */
#include "items/ui/ItemRowPainter.h"

#include "items/FileIconView.h"
#include "kit/StringUtils.h"
#include "model/FileItem.h"
#include "model/QBFilterIconRenderer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace quenbrook {

namespace {

// How much of the text colour the secondary style keeps.
constexpr int kSecondaryAlpha = 140;

// The outlined flag offers to set the flag and the filled one shows that it is set. None gives an
// empty name.
QString symbolNameOf(RowButton button) {
    switch (button) {
        case RowButton::Flag:
            return QStringLiteral("flag");
        case RowButton::Unflag:
            return QStringLiteral("flag.fill");
        case RowButton::Link:
            return QStringLiteral("link");
        case RowButton::None:
            break;
    }
    return {};
}

// A template icon drawn in one colour, fitted into `rect`.
void drawTintedTemplate(QPainter* painter, const QIcon& icon, const QRect& rect, const QColor& color,
                        double opacity = 1.0) {
    // A hover button at opacity 0 is still in the layout when shown there, and ends here without
    // any pixmap work.
    if (icon.isNull() || rect.isEmpty() || opacity <= 0) {
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap = icon.pixmap(rect.size(), ratio);
    if (pixmap.isNull()) {
        return;
    }
    {
        // SourceIn keeps the symbol's own transparency and replaces its colour, so a
        // half-transparent colour also thins the symbol. The block ends this painter before the
        // pixmap is drawn elsewhere.
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    }
    // Sizes are compared in logical units: a 28-pixel pixmap at ratio 2 counts as 14 points. The
    // source rectangle in drawPixmap is in the pixmap's real pixels instead, so it uses the plain
    // size.
    const QSizeF size = pixmap.deviceIndependentSize();
    const QSizeF fitted = size.scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.x() + (rect.width() - fitted.width()) / 2,
                        rect.y() + (rect.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    painter->save();
    // Multiplied with the painter's present opacity, so a row that is already being drawn faded
    // stays faded.
    painter->setOpacity(painter->opacity() * opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    painter->restore();
}

}  // namespace

void ItemRowPainter::paintBackground(QPainter* painter, QStyleOptionViewItem option) {
    // The option is a copy, so clearing it leaves the caller's text and icon alone.
    option.text.clear();
    option.icon = QIcon();
    option.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Only the item panel is asked of the style, not the whole item, so it adds no text layout of
    // its own. Without a widget the application's style stands in.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
}

void ItemRowPainter::paintContent(QPainter* painter, const QStyleOptionViewItem& option, const Row& row) {
    const ItemRowLayout& layout = row.layout;
    const bool selected = option.state & QStyle::State_Selected;
    // Both colours derive from the selection state, so the secondary one stays readable on a
    // highlight: it is the same colour at 140 of 255, about 55 percent.
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlpha(kSecondaryAlpha);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Icon, or the placeholder while it loads.
    row.icon->show(row.item, layout.icon.width());
    // Read after show(), which has told the icon view which item and size are wanted. row.icon has
    // to be set; it is used without a check.
    const QPixmap image = row.icon->image();
    if (!image.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(layout.icon, image);
    } else {
        // The placeholder is drawn smaller than a real icon: 42 / 8 gives 5 points on each side,
        // leaving 32, and a 22-point icon keeps 18.
        const int inset = layout.icon.width() / 8;
        drawTintedTemplate(painter,
                           QBFilterIconRenderer::symbolImageWithName(row.icon->placeholder(), QString()),
                           layout.icon.adjusted(inset, inset, -inset, -inset), secondary);
    }

    // Name line.
    if (!row.nameHidden) {
        painter->setFont(row.nameFont);
        painter->setPen(primary);
        const QFontMetrics metrics(painter->font());
        // An item that is gone is not asked for its name; its row is painted with an empty name
        // line.
        const QString name = isItemGone(row.item) ? QString() : row.item->displayName();
        painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(isolatedForDisplay(name), Qt::ElideRight, layout.name.width()));
    }

    // Location line.
    if (row.extended) {
        if (!layout.badge.isEmpty()) {
            drawTintedTemplate(painter, ItemRowMetrics::badgeIcon(layout.line.badge), layout.badge,
                               secondary);
        }
        painter->setFont(row.locationFont);
        painter->setPen(secondary);
        const QFontMetrics metrics(painter->font());
        // Elided in the middle, so both the start and the end of a long location stay visible,
        // whereas a name loses its end.
        painter->drawText(layout.locationText, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(isolatedForDisplay(layout.line.text), Qt::ElideMiddle,
                                             layout.locationText.width()));
    }

    // Indicators and the hover button.
    constexpr int inset = (ItemRowMetrics::kButtonSize - ItemRowMetrics::kButtonSymbolSize) / 2;
    // The symbol sits 2 points inside its button on each side, (18 - 14) / 2, so the button
    // rectangle is larger than what is seen. Only the Flag button fades; indicators are drawn at
    // full opacity.
    for (const auto& placed : layout.buttons) {
        const QRect symbolRect = placed.rect.adjusted(inset, inset, -inset, -inset);
        const bool hoverButton = placed.button == RowButton::Flag;
        drawTintedTemplate(
            painter, QBFilterIconRenderer::symbolImageWithName(symbolNameOf(placed.button), QString()),
            symbolRect, hoverButton ? secondary : primary, hoverButton ? row.hoverOpacity : 1.0);
    }
    painter->restore();
}

}  // namespace quenbrook
