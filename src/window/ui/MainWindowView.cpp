/*
 * Lays out the main window's toolbar and three columns, and keeps one focus record in step with
 * the real keyboard focus. Commands go through setFocusedPanel, which records the panel and then
 * moves the keyboard; focus moves made elsewhere arrive through onFocusChanged and only update the
 * record. Each side column pairs a shown flag with a width animation: the flag changes at once,
 * while a column that slides out is hidden only when its slide ends. The key handlers read the
 * record and the flags to pick a target, and they queue filter choices instead of applying them on
 * the spot.
 */
#include "window/ui/MainWindowView.h"

#include "integrations/TipCenter.h"
#include "integrations/ui/BrowserExtensionSuggestionBanner.h"
#include "integrations/ui/TipPopover.h"
#include "items/ItemsManagerWrapper.h"
#include "items/PreviewPanel.h"
#include "items/ui/ItemsListView.h"
#include "kit/SettingKeys.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "model/Filter.h"
#include "model/QBFilterIconRenderer.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/TimerClock.h"
#include "platform/foundation/UserDefaults.h"
#include "sidebar/FavoritesManagerWrapper.h"
#include "sidebar/FilterManagerWrapper.h"
#include "sidebar/FilterSelectionCoordinator.h"
#include "sidebar/SidebarTips.h"
#include "sidebar/ui/FavoritesView.h"
#include "sidebar/ui/FilterMenu.h"
#include "sidebar/ui/SidebarView.h"
#include "window/MainWindowHiding.h"
#include "window/ui/CogMenuButton.h"
#include "window/ui/ControlsBarView.h"
#include "window/ui/FilterPopupButton.h"
#include "window/ui/ToolbarSearchField.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace quenbrook {

namespace {

// One access point for the settings, so the start value, the writes and the observer below all
// work on the same store.
platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// The text never shows, because the style is icon only; it still serves as the accessible name.
// The button belongs to `parent`, so callers keep plain pointers.
QToolButton* toolbarButton(const QString& text, const char* symbolName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(text);
    button->setIcon(paletteTintedIcon(
        QBFilterIconRenderer::symbolImageWithName(QString::fromLatin1(symbolName), {}), button));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Toolbar buttons act on the panels; they never take the focus away from them.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Gives the focus to the first widget of `column` that takes it from the keyboard, else to the column
// itself, so the focus lands inside the panel either way.
void focusInto(QWidget* column) {
    // With a focus proxy, setFocus on the column already passes the focus on to the right widget,
    // so no search is needed.
    if (column->focusProxy() != nullptr) {
        column->setFocus(Qt::OtherFocusReason);
        return;
    }
    const auto children = column->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // isVisibleTo asks whether the child would show if the column did, so a target is found
        // even while the window is not on screen. The TabFocus bit is also part of StrongFocus and
        // WheelFocus, but not of ClickFocus, so widgets that take the focus by mouse alone are
        // passed over.
        if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(column)) {
            child->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    column->setFocus(Qt::OtherFocusReason);
}

// isAncestorOf does not count the widget itself, hence the separate comparison. `container` must
// not be null; the panels tested here all exist before the focus signal is connected at the end of
// the constructor.
bool isInside(const QWidget* widget, const QWidget* container) {
    return widget == container || container->isAncestorOf(widget);
}

}  // namespace

MainWindowView::MainWindowView(ItemsManagerWrapper* itemsManager, QWidget* parent)
    : MainWindowView(itemsManager, nullptr, parent) {}

// A passed filter model is used as it is, without taking ownership. For null, an own model is made
// as a child of this view and goes away with it, so filterManager_ is never null.
MainWindowView::MainWindowView(ItemsManagerWrapper* itemsManager, FilterManagerWrapper* filterManager,
                               QWidget* parent)
    : QWidget(parent),
      itemsManager_(itemsManager),
      filterManager_(filterManager
                         ? filterManager
                         : new FilterManagerWrapper(FilterManagerWrapper::Environment{}, false, this)) {
    setObjectName(QStringLiteral("MainWindowView"));
    QBFilterIconRenderer::prepareIconTheme();
    // The sidebar is shown at every start; the favorites column follows its setting.
    showFavorites_ = defaults().get(kFavoritesVisibleKey);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildToolbar());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    root->addLayout(body, 1);

