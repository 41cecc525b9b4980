/*
 * Shows the filters as a column of icon tiles and handles selecting, reordering and icon drops on
 * it. SidebarListModel supplies the rows and their keys, TileDelegate sizes and paints them, and
 * DragSourceViewportHelper works through callbacks that look a filter up by its key. Incoming drag
 * events go through reorderRowAt and canTake to setDropState, whose two fades change row heights,
 * so each fade step lays the list out again. When the order of keys changes, RowMoveAnimator
 * slides the tiles. sizeHint, paint and tileRect all build on indicatorBand and must agree on
 * where a tile sits.
 */
#include "sidebar/ui/SidebarView.h"

#include "kit/ImageOperations.h"
#include "model/Filter.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/StringTable.h"
#include "sidebar/DragImage.h"
#include "sidebar/FilterIconImageDropTarget.h"
#include "sidebar/FilterManagerWrapper.h"
#include "sidebar/SidebarListModel.h"
#include "sidebar/SidebarTips.h"
#include "sidebar/ui/DragSourceViewportHelper.h"
#include "sidebar/ui/FilterAnchorRegistry.h"
#include "sidebar/ui/FilterMenu.h"
#include "sidebar/ui/InsertionIndicator.h"
#include "sidebar/ui/RowMoveAnimator.h"
#include "sidebar/ui/StateFade.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quenbrook {

namespace {

// Tells the all-files tile apart in the drag helper's callbacks, where any other key is read as a
// filter's URI.
const QString kAllFiles = QStringLiteral("allFiles");

QIcon allFilesIcon() {
    // The built-in image comes first; the symbol only steps in when that icon is null.
    QIcon icon = QBFilterIconRenderer::builtInIconWithName(QString(SidebarView::kAllFilesImage));
    if (icon.isNull()) {
        icon = QBFilterIconRenderer::symbolImageWithName(QString(SidebarView::kAllFilesFallbackSymbol), {});
    }
    return icon;
}

}  // namespace

// Paints the tiles: the selection background, the icon, and the insertion mark in its band.
class SidebarView::TileDelegate : public QStyledItemDelegate {
  public:
    explicit TileDelegate(SidebarView* view) : QStyledItemDelegate(view), view_(view) {}

