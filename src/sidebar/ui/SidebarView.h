#pragma once

#include "filters/FilterActions.h"
#include "sidebar/FilterMenuItems.h"

#include <QListView>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QVariantAnimation;

namespace quenbrook {

class DragSourceViewportHelper;
class Filter;
class FilterManagerWrapper;
class RowMoveAnimator;
class StateFade;
class SidebarListModel;
class SidebarTips;

// The filter column of the main window: "All Files", a square tile per filter and a drop zone after
// the last one, in one list view whose delegate paints the tiles. A click selects (the drawn selection
// is the filter model's), a press moved more than 3 px drags a filter to another place, an image file
// dropped on a tile opens its name-and-icon editor, a right click opens the tile's filter menu. The
// keys go to the window. Shows the filters tip beside the column while tips allow it. A new order
// slides the tiles to their places and a new selection scrolls to its tile, both over 0.25 s; the
// insertion mark and the drop zone ease in and out over 0.15 s. Main thread.
class SidebarView : public QListView {
    Q_OBJECT

  public:
    static constexpr int kTileSide = 36;
    static constexpr int kIconSide = 20;
    static constexpr int kRowSpacing = 2;
    static constexpr int kOuterPadding = 4;
    static constexpr int kCornerRadius = 6;
    static constexpr int kDropZoneHeight = 16;
    static constexpr int kTargetedDropZoneHeight = 8;
    static constexpr int kDragImageSide = 32;
    static constexpr int kMoveDurationMs = 250;
    static constexpr int kScrollDurationMs = 250;
    static constexpr QLatin1StringView kFilterFallbackSymbol{"line.3.horizontal.decrease.circle"};
    static constexpr QLatin1StringView kAllFilesImage{"c-all"};
    static constexpr QLatin1StringView kAllFilesFallbackSymbol{"tray.full"};

    SidebarView(FilterManagerWrapper* filters, std::shared_ptr<SidebarTips> tips, QWidget* parent = nullptr);
    ~SidebarView() override;

    void setFilterActions(std::optional<FilterActions> actions) { filterActions_ = std::move(actions); }
    // Runs after a click selected a tile (the window moves the focus state to the sidebar).
    void setOnSelect(std::function<void()> onSelect) { onSelect_ = std::move(onSelect); }
    // Whether the sidebar panel holds the keyboard focus: the selection is accent-coloured then.
    void setPanelFocused(bool focused);
    bool isPanelFocused() const { return panelFocused_; }

    SidebarListModel* listModel() const { return model_; }
    DragSourceViewportHelper* dragHelper() const { return dragHelper_; }
    FilterManagerWrapper* filterManager() const;

    // The smallest scroll that shows the tile of the filter (null: All Files), animated while shown.
    void scrollToFilter(Filter* filter);
    // The width the scroll bar takes beside the tiles: its own while more filters than fit are listed,
    // else none. The column widens by it, so the tiles keep their size.
    int scrollBarSpace() const;
    // The tile's rectangle in global coordinates, computed now; none while it is not on screen.
    std::optional<QRect> tileGlobalRect(Filter* filter) const;
    // A widget placed over the tile now, for popovers; null while the tile is not on screen.
    QWidget* anchorWidget(Filter* filter);
    // The tile's rectangle in the viewport.
    QRect tileRect(int row) const;
    // The tile's context menu entries, and the menu built from them.
    std::vector<FilterMenuItems::Entry> menuEntries(Filter* filter);
    std::unique_ptr<QMenu> makeContextMenu(Filter* filter);

    // ---- drag state, for the delegate and tests ----
    // The row whose indicator shows above it (-1: none).
    int indicatorRow() const { return indicatorRow_; }
    bool isDropZoneTargeted() const { return zoneTargeted_; }
    bool isTipShown() const { return tipShown_; }
    void updateTip();

    // ---- animations, for tests ----
    RowMoveAnimator* moveAnimator() const { return moveAnimator_; }
    // The insertion mark's progress per row key, and the drop zone's targeted state.
    StateFade* indicatorFade() const { return indicatorFade_; }
    StateFade* dropZoneFade() const { return zoneFade_; }
    QVariantAnimation* scrollAnimation() const { return scrollAnimation_; }
    // Every animation jumps to its end.
    void finishAnimations();
    // The height of the band above the row's tile that the insertion mark takes now.
    int indicatorBand(int row) const;

  Q_SIGNALS:
    void contextMenuShown(QMenu* menu);
    void scrollBarSpaceChanged();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    class TileDelegate;
    int rowAtPosition(const QPointF& position) const;
    void setDropState(int indicatorRow, bool zoneTargeted);
    // The row a reorder drop at this position targets: a filter row or the zone; -1 otherwise.
    int reorderRowAt(const QPointF& position) const;
    bool canTake(int row) const;
    // The selected filter's tile back in view, at once, after the column got lower.
    void keepSelectionInView();
    void handleImageDrop(const QString& key, const QUrl& url);

    QPointer<FilterManagerWrapper> filters_;
    std::shared_ptr<SidebarTips> tips_;
    SidebarListModel* model_ = nullptr;
    DragSourceViewportHelper* dragHelper_ = nullptr;
    std::optional<FilterActions> filterActions_;
    std::function<void()> onSelect_;
    bool panelFocused_ = false;
    int indicatorRow_ = -1;
    bool zoneTargeted_ = false;
    bool tipShown_ = false;
    QWidget* anchor_ = nullptr;
    RowMoveAnimator* moveAnimator_ = nullptr;
    StateFade* indicatorFade_ = nullptr;
    StateFade* zoneFade_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;
    QString scrollKey_;
    int scrollBarSpace_ = 0;
};

}  // namespace quenbrook