    sidebar_ = new SidebarView(filterManager_, SidebarTips::shared(), this);
    sidebar_->setOnSelect([this] { setFocusedPanel(FocusedPanel::sidebar); });
    sidebar_->setFixedWidth(kSidebarWidth);
    body->addWidget(sidebar_);
    connect(sidebar_, &SidebarView::scrollBarSpaceChanged, this, [this] {
        // The signal may come before the constructor has made the animation, hence the null check.
        // During a slide the width belongs to the animation, and the finished handler applies the
        // new scroll bar space afterwards.
        if (sidebarShown_ && sidebarAnimation_ && sidebarAnimation_->state() != QAbstractAnimation::Running) {
            sidebar_->setFixedWidth(sidebarWidth());
        }
    });
    // The sidebar does not track the focus record itself; each change of it is passed on as a yes
    // or no.
    connect(this, &MainWindowView::focusedPanelChanged, sidebar_,
            [this] { sidebar_->setPanelFocused(focusedPanel_ == FocusedPanel::sidebar); });
    // Made after the filter model: its restored selection is no change. It hands every change of the
    // selection to the items list, shown column or not.
    filterSelection_ =
        new FilterSelectionCoordinator(filterManager_, itemsManager_, SidebarTips::shared(), this);
    connect(filterSelection_, &FilterSelectionCoordinator::scrollToSelection, sidebar_,
            &SidebarView::scrollToFilter);
    // The column is on screen from the start.
    filterSelection_->handOff();

    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("DetailColumn"));
    detail->setAutoFillBackground(true);
    detail->setBackgroundRole(QPalette::Window);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    // The callback only records the panel through setFocusState. It does not move the keyboard
    // focus, unlike the row handler of the favorites panel, which uses setFocusedPanel.
    itemsListView_ = new ItemsListView(
        itemsManager_, &focusRouter_, [this] { setFocusState(FocusedPanel::main); }, detail);
    detailLayout->addWidget(itemsListView_, 1);
    // The browser-extension suggestion banner, between the list and the controls bar.
    detailLayout->addWidget(new BrowserExtensionSuggestionBanner(nullptr, detail));
    controlsBar_ = new ControlsBarView(itemsManager_, &focusRouter_, detail);
    if (FilterPopupButton* filterButton = controlsBar_->filterPopupButton()) {
        // The name-and-icon editor of this menu opens beside the button it came from.
        filterButton->setMenuItems([this, button = QPointer<QWidget>(filterButton)](QMenu* menu) {
            // Selected filter and filterActions_ are read when the menu is filled, not here, so
            // actions set after construction still reach this menu. The guarded button pointer
            // gives null once the button is gone or not visible.
            populateFilterMenu(menu, FilterMenuItems::entries(filterManager_->selectedFilter(),
                                                              FilterMenuItems::Placement::controlsBar,
                                                              filterActions_, [button](Filter*) -> QWidget* {
                                                                  return button && button->isVisible()
                                                                             ? button.data()
                                                                             : nullptr;
                                                              }));
        });
    }
    detailLayout->addWidget(controlsBar_);
    body->addWidget(detail, 1);

    // The favorites model lives as long as the view; it works on the items list's data model.
    FavoritesManagerWrapper::Environment favoritesEnvironment;
    // Without an items manager, or with one that has no data model, the shared data model steps
    // in. Should that be null too, the context stays unset.
    favoritesEnvironment.dataModel = itemsManager_ && itemsManager_->dataModel()
                                         ? itemsManager_->dataModel()
                                         : ZMDataModel::sharedDataModel();
    if (favoritesEnvironment.dataModel) {
        favoritesEnvironment.context = favoritesEnvironment.dataModel->uiContext();
    }
    favoritesEnvironment.firstListInBackground = true;
    favoritesManager_ = new FavoritesManagerWrapper(std::move(favoritesEnvironment), this);
    favoritesPanel_ = new FavoritesView(favoritesManager_, itemsManager_, &focusRouter_, this);
    // A row click gives the panel the focus through the window's focus state.
    favoritesPanel_->setFocusRequestHandler([this] { setFocusedPanel(FocusedPanel::favorites); });
    connect(this, &MainWindowView::focusedPanelChanged, favoritesPanel_,
            [this] { favoritesPanel_->setFocused(focusedPanel_ == FocusedPanel::favorites); });
    // A column that starts hidden gets width 0, the same state a finished slide out leaves behind,
    // so the first slide in begins from nothing.
    favoritesPanel_->setFixedWidth(showFavorites_ ? kFavoritesWidth : 0);
    favoritesPanel_->setVisible(showFavorites_);
    body->addWidget(favoritesPanel_);

    sidebarAnimation_ = new QVariantAnimation(this);
    sidebarAnimation_->setDuration(kSidebarAnimationMs);
    sidebarAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(sidebarAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { sidebar_->setFixedWidth(value.toInt()); });
    connect(sidebarAnimation_, &QVariantAnimation::finished, this, [this] {
        // Hiding waits for this moment, otherwise the column would vanish at the start of its
        // slide out. After a slide in the width is computed again, because the scroll bar space
        // may have changed on the way while the handler above held back.
        sidebar_->setVisible(sidebarShown_);
        if (sidebarShown_) {
            sidebar_->setFixedWidth(sidebarWidth());
        }
        Q_EMIT columnAnimationFinished();
    });

    favoritesAnimation_ = new QVariantAnimation(this);
    favoritesAnimation_->setDuration(kFavoritesAnimationMs);
    favoritesAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(favoritesAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { favoritesPanel_->setFixedWidth(value.toInt()); });
    // The column is logically in place when its slide ends; only then does the focus follow it.
    connect(favoritesAnimation_, &QVariantAnimation::finished, this, [this] {
        favoritesPanel_->setVisible(showFavorites_);
        // The completion is taken out of the member before anything else runs. A listener or the
        // completion itself may start a new slide and store its own completion, which must not be
        // cleared or run by this one.
        auto completion = std::exchange(favoritesCompletion_, {});
        Q_EMIT columnAnimationFinished();
        if (completion) {
            completion();
        }
    });

    // The setting and the column move together, whoever changes the setting.
    QPointer<MainWindowView> self(this);
    favoritesVisibleObservation_ =
        defaults().observe(kFavoritesVisibleKey.key(), [self](const QVariant& value) {
            if (!self) {
                return;
            }
            // A setting without a value counts as shown.
            const bool show = value.isValid() ? value.toBool() : true;
            // setShowFavorites changes the flag before it writes the setting, so the report of the
            // view's own write finds both equal and stops here. Only a change from elsewhere goes
            // on.
            if (show == self->showFavorites_) {
                return;
            }
            if (show) {
                self->setShowFavorites(true, {});
            } else {
                // Goes through hideFavorites, not straight to setShowFavorites, so that the focus
                // leaves the column when it was there. Showing by way of the setting leaves the
                // focus where it is.
                self->hideFavorites();
            }
        });

    addShortcut(Qt::CTRL | Qt::Key_1, [this] { showFocusOrHideSidebar(); });
    addShortcut(Qt::CTRL | Qt::Key_2, [this] { focusItemsList(); });
    addShortcut(Qt::CTRL | Qt::Key_3, [this] { showFocusOrHideFavorites(); });
    // Flagging and favoriting the selection are the window's own keys (QBMainWindow): one owner per key.

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { onFocusChanged(now); });
    // Needs both toolbar buttons and the final showFavorites_, so it runs once everything is in
    // place.
    updateHelpTexts();
}

