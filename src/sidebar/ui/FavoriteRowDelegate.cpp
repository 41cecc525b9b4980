/*
 * Draws the rows of the favorites panel and works out their heights. Each row's item comes from
 * the model by role; a null item marks the end zone, which shows nothing but an insertion mark.
 * Height and drawing share the caption font, the line breaking and the margins, so a change to one
 * of these must reach both sizeHint() and paint(). The states are read through a pointer, so
 * whoever changes them has to ask for a repaint, or for a new layout if the show mode changed.
 */
#include "sidebar/ui/FavoriteRowDelegate.h"

#include "items/FileIconView.h"
#include "kit/ImageOperations.h"
#include "kit/StringUtils.h"
#include "model/FileItem.h"
#include "model/QBFilterIconRenderer.h"
#include "sidebar/FavoritesListModel.h"
#include "sidebar/ui/InsertionIndicator.h"
#include "sidebar/ui/StateFade.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace quenbrook {

namespace {

const platform::ManagedObjectID& idOf(const FileItem* item) {
    return static_cast<const platform::ManagedObject*>(item)->objectID();
}

// The role carries the item as a void pointer. It is null for the end zone, and also for an
// invalid index, which yields an empty variant.
FileItem* itemOf(const QModelIndex& index) {
    return static_cast<FileItem*>(index.data(FavoritesListModel::ItemRole).value<void*>());
}

// Replaces the colour's own alpha rather than scaling it; a caller that wants to keep it
// multiplies it in, as the drop outline does.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Blends linearly, alpha included: 0 gives from, 1 gives to. Going from a 0.3 fill to a 0.2 fill
// at amount 0.5 gives an alpha of 0.25.
QColor mixed(const QColor& from, const QColor& to, qreal amount) {
    const auto mix = [amount](float a, float b) { return a + (b - a) * static_cast<float>(amount); };
    QColor color;
    color.setRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                  mix(from.alphaF(), to.alphaF()));
    return color;
}

// The mark where a dragged favorite or item would land, centred in the area.
void drawInsertionIndicator(QPainter* painter, const QRect& area, const QColor& accent, qreal progress) {
    const qreal top = area.center().y() + 0.5 - InsertionIndicator::kHeight / 2.0;
    InsertionIndicator::paint(*painter, QRectF(area.left(), top, area.width(), InsertionIndicator::kHeight),
                              accent, progress);
}

}  // namespace

FavoriteRowDelegate::FavoriteRowDelegate(const FavoriteRowStates* states, QListView* view,
                                         FileItemIcons* icons, platform::UserDefaults* defaults)
    : QStyledItemDelegate(view), states_(states), view_(view), icons_(icons), defaults_(defaults) {}

FavoriteRowDelegate::~FavoriteRowDelegate() = default;

// Built from the object id, not the row number, so a fade follows its favorite when rows move.
QString FavoriteRowDelegate::rowKey(const QModelIndex& index) {
    FileItem* item = itemOf(index);
    return item != nullptr ? idOf(item).uriRepresentation() : QString(kEndZoneKey);
}

// Two points below the application font but at least 7: a 10-point font gives 8, an 8-point font
// gives 7. A font sized in pixels reports -1 points and counts as 10.
QFont FavoriteRowDelegate::captionFont() {
    QFont font = QApplication::font();
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(std::max<qreal>(7.0, size - 2.0));
    return font;
}

QRect FavoriteRowDelegate::stripRect(const QRect& rowRect) {
    return QRect(rowRect.left(), rowRect.top(), rowRect.width(), kStripHeight);
}

QRect FavoriteRowDelegate::contentRect(const QRect& rowRect) {
    return rowRect.adjusted(kOuterMargin, kStripHeight, -kOuterMargin, 0);
}