    // The row height includes the opening band, which pushes the tile and the rows after it down.
    // A change to these sums needs the same change in paint and tileRect, or clicks and drops miss
    // the painted tile.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int row = index.row();
        const int band = view_->indicatorBand(row);
        switch (view_->listModel()->kind(row)) {
            case SidebarListModel::RowKind::allFiles:
                return {kTileSide, kOuterPadding + kTileSide + kRowSpacing};
            case SidebarListModel::RowKind::filter:
                return {kTileSide, band + kTileSide + kRowSpacing};
            case SidebarListModel::RowKind::dropZone: {
                // Eases between the two heights with the targeted state.
                const qreal targeted = view_->dropZoneFade()->value(QString(SidebarListModel::kDropZoneKey));
                // At a targeted value of 0.5 the zone is halfway between its two heights, rounded
                // to a whole pixel.
                const int zone = static_cast<int>(
                    std::lround(kDropZoneHeight + (kTargetedDropZoneHeight - kDropZoneHeight) * targeted));
                return {kTileSide, band + zone + kOuterPadding};
            }
        }
        return {};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const QPalette& palette = view_->palette();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Looked up by key rather than row, so the mark stays with its row when rows are inserted
        // or removed during the fade.
        const qreal mark = view_->indicatorFade()->value(view_->listModel()->key(row));
        if (mark > 0.0) {
            // The mark's frame hangs from the top of the row while its band opens.
            const QRectF band(option.rect.left(), option.rect.top(), option.rect.width(),
                              InsertionIndicator::kHeight);
            InsertionIndicator::paint(*painter, band, palette.color(QPalette::Highlight), mark);
        }
        const auto kind = view_->listModel()->kind(row);
        // The drop zone has no tile; all it can show is the mark above it.
        if (kind == SidebarListModel::RowKind::dropZone) {
            painter->restore();
            return;
        }
        // At the row's drawn place, which slides while the order changes.
        const QRect tile((view_->viewport()->width() - kTileSide) / 2,
                         option.rect.top() + view_->indicatorBand(row) + (row == 0 ? kOuterPadding : 0),
                         kTileSide, kTileSide);
        Filter* filter = view_->listModel()->filter(row);
        FilterManagerWrapper* filters = view_->filterManager();
        // A null selected filter stands for all files, and that row's filter is null as well. The
        // kind test keeps another row without a filter from looking selected along with it.
        const bool selected = filters != nullptr && filters->selectedFilter() == filter &&
                              (kind == SidebarListModel::RowKind::allFiles || filter != nullptr);
        if (selected) {
            QColor background =
                view_->isPanelFocused() ? palette.color(QPalette::Highlight) : QColor(Qt::gray);
            background.setAlphaF(0.3f);
            QPainterPath path;
            path.addRoundedRect(QRectF(tile), kCornerRadius, kCornerRadius);
            painter->fillPath(path, background);
        }
        QIcon icon;
        QColor tint = palette.color(QPalette::Text);
        bool tinted = true;
        if (kind == SidebarListModel::RowKind::allFiles) {
            icon = allFilesIcon();
        } else if (filter != nullptr) {
            icon = filter->icon();
            if (icon.isNull()) {
                icon = QBFilterIconRenderer::symbolImageWithName(QString(kFilterFallbackSymbol), {});
            }
            // Icons that carry their own colours are drawn as they are; only template icons take
            // the tint.
            tinted = filter->iconUsesTemplateRendering();
            // Template icons: primary when selected, secondary otherwise.
            tint = selected ? palette.color(QPalette::Text) : palette.color(QPalette::PlaceholderText);
        }
        // QRect::center() rounds down for even sizes, and the + 1 makes up for it. With a 32 px
        // tile starting at 0 the centre is 15, so a 16 px icon starts at 15 - 8 + 1 = 8 and has 8
        // px on both sides.
        const QRect iconRect(tile.center().x() - kIconSide / 2 + 1, tile.center().y() - kIconSide / 2 + 1,
                             kIconSide, kIconSide);
        if (!icon.isNull()) {
            // The pixmap is requested at the screen's pixel ratio, so it stays sharp on
            // high-density displays while the layout is done in logical pixels.
            const qreal ratio = view_->devicePixelRatioF();
            const QPixmap pixmap = tinted ? tintedIconPixmap(icon, iconRect.size(), ratio, tint)
                                          : icon.pixmap(iconRect.size(), ratio);
            // Fitted into the frame, aspect kept.
            const QSizeF size =
                pixmap.deviceIndependentSize().scaled(QSizeF(iconRect.size()), Qt::KeepAspectRatio);
            const QRectF target(QPointF(iconRect.center().x() + 0.5 - size.width() / 2,
                                        iconRect.center().y() + 0.5 - size.height() / 2),
                                size);
            painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        }
        painter->restore();
    }

  private:
    SidebarView* view_;
};