MainWindowView::~MainWindowView() = default;

// Builds the toolbar row and fills the members for its two column buttons, the search field and
// the favorites tip. The constructor must call it before anything that refreshes tooltips or
// search text.
QWidget* MainWindowView::buildToolbar() {
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("MainWindowToolbar"));
    toolbar->setAutoFillBackground(true);
    toolbar->setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(toolbar);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    auto* filters = toolbarButton(QStringLiteral("Filters"), "sidebar.left", toolbar);
    connect(filters, &QToolButton::clicked, this, [this] { toggleSidebar(); });
    filtersButton_ = filters;
    layout->addWidget(filters);

    auto* productMenu = new CogMenuButton(toolbar);
    layout->addWidget(productMenu);
    new TipAnchor(productMenu, QString(TipCenter::kWatchedFoldersTip));

    layout->addStretch(1);

    // The field gets its text through a getter and setter pair, and searchText_ stays the one copy
    // this view works from. Edits enter by setSearchText, the same path as calls from code.
    searchField_ = new ToolbarSearchField(
        ToolbarSearchField::TextBinding{[this] { return searchText_; },
                                        [this](const QString& text) { setSearchText(text); }},
        &focusRouter_, toolbar);
    layout->addWidget(searchField_);
    layout->addSpacing(8);

    auto* favorites = toolbarButton(QStringLiteral("Favorites"), "sidebar.right", toolbar);
    connect(favorites, &QToolButton::clicked, this, [this] { toggleFavorites(); });
    favoritesButton_ = favorites;
    layout->addWidget(favorites);
    favoritesTip_ = new TipAnchor(favorites, QString(TipCenter::kFavoritesTip));
    return toolbar;
}

