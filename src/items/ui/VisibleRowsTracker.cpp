/*
 * Keeps one entry per item whose row is in view, created when the row is painted and erased once a
 * check finds it out of view or the model drops it. Scrolling checks at once, while resizes and
 * most model changes queue a check for the next turn of the event loop. Entries are erased before
 * rowWentAway is emitted, so listeners see a count that no longer includes the item.
 */
#include "items/ui/VisibleRowsTracker.h"

#include "items/ItemsTableRoles.h"
#include "model/FileItem.h"
#include "platform/store/ManagedObject.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <vector>

namespace quenbrook {

VisibleRowsTracker::VisibleRowsTracker(QAbstractItemView* view, QObject* parent)
    : QObject(parent), view_(view) {
    if (view_) {
        view_->viewport()->installEventFilter(this);
        connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { checkRowsStillInView(); });
    }
}

// view_ is a plain pointer that does not clear itself, so this has to run before the view is
// destroyed if the tracker outlives it. Model signals stay connected, and checkRowsStillInView
// then returns early.
void VisibleRowsTracker::detachView() {
    if (view_ == nullptr) {
        return;
    }
    view_->viewport()->removeEventFilter(this);
    disconnect(view_->verticalScrollBar(), nullptr, this, nullptr);
    view_ = nullptr;
}

void VisibleRowsTracker::setIconSources(FileItemIcons* icons, platform::UserDefaults* defaults) {
    icons_ = icons;
    defaults_ = defaults;
}

bool VisibleRowsTracker::eventFilter(QObject* watched, QEvent* event) {
    if (view_ && watched == view_->viewport() && event->type() == QEvent::Resize) {
        // The filter runs before the viewport handles the resize, so the check waits until the new
        // layout can be measured.
        QTimer::singleShot(0, this, [this] { checkRowsStillInView(); });
    }
    return false;
}

FileIconView* VisibleRowsTracker::rowPainted(FileItem* item, const QModelIndex& index) {
    watchModel(const_cast<QAbstractItemModel*>(index.model()));
    // An item painted at another index keeps its entry and its icon; only the index is updated.
    auto it = rows_.find(item);
    if (it != rows_.end()) {
        it->second.index = index;
        return it->second.icon.get();
    }
    Row row;
    row.index = index;
    row.icon = std::make_unique<FileIconView>(icons_, defaults_);
    connect(row.icon.get(), &FileIconView::iconApplied, this, &VisibleRowsTracker::iconApplied);
    // The pointer is taken before the row is moved into the map. It stays valid when the map
    // grows, since the icon lives on the heap, and ends with the row's entry.
    FileIconView* icon = row.icon.get();
    rows_.emplace(item, std::move(row));
    Q_EMIT rowAppeared(item);
    return icon;
}

// The signal is emitted while rows_ is being walked, so a directly connected slot must not add or
// drop rows.
void VisibleRowsTracker::iconApplied(const platform::ManagedObjectID& objectID) {
    for (const auto& [item, row] : rows_) {
        if (static_cast<platform::ManagedObject*>(item)->objectID() == objectID) {
            Q_EMIT rowIconChanged(row.index);
        }
    }
}

void VisibleRowsTracker::checkRowsStillInView() {
    if (!view_) {
        return;
    }
    const QRect viewport = view_->viewport()->rect();
    std::vector<FileItem*> gone;
    for (const auto& [item, row] : rows_) {
        // A persistent index can stay valid yet lead to another item after a change, so the item
        // is compared as well as the position.
        const bool inView = row.index.isValid() && fileItemAt(row.index) == item &&
                            view_->visualRect(row.index).intersects(viewport);
        if (!inView) {
            gone.push_back(item);
        }
    }
    // Erasing waits until the walk is over, as it would invalidate the loop's iterator.
    for (FileItem* item : gone) {
        rows_.erase(item);
        Q_EMIT rowWentAway(item);
    }
}

void VisibleRowsTracker::dropAllRows() {
    std::vector<FileItem*> gone;
    for (const auto& entry : rows_) {
        gone.push_back(entry.first);
    }
    // All entries go before the first signal: with three rows, every listener call sees a count of
    // 0, not 2, 1, 0.
    rows_.clear();
    for (FileItem* item : gone) {
        Q_EMIT rowWentAway(item);
    }
}

void VisibleRowsTracker::dropRowsIn(int first, int last) {
    std::vector<FileItem*> gone;
    for (const auto& [item, row] : rows_) {
        // Both ends are included: 2 to 4 drops rows 2, 3 and 4 and keeps 5. Entries whose index
        // has become invalid go too.
        if (!row.index.isValid() || (row.index.row() >= first && row.index.row() <= last)) {
            gone.push_back(item);
        }
    }
    for (FileItem* item : gone) {
        rows_.erase(item);
        Q_EMIT rowWentAway(item);
    }
}

void VisibleRowsTracker::watchModel(QAbstractItemModel* model) {
    if (!model || watchedModel_ == model) {
        return;
    }
    if (watchedModel_) {
        disconnect(watchedModel_, nullptr, this, nullptr);
    }
    watchedModel_ = model;
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { dropAllRows(); });
    // Removed rows go away while their items still exist.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { dropRowsIn(first, last); });
    // The view also has to react to these signals, so its row rectangles are read only after
    // control returns to the event loop.
    auto recheck = [this] { QTimer::singleShot(0, this, [this] { checkRowsStillInView(); }); };
    connect(model, &QAbstractItemModel::rowsInserted, this, recheck);
    connect(model, &QAbstractItemModel::rowsMoved, this, recheck);
    connect(model, &QAbstractItemModel::layoutChanged, this, recheck);
    connect(model, &QAbstractItemModel::dataChanged, this, recheck);
}

}  // namespace quenbrook