// The order of the steps matters. The model comes first, because RowMoveAnimator needs it; the
// fades come before the delegate, whose sizeHint reads them; and the delegate comes before the
// animator, which asks for the rows' rectangles in its constructor.
SidebarView::SidebarView(FilterManagerWrapper* filters, std::shared_ptr<SidebarTips> tips, QWidget* parent)
    : QListView(parent), filters_(filters), tips_(tips ? std::move(tips) : SidebarTips::shared()) {
    setObjectName(QStringLiteral("SidebarView"));
    setAccessibleName(platform::StringTable::text("Filters"));
    QBFilterIconRenderer::prepareIconTheme();
    model_ = new SidebarListModel(filters, this);
    setModel(model_);
    QPointer<SidebarView> visible(this);
    // Asked through a QPointer, so the fades get a plain false once the view is gone.
    const auto canAnimate = [visible] { return visible && visible->isVisible(); };
    indicatorFade_ = new StateFade(InsertionIndicator::kFadeMs, canAnimate, this);
    zoneFade_ = new StateFade(InsertionIndicator::kFadeMs, canAnimate, this);
    for (StateFade* fade : {indicatorFade_, zoneFade_}) {
        // The band and the zone change the rows' heights while they ease.
        connect(fade, &StateFade::changed, this, [this] {
            doItemsLayout();
            viewport()->update();
        });
    }
    setItemDelegate(new TileDelegate(this));
    moveAnimator_ = new RowMoveAnimator(
        this, [this](int row) { return model_->key(row); }, kMoveDurationMs);
    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(kScrollDurationMs);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    // The animated value is the scroll bar's value itself, so start and end must be set in the
    // bar's units, as scrollToFilter does.
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    connect(scrollAnimation_, &QAbstractAnimation::finished, this, [this] {
        // The rows may have moved meanwhile: end with the tile in view.
        const int row = model_->rowOfKey(scrollKey_);
        if (row >= 0) {
            scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
        }
    });
    setSelectionMode(QAbstractItemView::NoSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setDragEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Comes after setDragDropMode, which turns accepting drops off for NoDragDrop. The item view's
    // own drag and drop stays off, and this class's event handlers decide instead.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // More filters than the window's height holds: a scroll bar shows how far the column goes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        // A maximum of 0 means everything fits and the bar is hidden, so no room is reserved. The
        // exchange below stores the new width and compares it with the old one, so the signal is
        // sent only when the width really changes.
        const int space =
            maximum > 0 ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) : 0;
        if (space != std::exchange(scrollBarSpace_, space)) {
            Q_EMIT scrollBarSpaceChanged();
        }
    });
    // Rows differ in height and change it while a band or the drop zone eases, so the view must
    // measure each one.
    setUniformItemSizes(false);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);

    // One hidden widget that anchorWidget moves over a tile, for callers that need a widget to
    // attach to where there is only a painted tile.
    anchor_ = new QWidget(viewport());
    anchor_->setObjectName(QStringLiteral("FilterTileAnchor"));
    anchor_->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor_->hide();

    // The callbacks below hold guarded pointers and check them at each use, since a click or the
    // end of a drag may come after the manager or the view is gone.
    QPointer<FilterManagerWrapper> guarded(filters);
    QPointer<SidebarView> self(this);
    dragHelper_ = new DragSourceViewportHelper(
        this,
        [self](const QPointF& position) -> std::optional<QString> {
            if (!self) {
                return std::nullopt;
            }
            // First step of a press: decides which key it belongs to. No key means that the press
            // is not on a tile.
            const int row = self->rowAtPosition(position);
            if (row < 0 || self->model_->kind(row) == SidebarListModel::RowKind::dropZone) {
                return std::nullopt;
            }
            // Only the tile itself: the spacing and the indicator band belong to nobody.
            if (!self->tileRect(row).contains(position.toPoint())) {
                return std::nullopt;
            }
            return self->model_->key(row);
        },
        [self, guarded](const QString& key) {
            DragSourceBehavior behavior;
            behavior.operationMask = Qt::MoveAction;
            behavior.rightClick = DragSourceBehavior::ForwardToContent{};
            if (key == kAllFiles) {
                // This tile takes clicks but offers nothing to drag, since all files has no place
                // in the filters' order.
                behavior.beginDrag = [] { return std::optional<DragPayload>(); };
                behavior.click = [self, guarded](const DragSourceClick&) {
                    if (!guarded) {
                        return;
                    }
                    // Null selects all files, in line with how paint recognises that tile.
                    guarded->setSelectedFilter(nullptr);
                    if (self && self->onSelect_) {
                        self->onSelect_();
                    }
                };
                return behavior;
            }
            behavior.beginDrag = [guarded, key]() -> std::optional<DragPayload> {
                // Looked up when the drag starts, not when the behaviour is built, so a filter
                // deleted in between is not touched.
                Filter* filter = guarded ? guarded->filterForURI(QUrl(key)) : nullptr;
                if (guarded && filter) {
                    // canTake relies on this during the drag: without a dragged filter no row
                    // accepts the move. endDrag and dropEvent reset it.
                    guarded->setDraggedFilter(filter);
                }
                DragPayload payload;
                payload.mimeData = std::make_unique<QMimeData>();
                // The object URI only, as a URL: nothing else travels.
                payload.mimeData->setUrls({QUrl(key)});
                payload.image = makeDragImage(filter ? filter->icon() : QIcon(),
                                              QString(kFilterFallbackSymbol), kDragImageSide);
                return payload;
            };
            behavior.endDrag = [guarded] {
                if (guarded) {
                    guarded->setDraggedFilter(nullptr);
                }
            };
            behavior.click = [self, guarded, key](const DragSourceClick&) {
                if (!guarded) {
                    return;
                }
                // A key that no longer leads to a filter leaves the selection as it was, and
                // onSelect_ is not called.
                if (Filter* filter = guarded->filterForURI(QUrl(key))) {
                    guarded->setSelectedFilter(filter);
                    if (self && self->onSelect_) {
                        self->onSelect_();
                    }
                }
            };
            return behavior;
        },
        [self](const QString& key) -> std::shared_ptr<DragSourceDropTarget> {
            // All files has no icon to replace, so it gets no image drop target.
            if (key == kAllFiles) {
                return nullptr;
            }
            return std::make_shared<FilterIconImageDropTarget>([self, key](const QUrl& url) {
                if (self) {
                    self->handleImageDrop(key, url);
                }
            });
        });

    if (filters_) {
        // A selection changes colours but no heights, so a repaint is enough and the layout is
        // kept.
        connect(filters_, &FilterManagerWrapper::selectedFilterChanged, viewport(),
                qOverload<>(&QWidget::update));
        connect(filters_, &FilterManagerWrapper::filtersChanged, this, [this] {
            // The helper keeps state by row key. The live keys are collected so that it can drop
            // those of removed filters; all files is added by hand because it is not one of the
            // manager's filters.
            QSet<QString> keys;
            for (Filter* filter : filters_->filters()) {
                keys.insert(FilterManagerWrapper::uriString(filter));
            }
            keys.insert(kAllFiles);
            dragHelper_->router().retainRows(keys);
        });
        connect(filters_, &FilterManagerWrapper::draggedFilterChanged, this, [this] {
            // The end of a drag also takes the mark away when no leave or drop event reaches this
            // view.
            if (!filters_->draggedFilter()) {
                setDropState(-1, false);
            }
        });
    }
    tips_->setChangeHandler([self] {
        if (self) {
            self->updateTip();
        }
    });
    // Lets code that knows only a filter find its tile; the destructor must unregister the view
    // again.
    FilterAnchorRegistry::shared().registerSource(
        this, [self](Filter* filter) { return self ? self->anchorWidget(filter) : nullptr; },
        [self](Filter* filter) { return self ? self->tileGlobalRect(filter) : std::nullopt; });
}