// The shortcut is a child of the view and the connection uses the view as context, so an action
// that captures `this` cannot fire after the view is destroyed.
void MainWindowView::addShortcut(QKeyCombination keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(QKeySequence(keys), this);
    // Fires from anywhere in the window, whatever has the focus.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
}

void MainWindowView::setFilterActions(std::optional<FilterActions> actions) {
    // Copied first and moved second: the view keeps its own copy for the controls bar menu, and
    // the sidebar receives the other.
    filterActions_ = actions;
    sidebar_->setFilterActions(std::move(actions));
}

ItemsManagerWrapper* MainWindowView::focusedItemsManager() {
    QWidget* active = QApplication::activeWindow();
    if (active == nullptr) {
        return nullptr;
    }
    // The view can be the active window itself or sit somewhere inside it, so both are tried. An
    // active window without such a view, for example a separate dialog, gives null.
    auto* view = qobject_cast<MainWindowView*>(active);
    if (view == nullptr) {
        view = active->findChild<MainWindowView*>();
    }
    return view != nullptr ? view->itemsManager() : nullptr;
}

// ---- focus -------------------------------------------------------------------------------------------

std::optional<FocusedPanel> MainWindowView::panelContaining(const QWidget* widget) const {
    if (isInside(widget, sidebar_)) {
        return FocusedPanel::sidebar;
    }
    if (isInside(widget, itemsListView_)) {
        return FocusedPanel::main;
    }
    if (isInside(widget, favoritesPanel_)) {
        return FocusedPanel::favorites;
    }
    // The search field, and whatever else of the window takes the focus.
    return std::nullopt;
}

void MainWindowView::onFocusChanged(QWidget* now) {
    // The state stays while the focus is in another window or nowhere; it follows moves inside ours.
    if (now == nullptr || now->window() != window()) {
        return;
    }
    // Only the record follows, since the keyboard has already moved. A focus in the search field
    // yields none here, which turns off the handlers that need the sidebar panel.
    setFocusState(panelContaining(now));
}

