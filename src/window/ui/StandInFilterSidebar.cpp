/*
 * Paints a column of tiles from the filter manager's list and turns a click on a tile into a call
 * of the selectFilter callback. It keeps no selection of its own: the manager's two signals
 * trigger a repaint, and paintEvent then reads the list and the selected filter afresh. Painting
 * and hit testing both use tileRect, so the two cannot drift apart. The manager is used without a
 * null check and must outlive the sidebar.
 */
#include "window/ui/StandInFilterSidebar.h"

#include "model/Filter.h"
#include "model/QBFilterIconRenderer.h"
#include "window/StandInFilterManagerWrapper.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quenbrook {

StandInFilterSidebar::StandInFilterSidebar(StandInFilterManagerWrapper* filters,
                                           std::function<void(Filter*)> selectFilter, QWidget* parent)
    : QWidget(parent), filters_(filters), selectFilter_(std::move(selectFilter)) {
    setObjectName(QStringLiteral("StandInFilterSidebar"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Filters"));
    QBFilterIconRenderer::prepareIconTheme();
    connect(filters_, &StandInFilterManagerWrapper::filtersChanged, this, qOverload<>(&QWidget::update));
    connect(filters_, &StandInFilterManagerWrapper::selectedFilterChanged, this,
            qOverload<>(&QWidget::update));
}

StandInFilterSidebar::~StandInFilterSidebar() = default;

// Centers the tile across the width and stacks the rows 38 px apart: row 0 starts at y = 6, row 1
// at 44, row 2 at 82.
QRect StandInFilterSidebar::tileRect(int row) const {
    const int x = (width() - kTileSize) / 2;
    return {x, kTileSpacing + row * (kTileSize + kTileSpacing), kTileSize, kTileSize};
}

void StandInFilterSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));

    const auto& filters = filters_->filters();
    // Row 0 stands for no filter and row n for filters[n - 1], which is why the loop runs up to
    // and including size().
    for (int row = 0; row <= static_cast<int>(filters.size()); ++row) {
        Filter* filter = row == 0 ? nullptr : filters[static_cast<size_t>(row - 1)];
        const QRect tile = tileRect(row);
        // With nothing selected both sides are null, so row 0 gets the highlight.
        if (filter == filters_->selectedFilter()) {
            QPainterPath path;
            path.addRoundedRect(tile, 7, 7);
            painter.fillPath(path, palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
        }
        const QIcon icon = filter ? filter->icon() : QIcon::fromTheme(QStringLiteral("view-list-symbolic"));
        if (!icon.isNull()) {
            icon.paint(&painter, tile.adjusted(7, 7, -7, -7));
        } else {
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(tile, Qt::AlignCenter, filter->localizedTitle().left(1));
        }
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // Inset by one pixel so that the 2 px pen is not cut off at the widget's edge.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void StandInFilterSidebar::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const auto& filters = filters_->filters();
    for (int row = 0; row <= static_cast<int>(filters.size()); ++row) {
        if (tileRect(row).contains(event->position().toPoint())) {
            if (selectFilter_) {
                selectFilter_(row == 0 ? nullptr : filters[static_cast<size_t>(row - 1)]);
            }
            // Leaves right after the callback, so the list is not read again once the callback may
            // have changed it. A click between tiles only takes the focus.
            return;
        }
    }
}

void StandInFilterSidebar::keyPressEvent(QKeyEvent* event) {
    // The arrows and digits belong to the window's key handling.
    event->ignore();
}

}  // namespace quenbrook