SidebarView::~SidebarView() {
    moveAnimator_->detach();
    // The registry is shared, so its callbacks are taken out rather than left pointing at a view
    // that is gone.
    FilterAnchorRegistry::shared().unregister(this);
    if (tips_) {
        // tips_ may be the shared instance and live on, so the handler is cleared, and a tip is
        // hidden only if this view is the one that showed it.
        tips_->setChangeHandler({});
        if (tipShown_) {
            tips_->hideFiltersTip();
        }
    }
}

FilterManagerWrapper* SidebarView::filterManager() const {
    return filters_.data();
}

void SidebarView::setPanelFocused(bool focused) {
    if (focused == panelFocused_) {
        return;
    }
    panelFocused_ = focused;
    viewport()->update();
}

int SidebarView::rowAtPosition(const QPointF& position) const {
    const QModelIndex index = indexAt(position.toPoint());
    return index.isValid() ? index.row() : -1;
}

int SidebarView::indicatorBand(int row) const {
    if (row < 0 || row >= model_->rowCount()) {
        return 0;
    }
    const qreal progress = indicatorFade_->value(model_->key(row));
    // The band opens in whole pixels from 0 to 14; at progress 0.5 it is 7. A row without a mark
    // has progress 0 and so no band.
    return static_cast<int>(std::lround(InsertionIndicator::kHeight * progress));
}