void MainWindowView::setFocusState(std::optional<FocusedPanel> panel) {
    // Ends the round trip: setFocusedPanel moves the keyboard, Qt reports the change,
    // onFocusChanged arrives here with the same panel and nothing is emitted twice.
    if (panel == focusedPanel_) {
        return;
    }
    focusedPanel_ = panel;
    Q_EMIT focusedPanelChanged();
}

void MainWindowView::setFocusedPanel(std::optional<FocusedPanel> panel) {
    // The record is set first and does not depend on the move. In an inactive window Qt reports no
    // focus change, yet the panel is already on record. The keyboard is moved even when the record
    // was equal, since the two can differ.
    setFocusState(panel);
    moveKeyboardFocus(panel);
}

void MainWindowView::moveKeyboardFocus(std::optional<FocusedPanel> panel) {
    if (!panel) {
        // The window's own focus widget is asked, not the application's, so this also works while
        // the window is inactive. Focus outside the three panels, such as in the search field, is
        // left alone.
        QWidget* focus = window()->focusWidget();
        if (focus != nullptr && panelContaining(focus)) {
            focus->clearFocus();
        }
        return;
    }
    switch (*panel) {
        case FocusedPanel::sidebar:
            sidebar_->setFocus(Qt::OtherFocusReason);
            break;
        case FocusedPanel::main:
            // The items list is a container, so the focus has to go to a fitting widget inside it;
            // the two side panels take it directly.
            focusInto(itemsListView_);
            break;
        case FocusedPanel::favorites:
            favoritesPanel_->setFocus(Qt::OtherFocusReason);
            break;
    }
}

void MainWindowView::focusItemsList() {
    setFocusedPanel(FocusedPanel::main);
    // The router may have no table registered, in which case the panel focus from the line above
    // is all that happens.
    if (ItemsTableFocusTarget* table = focusRouter_.itemsTable()) {
        table->focusItemsTable(false);
    }
}

void MainWindowView::focusFavorites() {
    setFocusedPanel(FocusedPanel::favorites);
    // A counter instead of a flag makes every request a new value, so asking again while the panel
    // already has the focus still counts as a change. The first call passes 1, the next 2.
    ++favoriteSelectionRequest_;
    favoritesPanel_->setSelectionRequest(favoriteSelectionRequest_);
    Q_EMIT favoriteSelectionRequestChanged();
}

// ---- columns -----------------------------------------------------------------------------------------

int MainWindowView::sidebarWidth() const {
    // Example: a scroll bar space of 10 gives 44 + 10 = 54; with all filters fitting the space is
    // expected to be 0 and the width stays 44.
    return kSidebarWidth + sidebar_->scrollBarSpace();
}

bool MainWindowView::isAnimating() const {
    return sidebarAnimation_->state() == QAbstractAnimation::Running ||
           favoritesAnimation_->state() == QAbstractAnimation::Running;
}

void MainWindowView::animateColumn(QVariantAnimation* animation, QWidget* column, int targetWidth) {
    // stop() does not emit finished, so the handler of an overtaken slide does not run and cannot
    // hide or complete anything too early.
    animation->stop();
    // A column that slides in must be visible before its width is read below. One that slides out
    // stays visible until the finished handler hides it.
    if (targetWidth > 0) {
        column->setVisible(true);
    }
    // Starting from the present width lets a reversed slide turn around without a jump: a sidebar
    // caught at 30 on its way in goes from 30 to 0. A column not on screen starts from 0.
    animation->setStartValue(column->isVisible() ? column->width() : 0);
    animation->setEndValue(targetWidth);
    animation->start();
}

