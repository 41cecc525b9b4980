#pragma once

#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectID.h"
#include "sidebar/DragSourceBehavior.h"
#include "sidebar/FavoritesDragDropSupport.h"
#include "sidebar/ui/FavoriteRowDelegate.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListView;
class QMenu;
class QStackedWidget;
class QDragEnterEvent;
class QDragMoveEvent;
class QDragLeaveEvent;
class QDropEvent;

namespace quenbrook {

class FavoritesListModel;
class DragSourceViewportHelper;
class FavoritesManagerWrapper;
class FileItem;
class ItemsManagerWrapper;
class MainWindowFocusRouter;
class RowMoveAnimator;
class StateFade;

// The favorites column of the main window: a "Favorites" header over the favorites (rows that select,
// open, show their menu and drag out, with drop places between them and after the last) or, with none,
// an empty state that takes items dragged from the items list. It keeps its own selection by object
// ID (so it follows its favorite through reloads and reorders, and can go stale), moves it with Up and
// Down, opens it with Return, removes it from the favorites with Delete, and lends reveal, open
// directly and rename to the items table while it has the focus. A new order of the favorites slides
// the rows over 0.25 s; the insertion mark and the file-drop highlight ease over 0.15 s. Main thread
// only.
class FavoritesView : public QWidget {
    Q_OBJECT

  public:
    struct Services {
        // Opens the item (directly: its own URL, never the source application's); empty: the item
        // actions handler.
        std::function<void(FileItem* item, bool directly)> openItem;
        std::function<void(FileItem* item)> revealItem;
        std::function<void()> beep;
        // The item action menu for the favorite alone, or null.
        std::function<QMenu*(FileItem* item, QWidget* parent)> menuForItem;
        // Starts the drag of a favorite with Move as its only action; empty: QDrag.
        std::function<void(QMimeData* data, const QPixmap& image)> startDrag;
        // File drops on folder and application favorites.
        FavoriteDropServices dropServices = FavoriteDropServices::shared();
    };

    FavoritesView(FavoritesManagerWrapper* favorites, ItemsManagerWrapper* itemsManager,
                  MainWindowFocusRouter* focusRouter, Services services, QWidget* parent = nullptr);
    FavoritesView(FavoritesManagerWrapper* favorites, ItemsManagerWrapper* itemsManager,
                  MainWindowFocusRouter* focusRouter, QWidget* parent = nullptr);
    ~FavoritesView() override;

    // ---- what the main window tells the panel ----
    // Whether the panel has the keyboard focus (the window's focus state is `favorites`).
    void setFocused(bool focused);
    bool isFocused() const { return states_.isFocused; }
    // Each new value asks for a selected favorite.
    void setSelectionRequest(int request);
    // Called when a row click should give the panel the focus; the main window moves its focus state.
    void setFocusRequestHandler(std::function<void()> handler) { requestFocus_ = std::move(handler); }

    // ---- state ----
    const std::optional<platform::ManagedObjectID>& selectedFavoriteID() const { return states_.selectedID; }
    FileItem* selectedFavorite() const;
    FavoritesShowMode showMode() const { return states_.showMode; }
    const FavoriteRowStates& rowStates() const { return states_; }
    bool showsEmptyState() const;
    QListView* listView() const { return list_; }
    QWidget* emptyState() const { return emptyState_; }

    // ---- animations, for tests ----
    static constexpr int kMoveDurationMs = 250;
    static constexpr int kHighlightDurationMs = 150;
    RowMoveAnimator* moveAnimator() const { return moveAnimator_; }
    StateFade* indicatorFade() const { return indicatorFade_; }
    StateFade* highlightFade() const { return highlightFade_; }
    // Every animation jumps to its end.
    void finishAnimations();

    // ---- operations; the key handlers answer whether they handled the key ----
    bool selectPreviousFavorite();
    bool selectNextFavorite();
    bool openSelectedFavorite();
    bool removeSelectedFavorite();
    void ensureSelection();
    void selectFavorite(FileItem* item);
    void revealSelectedFavorite();
    void openSelectedFavoriteDirectly();
    void renameSelectedFavorite();

    // ---- the rows as drag sources and drop targets ----
    // The drag helper on the list: one behaviour and one drop target per favorite, keyed by its object
    // ID's URI, and one for the end zone.
    DragSourceViewportHelper* dragHelper() const { return dragHelper_; }
    static QString rowKey(const FileItem* item);
    static const QString kEndZoneKey;
    // The drag image of a favorite: its icon fitted into 32 x 32, or the "doc" symbol.
    QPixmap dragImageFor(FileItem* item) const;
    static QPixmap makeDragImage(const QPixmap& image, const QString& symbolName, int side);

  Q_SIGNALS:
    void selectionChanged();
    // The last menu the right-click showed (tests).
    void menuShown(QMenu* menu);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void setSelectedID(std::optional<platform::ManagedObjectID> id);
    void updateKeyActions(bool focused);
    void clearKeyActions();
    void updateShownPage();
    void applyShowMode();
    void repaintRows();

    // The rows, for the drag helper.
    std::optional<QString> keyAt(const QPointF& position) const;
    FileItem* itemForKey(const QString& key) const;
    int rowForKey(const QString& key) const;
    DragSourceBehavior makeRowBehavior(const QString& key);
    std::shared_ptr<DragSourceDropTarget> makeRowDropTarget(const QString& key);
    void rowClicked(const QString& key, const DragSourceClick& click);
    std::unique_ptr<QMenu> rowMenu(const QString& key);
    std::optional<DragPayload> beginRowDrag(const QString& key);
    void moveDestinationTargeted(const QString& key, bool on);
    void retainRowKeys();

    QPointer<FavoritesManagerWrapper> favorites_;
    QPointer<ItemsManagerWrapper> itemsManager_;
    MainWindowFocusRouter* focusRouter_;
    Services services_;
    std::function<void()> requestFocus_;
    int selectionRequest_ = 0;
    bool keyActionsInstalled_ = false;

    FavoriteRowStates states_;
    FavoritesListModel* model_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* emptyState_ = nullptr;
    FavoriteRowDelegate* delegate_ = nullptr;
    RowMoveAnimator* moveAnimator_ = nullptr;
    StateFade* indicatorFade_ = nullptr;
    StateFade* highlightFade_ = nullptr;

    DragSourceViewportHelper* dragHelper_ = nullptr;
    std::unique_ptr<FavoriteMoveDropDestination> emptyStateDestination_;
    platform::ObserverToken showModeObservation_;
};

}  // namespace quenbrook