// Based on the laid-out place, not the sliding one: while RowMoveAnimator runs, hit tests and
// anchors already use the tile's final position.
QRect SidebarView::tileRect(int row) const {
    const QRect rect = visualRect(model_->index(row, 0));
    const int top = rect.top() + indicatorBand(row) + (row == 0 ? kOuterPadding : 0);
    return {(viewport()->width() - kTileSide) / 2, top, kTileSide, kTileSide};
}

void SidebarView::scrollToFilter(Filter* filter) {
    const int row = model_->rowOf(filter);
    if (row < 0) {
        return;
    }
    // Kept for the finished handler, which looks the row up again once the scroll ends.
    scrollKey_ = model_->key(row);
    QScrollBar* bar = verticalScrollBar();
    const QRect rect = visualRect(model_->index(row, 0));
    const int height = viewport()->height();
    int target = bar->value();
    // A row above the viewport, or one taller than it, is aligned at its top. Otherwise a row
    // below is moved just far enough: with a height of 300 and a row bottom at 329 the bar moves
    // by 329 - 300 + 1 = 30, and the row ends on the last pixel line, 299.
    if (rect.top() < 0 || rect.height() > height) {
        target += rect.top();
    } else if (rect.bottom() >= height) {
        target += rect.bottom() - height + 1;
    }
    target = std::clamp(target, bar->minimum(), bar->maximum());
    // Stopped before the early returns, or an older scroll would carry on and leave the right
    // position again.
    scrollAnimation_->stop();
    if (target == bar->value()) {
        return;
    }
    // A hidden view jumps straight to the target, so no timer is started for it.
    if (!isVisible()) {
        bar->setValue(target);
        return;
    }
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

int SidebarView::scrollBarSpace() const {
    return scrollBarSpace_;
}

void SidebarView::keepSelectionInView() {
    // A running scroll already has a target of its own, and moving the bar here would fight it.
    if (!filters_ || scrollAnimation_->state() != QAbstractAnimation::Stopped) {
        return;
    }
    const int row = model_->rowOf(filters_->selectedFilter());
    if (row < 0) {
        return;
    }
    const QRect tile = tileRect(row);
    // A tile that is fully visible is left alone, so a resize moves the column only when it has
    // to. With no height there is nothing to bring into view.
    if (viewport()->rect().contains(tile) || viewport()->height() <= 0) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Leaves kOuterPadding between the tile and the edge it was hidden behind; the clamp trims
    // that at both ends of the column.
    const int target = tile.top() < 0
                           ? bar->value() + tile.top() - kOuterPadding
                           : bar->value() + tile.bottom() - viewport()->height() + 1 + kOuterPadding;
    bar->setValue(std::clamp(target, bar->minimum(), bar->maximum()));
}

void SidebarView::finishAnimations() {
    if (scrollAnimation_->state() != QAbstractAnimation::Stopped) {
        // Jumps to the end instead of stopping, so the bar reaches its target and the finished
        // handler runs.
        scrollAnimation_->setCurrentTime(scrollAnimation_->duration());
    }
    indicatorFade_->finish();
    zoneFade_->finish();
    moveAnimator_->finish();
}

std::optional<QRect> SidebarView::tileGlobalRect(Filter* filter) const {
    const int row = model_->rowOf(filter);
    // Null, the all-files selection, is turned down even if it has a row: only a real filter has a
    // tile to point at.
    if (filter == nullptr || row < 0 || !isVisible() || width() <= 0) {
        return std::nullopt;
    }
    const QRect tile = tileRect(row);
    // A partly scrolled-out tile still counts and yields its whole rectangle, not just the visible
    // part.
    if (!viewport()->rect().intersects(tile)) {
        return std::nullopt;
    }
    return QRect(viewport()->mapToGlobal(tile.topLeft()), tile.size());
}

QWidget* SidebarView::anchorWidget(Filter* filter) {
    if (!tileGlobalRect(filter)) {
        return nullptr;
    }
    // The anchor is shared, so the next call for another filter moves it; a caller should not
    // count on it staying over this tile.
    anchor_->setGeometry(tileRect(model_->rowOf(filter)));
    return anchor_;
}

std::vector<FilterMenuItems::Entry> SidebarView::menuEntries(Filter* filter) {
    // The anchor lookup is passed as a function that goes through the registry, so it is resolved
    // when it is called and not while the entries are built.
    return FilterMenuItems::entries(filter, FilterMenuItems::Placement::sidebarRow, filterActions_,
                                    [](Filter* f) { return FilterAnchorRegistry::shared().anchorView(f); });
}

std::unique_ptr<QMenu> SidebarView::makeContextMenu(Filter* filter) {
    auto menu = std::make_unique<FilterContextMenu>(this);
    populateFilterMenu(menu.get(), menuEntries(filter));
    return menu;
}

void SidebarView::handleImageDrop(const QString& key, const QUrl& url) {
    // Without an editor callback a dropped image has nowhere to go, so it is ignored.
    if (!filterActions_ || !filterActions_->editIconAndName || !filters_) {
        return;
    }
    // The drop target holds only the key, so a filter removed since it was made is noticed here.
    Filter* filter = filters_->filterForURI(QUrl(key));
    if (filter == nullptr) {
        return;
    }
    filterActions_->editIconAndName(filter, url, anchorWidget(filter));
}

// ---- keys and menus ------------------------------------------------------------------------------------

void SidebarView::keyPressEvent(QKeyEvent* event) {
    // Up, Down, Left, Right and the digits belong to the window's key handling, and so does the rest.
    event->ignore();
}

void SidebarView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAtPosition(viewport()->mapFrom(this, event->pos()));
    Filter* filter = row >= 0 ? model_->filter(row) : nullptr;
    // The row is wider and taller than its tile. A click in the spacing or the band, or on a row
    // without a filter, is passed on and opens no menu.
    if (filter == nullptr || !tileRect(row).contains(viewport()->mapFrom(this, event->pos()))) {
        event->ignore();
        return;
    }
    // popup() returns at once, so the menu must outlive this function. It is released from the
    // unique_ptr and deletes itself when it closes.
    QMenu* menu = makeContextMenu(filter).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Sent before the menu opens, so a listener can still reach it in its initial state.
    Q_EMIT contextMenuShown(menu);
    menu->popup(event->globalPos());
    event->accept();
}