void MainWindowView::setSidebarShown(bool shown) {
    if (shown == sidebarShown_) {
        return;
    }
    // The flag changes before the slide starts, since the finished handler and the tooltips read
    // it. From here on isSidebarShown tells the target state, not what is on screen yet.
    sidebarShown_ = shown;
    // Written on every change, never at start: the cursor placement reads it.
    defaults().set(kSidebarVisibleKey, shown);
    updateHelpTexts();
    animateColumn(sidebarAnimation_, sidebar_, shown ? sidebarWidth() : 0);
    Q_EMIT sidebarVisibilityChanged();
}

void MainWindowView::toggleSidebar() {
    if (sidebarShown_) {
        hideSidebar();
    } else {
        showSidebar();
    }
}

void MainWindowView::showSidebar() {
    // Remembered before the change, because the hand-off below belongs only to a real appearance.
    // The focus request after it is made either way.
    const bool wasShown = sidebarShown_;
    setSidebarShown(true);
    if (!wasShown) {
        // Put on screen again: the items list shows its selection.
        filterSelection_->handOff();
    }
    platform::TimerClock::current().callAfter(kSidebarFocusDelayMs, this,
                                              [this] { setFocusedPanel(FocusedPanel::sidebar); });
}

void MainWindowView::hideSidebar() {
    setSidebarShown(false);
    // The widget stays visible during its slide out, so Qt would leave the focus in it for now.
    // Moving it to the list at once keeps the keys out of a column that is leaving.
    if (focusedPanel_ == FocusedPanel::sidebar) {
        focusItemsList();
    }
}

void MainWindowView::setShowFavorites(bool show, std::function<void()> completion) {
    // A slide that is overtaken never runs its completion.
    favoritesCompletion_ = std::move(completion);
    if (show != showFavorites_) {
        // Must come before the write to the setting. If the observer ran on the write with the old
        // flag still set, it would call back in here with an empty completion and drop the one
        // just stored.
        showFavorites_ = show;
        defaults().set(kFavoritesVisibleKey, show);
        updateHelpTexts();
        Q_EMIT favoritesVisibilityChanged();
    }
    // The flag alone is not enough: it already has its target value while a slide is still under
    // way. Visibility, width and a resting animation together show that the column has arrived.
    if (favoritesPanel_->isVisible() == show && favoritesPanel_->width() == (show ? kFavoritesWidth : 0) &&
        favoritesAnimation_->state() != QAbstractAnimation::Running) {
        // Already in place: complete at once.
        if (auto done = std::exchange(favoritesCompletion_, {})) {
            done();
        }
        return;
    }
    animateColumn(favoritesAnimation_, favoritesPanel_, show ? kFavoritesWidth : 0);
}

void MainWindowView::showFavoritesAndFocus() {
    QPointer<MainWindowView> self(this);
    // Focus waits for the end of the slide, or follows at once when the column is already in
    // place. Hiding the column in between replaces this completion, so the focus does not jump to
    // a panel that is going away.
    setShowFavorites(true, [self] {
        if (self) {
            self->focusFavorites();
        }
    });
}

void MainWindowView::hideFavorites() {
    setShowFavorites(false, {});
    if (focusedPanel_ == FocusedPanel::favorites) {
        focusItemsList();
    }
}

void MainWindowView::toggleFavorites() {
    // Reported for both directions, before the column changes. Ctrl+3 takes another path and does
    // not pass through here.
    favoritesTip_->actionPerformed();
    if (showFavorites_) {
        hideFavorites();
    } else {
        showFavoritesAndFocus();
    }
}

void MainWindowView::updateHelpTexts() {
    filtersButton_->setToolTip(sidebarShown_ ? QStringLiteral("Hide Filters (Ctrl+1)")
                                             : QStringLiteral("Show Filters (Ctrl+1)"));
    favoritesButton_->setToolTip(showFavorites_ ? QStringLiteral("Hide Favorites (Ctrl+3)")
                                                : QStringLiteral("Show Favorites (Ctrl+3)"));
}

// ---- search and filters ------------------------------------------------------------------------------

