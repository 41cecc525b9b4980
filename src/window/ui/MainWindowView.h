#pragma once

#include "filters/FilterActions.h"
#include "items/MainWindowFocusRouter.h"
#include "platform/foundation/ObserverToken.h"
#include "window/FocusedPanel.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QVariantAnimation;

namespace quenbrook {

class Filter;
class ItemsListView;
class ItemsManagerWrapper;
class ControlsBarView;
class FilterManagerWrapper;
class FilterSelectionCoordinator;
class SidebarView;
class FavoritesManagerWrapper;
class FavoritesView;
class TipAnchor;
class ToolbarSearchField;

// The main window's content: its own toolbar row (Filters button, product menu, search field,
// Favorites button), the filter sidebar, the items list with the controls bar under it, and the
// favorites column. It owns the keyboard-focus state of the three panels and the window's key
// handling: the root sees only the keys its focused child leaves alone. Main thread only.
class MainWindowView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSidebarWidth = 44;
    static constexpr int kFavoritesWidth = 86;
    static constexpr int kSidebarAnimationMs = 200;
    static constexpr int kFavoritesAnimationMs = 250;
    // The sidebar takes the focus this long after it was shown, once it is on screen.
    static constexpr int kSidebarFocusDelayMs = 100;

    explicit MainWindowView(ItemsManagerWrapper* itemsManager, QWidget* parent = nullptr);
    // With the window's filter list model (owned by the caller); null: an empty one of its own.
    MainWindowView(ItemsManagerWrapper* itemsManager, FilterManagerWrapper* filterManager, QWidget* parent);
    ~MainWindowView() override;

    MainWindowFocusRouter& focusRouter() { return focusRouter_; }
    ItemsManagerWrapper* itemsManager() const { return itemsManager_; }
    FilterManagerWrapper& filterManager() const { return *filterManager_; }

    // The filter commands handed to the sidebar and the filter menus; none until the controller sets
    // them.
    const std::optional<FilterActions>& filterActions() const { return filterActions_; }
    void setFilterActions(std::optional<FilterActions> actions);

    // The items list model of the main window that is the active window, else null (the menus act on
    // it).
    static ItemsManagerWrapper* focusedItemsManager();

    // ---- view state ----
    std::optional<FocusedPanel> focusedPanel() const { return focusedPanel_; }
    // Moves the keyboard focus to the panel (none: out of the panels).
    void setFocusedPanel(std::optional<FocusedPanel> panel);
    // The sidebar column is shown (both columns) or hidden (items only).
    bool isSidebarShown() const { return sidebarShown_; }
    // The filter column's width when shown: wider by its scroll bar while the filters do not all fit.
    int sidebarWidth() const;
    bool showFavorites() const { return showFavorites_; }
    // Only grows; each increase asks the favorites panel to make sure a favorite is selected.
    int favoriteSelectionRequest() const { return favoriteSelectionRequest_; }
    const QString& searchText() const { return searchText_; }
    // Every change narrows the items list at once.
    void setSearchText(const QString& text);

    // ---- operations of the toolbar and the keys ----
    void toggleSidebar();
    void showSidebar();
    void hideSidebar();
    void focusItemsList();
    void focusFavorites();
    void showFavoritesAndFocus();
    void hideFavorites();
    void toggleFavorites();
    // Selects the filter (null: All Files) on the next turn of the main queue.
    void selectFilter(Filter* filter);

    // ---- key handlers; true when the key press was handled ----
    // Escape: closes the preview panel when it is open, else hides the window.
    bool closePreviewOrHideWindow();
    bool selectPreviousFilter();
    bool selectNextFilter();
    bool moveFocusLeft();
    bool moveFocusRight();
    bool selectFilterByDigit(const QString& characters);
    // Ctrl+1 and Ctrl+3: a hidden panel shows and takes the keyboard, a shown one takes the keyboard, a
    // focused one hides.
    void showFocusOrHideSidebar();
    void showFocusOrHideFavorites();

    // The decimal integer a key press's characters spell: an optional sign, then ASCII digits.
    static std::optional<int> decimalValue(const QString& characters);

    // ---- parts, for the controller and tests ----
    ToolbarSearchField* searchField() const { return searchField_; }
    QAbstractButton* filtersButton() const { return filtersButton_; }
    QAbstractButton* favoritesButton() const { return favoritesButton_; }
    SidebarView* sidebar() const { return sidebar_; }
    FilterSelectionCoordinator* filterSelection() const { return filterSelection_; }
    FavoritesView* favoritesPanel() const { return favoritesPanel_; }
    FavoritesManagerWrapper* favoritesManager() const { return favoritesManager_; }
    ItemsListView* itemsListView() const { return itemsListView_; }
    ControlsBarView* controlsBar() const { return controlsBar_; }
    // Whether a column is still sliding in or out.
    bool isAnimating() const;

  Q_SIGNALS:
    void focusedPanelChanged();
    void sidebarVisibilityChanged();
    void favoritesVisibilityChanged();
    void favoriteSelectionRequestChanged();
    void searchTextChanged();
    // A column came to rest after sliding in or out.
    void columnAnimationFinished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* buildToolbar();
    void addShortcut(QKeyCombination keys, std::function<void()> action);
    void onFocusChanged(QWidget* now);
    std::optional<FocusedPanel> panelContaining(const QWidget* widget) const;
    void setFocusState(std::optional<FocusedPanel> panel);
    void moveKeyboardFocus(std::optional<FocusedPanel> panel);
    void setSidebarShown(bool shown);
    void setShowFavorites(bool show, std::function<void()> completion);
    void animateColumn(QVariantAnimation* animation, QWidget* column, int targetWidth);
    void updateHelpTexts();

    ItemsManagerWrapper* itemsManager_;
    MainWindowFocusRouter focusRouter_;
    FilterManagerWrapper* filterManager_;
    FilterSelectionCoordinator* filterSelection_ = nullptr;
    std::optional<FilterActions> filterActions_;

    std::optional<FocusedPanel> focusedPanel_;
    bool sidebarShown_ = true;
    bool showFavorites_ = true;
    int favoriteSelectionRequest_ = 0;
    QString searchText_;

    QAbstractButton* filtersButton_ = nullptr;
    QAbstractButton* favoritesButton_ = nullptr;
    TipAnchor* favoritesTip_ = nullptr;
    ToolbarSearchField* searchField_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    ItemsListView* itemsListView_ = nullptr;
    ControlsBarView* controlsBar_ = nullptr;
    FavoritesManagerWrapper* favoritesManager_ = nullptr;
    FavoritesView* favoritesPanel_ = nullptr;
    QVariantAnimation* sidebarAnimation_ = nullptr;
    QVariantAnimation* favoritesAnimation_ = nullptr;
    // Runs when the favorites column has finished sliding in; a newer slide drops it.
    std::function<void()> favoritesCompletion_;
    platform::ObserverToken favoritesVisibleObservation_;
};

}  // namespace quenbrook