// ---- reorder drops -----------------------------------------------------------------------------------

int SidebarView::reorderRowAt(const QPointF& position) const {
    int row = rowAtPosition(position);
    if (row < 0) {
        // Below the last row: the zone's clear area reaches down to the end of the column.
        const int zone = model_->rowCount() - 1;
        // With the zone's top at 400, a point at 650 under the last row still counts as the zone.
        // A point that misses every row but lies above the zone keeps -1.
        if (position.y() >= visualRect(model_->index(zone, 0)).top()) {
            row = zone;
        }
    }
    // All files stays first, so nothing can be placed in front of it.
    if (row < 0 || model_->kind(row) == SidebarListModel::RowKind::allFiles) {
        return -1;
    }
    return row;
}

bool SidebarView::canTake(int row) const {
    // Only a drag that began on one of the tiles has set draggedFilter, so URLs dragged in while
    // none is set are refused.
    if (!filters_ || row < 0 || filters_->draggedFilter() == nullptr) {
        return false;
    }
    // The same question dropEvent asks, so the mark appears only where a drop would really move
    // the filter.
    return filters_->moveIndices(filters_->draggedFilter(), model_->filter(row)).has_value();
}

void SidebarView::setDropState(int indicatorRow, bool zoneTargeted) {
    // Move events come in a steady stream; without this check each one would force a new layout.
    if (indicatorRow == indicatorRow_ && zoneTargeted == zoneTargeted_) {
        return;
    }
    indicatorRow_ = indicatorRow;
    zoneTargeted_ = zoneTargeted;
    // The fades relayout the rows as they ease.
    indicatorFade_->setOnly(indicatorRow >= 0 ? std::optional<QString>(model_->key(indicatorRow))
                                              : std::nullopt);
    // The mark and the zone's height are separate states, as the zone can be targeted without
    // taking the filter.
    zoneFade_->setOn(QString(SidebarListModel::kDropZoneKey), zoneTargeted);
    // Lays out at once, so the change shows even when a fade settles without easing.
    doItemsLayout();
    viewport()->update();
}