void MainWindowView::setSearchText(const QString& text) {
    // Setting the same text again neither filters nor emits. This also ends the loop should the
    // field answer the sync below with the text it was just given.
    if (text == searchText_) {
        return;
    }
    // Assigned before the field is synced, because the field reads its text back through the
    // getter that returns this member.
    searchText_ = text;
    if (itemsManager_) {
        itemsManager_->setTextFilter(text);
    }
    searchField_->syncFromBinding();
    Q_EMIT searchTextChanged();
}

// Queued on the view, so the call is dropped if the view is destroyed first. Until it runs,
// selectedFilter() still gives the old filter, and the pointer has to stay valid that long.
void MainWindowView::selectFilter(Filter* filter) {
    QMetaObject::invokeMethod(
        this, [this, filter] { filterManager_->setSelectedFilter(filter); }, Qt::QueuedConnection);
}

// ---- keys --------------------------------------------------------------------------------------------

void MainWindowView::keyPressEvent(QKeyEvent* event) {
    // Each handler says whether it used the key. A false result hands the event to the base class,
    // which lets it travel on to the parent, so a handler must return true for a key it swallows.
    bool handled = false;
    switch (event->key()) {
        case Qt::Key_Escape:
            handled = closePreviewOrHideWindow();
            break;
        case Qt::Key_Up:
            handled = selectPreviousFilter();
            break;
        case Qt::Key_Down:
            handled = selectNextFilter();
            break;
        case Qt::Key_Left:
            handled = moveFocusLeft();
            break;
        case Qt::Key_Right:
            handled = moveFocusRight();
            break;
        default:
            // Every other key ends up here with its text; keys without text or with letters fail
            // the number parse and are passed on.
            handled = selectFilterByDigit(event->text());
            break;
    }
    if (handled) {
        event->accept();
    } else {
        QWidget::keyPressEvent(event);
    }
}

bool MainWindowView::closePreviewOrHideWindow() {
    if (const auto panel = PreviewPanel::shared(); panel && panel->isVisible()) {
        panel->close();
        return true;
    }
    hideMainWindowAndApplication();
    return true;
}

bool MainWindowView::selectPreviousFilter() {
    if (focusedPanel_ != FocusedPanel::sidebar) {
        return false;
    }
    const auto& filters = filterManager_->filters();
    Filter* current = filterManager_->selectedFilter();
    const auto found = std::find(filters.begin(), filters.end(), current);
    Filter* target = nullptr;
    // No filter counts as one more place in a ring, between the last filter and the first. With A,
    // B, C: from C up to B, from A to none, and from none to C. A selected filter that is no
    // longer in the list is treated like none.
    if (current == nullptr || found == filters.end()) {
        target = filters.empty() ? nullptr : filters.back();
    } else if (found != filters.begin()) {
        target = *(found - 1);
    }
    if (target != current) {
        selectFilter(target);
    }
    // True even when nothing changed, for example with an empty list, so the key is not passed on
    // while the sidebar has the focus.
    return true;
}

bool MainWindowView::selectNextFilter() {
    if (focusedPanel_ != FocusedPanel::sidebar) {
        return false;
    }
    const auto& filters = filterManager_->filters();
    Filter* current = filterManager_->selectedFilter();
    const auto found = std::find(filters.begin(), filters.end(), current);
    Filter* target = nullptr;
    // Same ring, other direction: from none to A, from A to B, and from C to none, because the
    // target stays null at the end of the list.
    if (current == nullptr || found == filters.end()) {
        target = filters.empty() ? nullptr : filters.front();
    } else if (found + 1 != filters.end()) {
        target = *(found + 1);
    }
    if (target != current) {
        selectFilter(target);
    }
    return true;
}