// Lets QTextLayout find the breaks, then elides each line on its own. An empty name or a width
// that is not positive gives no lines.
QStringList FavoriteRowDelegate::nameLines(const QString& name, const QFont& font, int width) {
    QStringList lines;
    if (name.isEmpty() || width <= 0) {
        return lines;
    }
    // Lines break between words only: a word wider than the column (a name without spaces, once a
    // scroll bar narrows it) is elided at its end, as the items list elides its names, rather than cut
    // into pieces.
    const QFontMetrics metrics(font);
    QTextLayout layout(name, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int consumed = 0;
    int lastStart = 0;
    while (lines.size() < kMaxNameLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        const QString text = name.mid(line.textStart(), line.textLength()).trimmed();
        lines << metrics.elidedText(text, Qt::ElideRight, width);
        lastStart = line.textStart();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // consumed stops short of the name's end when the line limit ended the loop. The last line is
    // then rebuilt from its start to the end of the name, so that the ellipsis shows that more
    // follows.
    if (consumed < name.size() && !lines.isEmpty()) {
        // Cut after the second line: the rest of the name goes into it, elided.
        lines.last() = metrics.elidedText(name.mid(lastStart).trimmed(), Qt::ElideRight, width);
    }
    return lines;
}

// Icons only gives 8 + 8 + 32 = 48. With the name too, at a line spacing of 15, one line adds 15 +
// 4 for 67 and two lines give 82.
QSize FavoriteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = view_ ? view_->viewport()->width() : option.rect.width();
    FileItem* item = itemOf(index);
    if (item == nullptr) {
        return QSize(width, kEndZoneHeight);
    }
    int height = kStripHeight + 2 * kPadding;
    const bool icon = states_->showMode != FavoritesShowMode::textOnly;
    const bool text = states_->showMode != FavoritesShowMode::iconsOnly;
    if (icon) {
        height += kIconSize;
    }
    if (text) {
        const QFont font = captionFont();
        // The same insets as in paint(): 2 of margin and 4 of padding on each side, 12 in all.
        // Were they to differ, the name could wrap into more lines than the row has room for.
        const int textWidth = width - 2 * kOuterMargin - 2 * kPadding;
        const auto lines =
            static_cast<int>(std::max<qsizetype>(1, nameLines(item->displayName(), font, textWidth).size()));
        height += lines * QFontMetrics(font).lineSpacing();
        if (icon) {
            height += kSpacing;
        }
    }
    return QSize(width, height);
}

// Finds or creates the item's icon view. The map is mutable because paint() is const, and it holds
// each view by unique_ptr, so the returned pointer stays valid while the entry is there.
FileIconView* FavoriteRowDelegate::iconViewFor(FileItem* item) const {
    auto it = iconViews_.find(idOf(item));
    if (it != iconViews_.end()) {
        return it->second.get();
    }
    auto view = std::make_unique<FileIconView>(icons_, defaults_);
    QPointer<QListView> list = view_;
    // paint() draws what is loaded at that moment; this signal brings the repaint that shows the
    // icon once it arrives.
    connect(view.get(), &FileIconView::iconApplied, this, [list] {
        if (list) {
            list->viewport()->update();
        }
    });
    FileIconView* raw = view.get();
    iconViews_.emplace(idOf(item), std::move(view));
    return raw;
}

// Only looks the icon up and never starts loading: a favorite not yet painted with an icon gives a
// null pixmap.
QPixmap FavoriteRowDelegate::loadedIcon(FileItem* item) const {
    if (item == nullptr) {
        return {};
    }
    auto it = iconViews_.find(idOf(item));
    return it != iconViews_.end() ? it->second->image() : QPixmap();
}

void FavoriteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QColor accent = option.palette.color(QPalette::Highlight);
    FileItem* item = itemOf(index);
    const bool targeted = states_->targetedRow == index.row() && states_->showsIndicator;
    const qreal mark =
        indicatorFade_ != nullptr ? indicatorFade_->value(rowKey(index)) : (targeted ? 1.0 : 0.0);
    if (item == nullptr) {
        drawInsertionIndicator(painter, option.rect, accent, mark);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QRect content = contentRect(option.rect);
    const bool isDropTarget = states_->fileDropTargetID && *states_->fileDropTargetID == idOf(item);
    const bool isSelected = states_->selectedID && *states_->selectedID == idOf(item);
    // The drop highlight eases over the selection's (or no) background.
    const qreal dropTarget =
        highlightFade_ != nullptr ? highlightFade_->value(rowKey(index)) : (isDropTarget ? 1.0 : 0.0);
    // Starts from the accent without alpha, not from black, so a highlight fading in keeps the
    // accent's hue.
    QColor fill = withAlpha(accent, 0.0);
    if (isSelected) {
        fill = states_->isFocused ? withAlpha(accent, 0.3) : withAlpha(QColor(Qt::gray), 0.3);
    }
    if (dropTarget > 0.0) {
        fill = mixed(fill, withAlpha(accent, 0.2), dropTarget);
    }
    if (fill.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(content), 6, 6);
        painter->fillPath(shape, fill);
    }
    if (dropTarget > 0.0) {
        // Stroked inside the edge: the 2-point line lies within the filled shape.
        QPen pen(withAlpha(accent, accent.alphaF() * dropTarget), 2, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(content).adjusted(1, 1, -1, -1), 5, 5);
    }

    const QRect inner = content.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const bool showIcon = states_->showMode != FavoritesShowMode::textOnly;
    const bool showText = states_->showMode != FavoritesShowMode::iconsOnly;
    int y = inner.top();
    if (showIcon) {
        const QRect iconRect(inner.left() + (inner.width() - kIconSize) / 2, y, kIconSize, kIconSize);
        FileIconView* icon = iconViewFor(item);
        icon->show(item, kIconSize);
        const QPixmap image = icon->image();
        if (!image.isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            // Fitted by its size in points, whatever its pixel density: 128 x 64 becomes 32 x 16
            // and sits 8 below the top of the icon area.
            QSize fitted =
                image.deviceIndependentSize().toSize().scaled(iconRect.size(), Qt::KeepAspectRatio);
            const QRect target(iconRect.left() + (iconRect.width() - fitted.width()) / 2,
                               iconRect.top() + (iconRect.height() - fitted.height()) / 2, fitted.width(),
                               fitted.height());
            painter->drawPixmap(target, image);
        } else {
            const int inset = kIconSize / 8;
            const QRect symbolRect = iconRect.adjusted(inset, inset, -inset, -inset);
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            const QPixmap symbol =
                tintedIconPixmap(QBFilterIconRenderer::symbolImageWithName(icon->placeholder(), QString()),
                                 symbolRect.size(), ratio, option.palette.color(QPalette::PlaceholderText));
            painter->drawPixmap(symbolRect, symbol);
        }
        // Moves on by the full icon height even while the icon is missing, so the name does not
        // jump when it loads.
        y += kIconSize + kSpacing;
    }
    if (showText) {
        const QFont font = captionFont();
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QFontMetrics metrics(font);
        for (const QString& line : nameLines(item->displayName(), font, inner.width())) {
            painter->drawText(QRect(inner.left(), y, inner.width(), metrics.lineSpacing()),
                              Qt::AlignHCenter | Qt::AlignVCenter, isolatedForDisplay(line));
            y += metrics.lineSpacing();
        }
    }
    painter->restore();
    // Drawn after the restore, so the pen, font and render hints set for the favorite do not reach
    // the mark.
    drawInsertionIndicator(painter, stripRect(option.rect), accent, mark);
}

}  // namespace quenbrook