void SidebarView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Taken so that the moves keep coming; each move answers for its row.
    event->accept();
    dragMoveEvent(event);
    // dragMoveEvent may have ignored the event for this row, and that answer must not end the drag
    // here.
    event->accept();
}

void SidebarView::dragMoveEvent(QDragMoveEvent* event) {
    const int row = reorderRowAt(event->position());
    const bool targeted = row >= 0 && event->mimeData()->hasUrls();
    const bool take = targeted && canTake(row);
    const int zone = model_->rowCount() - 1;
    // Over the zone with a move that is refused, the zone still grows to its targeted height but
    // no mark appears.
    setDropState(take ? row : -1, targeted && row == zone);
    if (take) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void SidebarView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropState(-1, false);
    event->accept();
}

void SidebarView::dropEvent(QDropEvent* event) {
    // Read before setDropState: closing the band and the zone shifts the rows, and the same point
    // could then fall on another one.
    const int row = reorderRowAt(event->position());
    setDropState(-1, false);
    if (!filters_) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL counts, as a drag from a tile carries exactly one. A URL that matches no
    // filter is ignored below.
    Filter* moved = !urls.isEmpty() && row >= 0 ? filters_->filterForURI(urls.front()) : nullptr;
    Filter* target = row >= 0 ? model_->filter(row) : nullptr;
    // Checked again rather than taken from the last move event, since the filters may have changed
    // in the meantime.
    if (moved != nullptr && filters_->moveIndices(moved, target)) {
        filters_->moveFilter(moved, target);
        filters_->setDraggedFilter(nullptr);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    // A refused drop ends the drag as well; otherwise the filter would still count as dragged and
    // canTake would go on accepting.
    filters_->setDraggedFilter(nullptr);
    event->ignore();
}

// ---- the tip -----------------------------------------------------------------------------------------

void SidebarView::updateTip() {
    const bool show =
        tips_ && tips_->allowsTips() && tips_->isFiltersTipCurrent() && isVisible() && width() > 0;
    if (show) {
        // Called on every update while the tip applies, not just the first, so it gets the
        // column's present screen rectangle.
        tips_->showFiltersTip(QRect(mapToGlobal(QPoint(0, 0)), size()));
    } else if (tipShown_ && tips_) {
        tips_->hideFiltersTip();
    }
    // Remembers whether this view's tip is up, so a later call hides only what was shown from
    // here.
    tipShown_ = show;
}

void SidebarView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    updateTip();
}

void SidebarView::hideEvent(QHideEvent* event) {
    // No timer runs for a hidden column.
    finishAnimations();
    QListView::hideEvent(event);
    // The view is no longer visible at this point, so this call takes the tip down.
    updateTip();
}

void SidebarView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A lower window leaves the selected tile where the person can still see it.
    if (event->size().height() != event->oldSize().height()) {
        keepSelectionInView();
    }
    // A column collapsed to zero width may still count as visible and get no hide event, so the
    // tip is withdrawn here.
    if (tipShown_ && width() == 0) {
        updateTip();
    }
}

void SidebarView::wheelEvent(QWheelEvent* event) {
    // The user's own scroll wins over the scroll to the selection.
    scrollAnimation_->stop();
    QListView::wheelEvent(event);
}

void SidebarView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The selected tile's background depends on isPanelFocused(), which is asked again at each
    // paint.
    viewport()->update();
}

void SidebarView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

}  // namespace quenbrook