// The whole text must be a number: "-12" gives -12, while an empty text, a lone "+" and "7a" give
// none.
std::optional<int> MainWindowView::decimalValue(const QString& characters) {
    qsizetype at = 0;
    bool negative = false;
    if (!characters.isEmpty() && (characters[0] == u'+' || characters[0] == u'-')) {
        negative = characters[0] == u'-';
        at = 1;
    }
    if (at == characters.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; at < characters.size(); ++at) {
        const char16_t c = characters[at].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        // Anything this long is outside every range the keys care about.
        value = std::min<long long>(value * 10 + (c - u'0'), 1'000'000'000LL);
    }
    return static_cast<int>(negative ? -value : value);
}

bool MainWindowView::selectFilterByDigit(const QString& characters) {
    if (focusedPanel_ != FocusedPanel::sidebar) {
        return false;
    }
    const auto value = decimalValue(characters);
    if (!value || *value < 1 || *value > 9) {
        return false;
    }
    // 1 stands for no filter, which shifts the list by two: 2 picks index 0 and 9 picks index 7.
    // With three filters, 5 would be index 3, so the key counts as not handled.
    if (*value == 1) {
        selectFilter(nullptr);
        return true;
    }
    const auto& filters = filterManager_->filters();
    const auto index = static_cast<size_t>(*value - 2);
    if (index >= filters.size()) {
        return false;
    }
    selectFilter(filters[index]);
    return true;
}

bool MainWindowView::moveFocusLeft() {
    // While a rename is in progress the arrow key is left unhandled and the focus stays put.
    if (itemsManager_ && itemsManager_->isRenaming()) {
        return false;
    }
    // Left runs from favorites to the list to the sidebar and wraps around, skipping hidden
    // columns. No panel is treated like favorites, since both lead to the list. With both side
    // columns hidden the focus stays in the list, but the key still counts as handled.
    switch (focusedPanel_.value_or(FocusedPanel::favorites)) {
        case FocusedPanel::sidebar:
            if (showFavorites_) {
                focusFavorites();
            } else {
                focusItemsList();
            }
            break;
        case FocusedPanel::main:
            if (sidebarShown_) {
                setFocusedPanel(FocusedPanel::sidebar);
            } else if (showFavorites_) {
                focusFavorites();
            }
            break;
        case FocusedPanel::favorites:  // and none
            focusItemsList();
            break;
    }
    return true;
}

bool MainWindowView::moveFocusRight() {
    if (itemsManager_ && itemsManager_->isRenaming()) {
        return false;
    }
    // Checked separately here, because going right from favorites leads to the sidebar, while a
    // start without a panel should land in the list.
    if (!focusedPanel_) {
        focusItemsList();
        return true;
    }
    switch (*focusedPanel_) {
        case FocusedPanel::sidebar:
            focusItemsList();
            break;
        case FocusedPanel::main:
            // With favorites hidden, right wraps straight from the list to the sidebar; with only
            // favorites shown, the favorites case below returns to the list. So two visible panels
            // simply alternate.
            if (showFavorites_) {
                focusFavorites();
            } else if (sidebarShown_) {
                setFocusedPanel(FocusedPanel::sidebar);
            }
            break;
        case FocusedPanel::favorites:
            if (sidebarShown_) {
                setFocusedPanel(FocusedPanel::sidebar);
            } else {
                focusItemsList();
            }
            break;
    }
    return true;
}

void MainWindowView::showFocusOrHideSidebar() {
    // The three cases follow the flag and the focus record, not the screen, so a second press
    // during the slide in already sees the sidebar as shown.
    if (!sidebarShown_) {
        showSidebar();
    } else if (focusedPanel_ != FocusedPanel::sidebar) {
        setFocusedPanel(FocusedPanel::sidebar);
    } else {
        hideSidebar();
    }
}

void MainWindowView::showFocusOrHideFavorites() {
    if (showFavorites_ && focusedPanel_ == FocusedPanel::favorites) {
        hideFavorites();
    } else if (showFavorites_) {
        // The column may still be sliding in here; the focus is then given at once, without
        // waiting for the completion.
        focusFavorites();
    } else {
        showFavoritesAndFocus();
    }
}

}  // namespace quenbrook
