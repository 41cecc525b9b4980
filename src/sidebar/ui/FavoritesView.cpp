/*
 * Runs the favorites panel: a header over either an empty-state page or the list of favorites,
 * with its selection, keys, clicks, drags and drops. Selection, focus, show mode and drop targets
 * live in one record that the row delegate reads, and a change reaches the screen through
 * repaintRows(), which also updates the fades. The drag helper knows rows by string keys that are
 * looked up anew at each event, so the key of a removed favorite finds nothing instead of an old
 * pointer. When the favorites change, the panel passes on the keys still in use, picks the page
 * and repaints.
 */
#include "sidebar/ui/FavoritesView.h"

#include "items/ItemsManagerWrapper.h"
#include "items/MainWindowFocusRouter.h"
#include "items/QBActionMenuBuilder.h"
#include "items/QBItemActionsHandler.h"
#include "items/ui/ActionMenuRenderer.h"
#include "kit/ImageOperations.h"
#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "sidebar/DragImage.h"
#include "sidebar/FavoritesListModel.h"
#include "sidebar/FavoritesManagerWrapper.h"
#include "sidebar/ui/DragSourceViewportHelper.h"
#include "sidebar/ui/RowMoveAnimator.h"
#include "sidebar/ui/StateFade.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quenbrook {

using platform::ManagedObjectID;
using platform::StringTable;

namespace {

const ManagedObjectID& idOf(const FileItem* item) {
    return static_cast<const platform::ManagedObject*>(item)->objectID();
}

// The list of favorites: no selection, focus or drag of its own. The drag helper on its viewport takes
// the presses, clicks, drags and drops over it; what reaches the list itself goes nowhere.
class FavoritesListView : public QListView {
  public:
    explicit FavoritesListView(QWidget* parent) : QListView(parent) {
        setObjectName(QStringLiteral("FavoritesList"));
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Resizing lays the rows out again, since wrapped names make a row's height depend on its
        // width. Sizes are not uniform either: the end zone and two-line names differ from the
        // rest.
        setResizeMode(QListView::Adjust);
        setUniformItemSizes(false);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
        setDropIndicatorShown(false);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setViewportMargins(0, 4, 0, 4);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
    // An ignored key or drag is offered to the parent widgets in turn; the panel handles the keys
    // and takes drags only in its empty state.
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
    void dragEnterEvent(QDragEnterEvent* event) override { event->ignore(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->ignore(); }
    void dropEvent(QDropEvent* event) override { event->ignore(); }
};

// Blends each channel as ink * alpha + base * (1 - alpha), so black on white at 0.5 gives a mid
// grey. The result is opaque, as name() writes no alpha, and it is worked out once, from the
// palette at the time of the call.
QLabel* label(const QString& text, const QFont& font, QPalette::ColorRole role, double alpha,
              QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // Secondary and tertiary texts: the text colour blended into the background.
    const QPalette& palette = QApplication::palette();
    const QColor ink = palette.color(role);
    const QColor base = palette.color(QPalette::Base);
    const QColor blended =
        QColor::fromRgbF(static_cast<float>(ink.redF() * alpha + base.redF() * (1 - alpha)),
                         static_cast<float>(ink.greenF() * alpha + base.greenF() * (1 - alpha)),
                         static_cast<float>(ink.blueF() * alpha + base.blueF() * (1 - alpha)));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(blended.name()));
    return l;
}

}  // namespace

// The end zone's key towards the drag helper. The delegate has a different string for the same
// row, used by the fades and the move animator, so the two must not be mixed. For favorites both
// sides use the object URI.
const QString FavoritesView::kEndZoneKey = QStringLiteral("end-zone");

FavoritesView::FavoritesView(FavoritesManagerWrapper* favorites, ItemsManagerWrapper* itemsManager,
                             MainWindowFocusRouter* focusRouter, QWidget* parent)
    : FavoritesView(favorites, itemsManager, focusRouter, Services{}, parent) {}

FavoritesView::FavoritesView(FavoritesManagerWrapper* favorites, ItemsManagerWrapper* itemsManager,
                             MainWindowFocusRouter* focusRouter, Services services, QWidget* parent)
    : QWidget(parent),
      favorites_(favorites),
      itemsManager_(itemsManager),
      focusRouter_(focusRouter),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("FavoritesView"));
    setAccessibleName(StringTable::text(QStringLiteral("Favorites")));
    // The panel itself holds the keyboard focus: the keys are its own, whether list or empty state.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    // A service left empty gets its normal action here. startDrag and dropServices get no default:
    // without startDrag the drag helper's router keeps the starter it has.
    if (!services_.openItem) {
        services_.openItem = [](FileItem* item, bool directly) {
            QBItemActionsHandler::openItem(item, directly);
        };
    }
    if (!services_.revealItem) {
        services_.revealItem = [](FileItem* item) { item->revealInFinder(); };
    }
    if (!services_.beep) {
        services_.beep = [] { QApplication::beep(); };
    }
    if (!services_.menuForItem) {
        services_.menuForItem = [](FileItem* item, QWidget* parent) -> QMenu* {
            auto menu = QBActionMenuBuilder::menuForFileItems({item});
            if (!menu) {
                return nullptr;
            }
            return ActionMenuRenderer::render(menu, std::make_shared<QBItemActionsHandler>(), parent);
        };
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);

    QFont headline = QApplication::font();
    headline.setBold(true);
    auto* header = new QLabel(StringTable::text(QStringLiteral("Favorites")), this);
    header->setObjectName(QStringLiteral("FavoritesHeader"));
    header->setFont(headline);
    header->setAlignment(Qt::AlignCenter);
    header->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(header);

    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);

    emptyState_ = new QWidget(stack_);
    emptyState_->setObjectName(QStringLiteral("FavoritesEmptyState"));
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->addStretch(1);
    auto* star = new QLabel(emptyState_);
    star->setObjectName(QStringLiteral("FavoritesEmptyStar"));
    star->setAlignment(Qt::AlignCenter);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    star->setPixmap(
        tintedIconPixmap(QBFilterIconRenderer::symbolImageWithName(QStringLiteral("star"), QString()),
                         QSize(22, 22), devicePixelRatioF(), secondary));
    emptyLayout->addWidget(star);
    QFont caption = FavoriteRowDelegate::captionFont();
    emptyLayout->addWidget(label(StringTable::text(QStringLiteral("No Favorites")), caption,
                                 QPalette::WindowText, 0.55, emptyState_));
    QFont caption2 = caption;
    caption2.setPointSizeF(std::max<qreal>(6.0, caption.pointSizeF() - 1));
    // The faintest text that still stands 3:1 out from the background, light or dark.
    emptyLayout->addWidget(label(StringTable::text(QStringLiteral("Drag items here")), caption2,
                                 QPalette::WindowText, 0.5, emptyState_));
    emptyLayout->addStretch(1);
    stack_->addWidget(emptyState_);

    list_ = new FavoritesListView(this);
    list_->setAccessibleName(accessibleName());
    model_ = new FavoritesListModel(favorites_, this);
    // The delegate keeps a pointer to states_, so later changes need no setter, only a repaint. It
    // must therefore not be used after the panel's members are gone.
    delegate_ = new FavoriteRowDelegate(&states_, list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    stack_->addWidget(list_);
    QPointer<QListView> shownList(list_);
    // Answers no while the list is hidden behind the empty page, and also once it is deleted.
    const auto canAnimate = [shownList] { return shownList && shownList->isVisible(); };
    indicatorFade_ = new StateFade(kHighlightDurationMs, canAnimate, this);
    highlightFade_ = new StateFade(kHighlightDurationMs, canAnimate, this);
    for (StateFade* fade : {indicatorFade_, highlightFade_}) {
        connect(fade, &StateFade::changed, list_->viewport(), qOverload<>(&QWidget::update));
    }
    delegate_->setFades(indicatorFade_, highlightFade_);
    // The animator tells rows apart by the delegate's key, which stays with a favorite when its
    // row number changes.
    moveAnimator_ = new RowMoveAnimator(
        list_, [this](int row) { return FavoriteRowDelegate::rowKey(model_->index(row, 0)); },
        kMoveDurationMs);

    // The rows' clicks, menus, drags out and drops, through the shared drag helper.
    {
        QPointer<FavoritesView> self(this);
        dragHelper_ = new DragSourceViewportHelper(
            list_, [self](const QPointF& position) { return self ? self->keyAt(position) : std::nullopt; },
            [self](const QString& key) { return self ? self->makeRowBehavior(key) : DragSourceBehavior(); },
            [self](const QString& key) {
                return self ? self->makeRowDropTarget(key) : std::shared_ptr<DragSourceDropTarget>();
            });
        if (services_.startDrag) {
            // release() hands the mime data over to the callback as a plain pointer, so the
            // payload no longer deletes it. IgnoreAction reports that no move took place.
            dragHelper_->router().setDragStarter([self](DragPayload payload, const QPoint&, Qt::DropActions) {
                if (self) {
                    self->services_.startDrag(payload.mimeData.release(), QPixmap::fromImage(payload.image));
                }
                return Qt::IgnoreAction;
            });
        }
    }

    // An item from the items list dropped anywhere on the empty state becomes the only favorite.
    emptyStateDestination_ =
        std::make_unique<FavoriteMoveDropDestination>(favorites_, itemsManager_, nullptr, [](bool) {});

    // Without a favorites manager there is nothing to observe, and the empty page stays up.
    if (favorites_) {
        connect(favorites_, &FavoritesManagerWrapper::favoriteItemsChanged, this, [this] {
            retainRowKeys();
            updateShownPage();
            repaintRows();
        });
        connect(favorites_, &FavoritesManagerWrapper::draggedFavoriteChanged, this,
                [this] { repaintRows(); });
    }
    updateShownPage();

    applyShowMode();
    QPointer<FavoritesView> self(this);
    showModeObservation_ =
        platform::UserDefaults::standard().observe(kFavoritesShowKey.key(), [self](const QVariant&) {
            if (self) {
                self->applyShowMode();
            }
        });
}

// Guarded pointers to the panel still work while this body runs, since Qt clears them only in the
// base destructor. The animator, the router's key actions and the drag helper are therefore cut
// off here, while the members they reach still exist.
FavoritesView::~FavoritesView() {
    moveAnimator_->detach();
    clearKeyActions();
    // The rows' behaviours and targets call into the panel: they go before its members do.
    delete dragHelper_;
    dragHelper_ = nullptr;
}

// The setting is turned into a mode before comparing, so a change that gives the same mode costs
// no layout. The new mode must be stored before the layout, as sizeHint() reads it from states_.
void FavoritesView::applyShowMode() {
    const auto raw = platform::UserDefaults::standard().get(kFavoritesShowKey);
    const FavoritesShowMode mode = favoritesShowModeForSetting(raw);
    if (mode == states_.showMode) {
        return;
    }
    states_.showMode = mode;
    // Row heights depend on the mode.
    list_->doItemsLayout();
    repaintRows();
}

void FavoritesView::updateShownPage() {
    stack_->setCurrentWidget(showsEmptyState() ? emptyState_ : static_cast<QWidget*>(list_));
    if (indicatorFade_ != nullptr && !list_->isVisible()) {
        // The rows are off screen: their fades end now.
        indicatorFade_->finish();
        highlightFade_->finish();
    }
}

// A missing manager counts as an empty list. The drag handlers ask this too, to decide whether the
// panel itself may take a drop.
bool FavoritesView::showsEmptyState() const {
    return !favorites_ || favorites_->favoriteItems().empty();
}

// Has to follow a change to states_: it turns the drop states into the keys the fades run on, then
// repaints. A repaint alone would leave the mark and the highlight at their old progress, since
// paint() takes them from the fades.
void FavoritesView::repaintRows() {
    // The drop states ease in and out by row key.
    std::optional<QString> marked;
    // targetedRow is a plain number and can lie past the end once favorites are removed during a
    // drag, so it is checked against the model first.
    if (states_.showsIndicator && states_.targetedRow >= 0 && states_.targetedRow < model_->rowCount()) {
        marked = FavoriteRowDelegate::rowKey(model_->index(states_.targetedRow, 0));
    }
    indicatorFade_->setOnly(marked);
    // uriRepresentation() is also what the delegate's rowKey() returns for this favorite, so
    // paint() asks the fade for the same key.
    highlightFade_->setOnly(states_.fileDropTargetID
                                ? std::optional<QString>(states_.fileDropTargetID->uriRepresentation())
                                : std::nullopt);
    list_->viewport()->update();
}

void FavoritesView::finishAnimations() {
    indicatorFade_->finish();
    highlightFade_->finish();
    moveAnimator_->finish();
}

// ---- focus and key actions -----------------------------------------------------------------------------

void FavoritesView::setFocused(bool focused) {
    // Both flags are compared because hideEvent() can clear the key actions and leave isFocused
    // set; a further setFocused(true) must then install them again.
    if (states_.isFocused == focused && keyActionsInstalled_ == focused) {
        return;
    }
    states_.isFocused = focused;
    updateKeyActions(focused);
    repaintRows();
}

// Fills the router's slot for the favorites' key actions when the panel gains the focus and
// empties it when the focus goes. Without a router the panel has only its own keyPressEvent().
void FavoritesView::updateKeyActions(bool focused) {
    if (!focusRouter_) {
        return;
    }
    if (!focused) {
        clearKeyActions();
        return;
    }
    QPointer<FavoritesView> self(this);
    // Turns a member function into a callback that does nothing once the panel is deleted, as the
    // router may hold it longer than the panel lives.
    auto call = [self](void (FavoritesView::*action)()) {
        return [self, action] {
            if (self) {
                (self->*action)();
            }
        };
    };
    // The order counts: the callbacks fill the struct's fields by position.
    focusRouter_->favoritesKeyActions = FavoritesKeyActions{
        call(&FavoritesView::revealSelectedFavorite), call(&FavoritesView::openSelectedFavoriteDirectly),
        call(&FavoritesView::renameSelectedFavorite)};
    keyActionsInstalled_ = true;
}

// Resets the slot only if this panel filled it, so actions set by someone else stay. A second call
// changes nothing.
void FavoritesView::clearKeyActions() {
    if (focusRouter_ && keyActionsInstalled_) {
        focusRouter_->favoritesKeyActions.reset();
    }
    keyActionsInstalled_ = false;
}

// Restores what hideEvent() took away: the focus state outlives hiding, the key actions do not.
void FavoritesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (states_.isFocused) {
        updateKeyActions(true);
    }
}

// A spontaneous hide comes from the window system, such as minimising, and keeps the key actions
// installed; a hide by the program removes them.
void FavoritesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No timer runs for a hidden panel.
    finishAnimations();
    // Taken off screen (the column hidden): the table acts on its own selection again.
    if (!event->spontaneous()) {
        clearKeyActions();
    }
}

// Only a number that differs from the last one has an effect. Passing the same request again, for
// instance on an unrelated update, does not bring back a selection that was cleared since.
void FavoritesView::setSelectionRequest(int request) {
    if (request == selectionRequest_) {
        return;
    }
    selectionRequest_ = request;
    ensureSelection();
}

// ---- selection -----------------------------------------------------------------------------------------

void FavoritesView::setSelectedID(std::optional<ManagedObjectID> id) {
    // The state is stored before the signal goes out, so receivers already read the new selection.
    // The signal is sent on every call, even if the id is the same as before; an empty id clears
    // the selection.
    states_.selectedID = std::move(id);
    repaintRows();
    Q_EMIT selectionChanged();
}

// Looks the stored id up in the current list, so a favorite that is gone gives null even if its id
// is still selected.
FileItem* FavoritesView::selectedFavorite() const {
    if (!states_.selectedID || !favorites_) {
        return nullptr;
    }
    for (FileItem* item : favorites_->favoriteItems()) {
        if (idOf(item) == *states_.selectedID) {
            return item;
        }
    }
    return nullptr;
}

// Wraps round: with three favorites, index 2 goes to 1, 1 to 0 and 0 back to 2. With nothing
// selected it starts at the last. The false for an empty list lets keyPressEvent() pass the key
// on.
bool FavoritesView::selectPreviousFavorite() {
    if (!favorites_ || favorites_->favoriteItems().empty()) {
        return false;
    }
    const auto& items = favorites_->favoriteItems();
    const std::optional<int> index =
        selectedFavorite() ? favorites_->indexOfFavorite(selectedFavorite()) : std::nullopt;
    const size_t target = index && *index > 0 ? static_cast<size_t>(*index - 1) : items.size() - 1;
    setSelectedID(idOf(items[target]));
    return true;
}

// Goes the other way: of three favorites, 0 leads to 1, 1 to 2, and 2 wraps to 0, which is also
// the start when nothing is selected.
bool FavoritesView::selectNextFavorite() {
    if (!favorites_ || favorites_->favoriteItems().empty()) {
        return false;
    }
    const auto& items = favorites_->favoriteItems();
    const std::optional<int> index =
        selectedFavorite() ? favorites_->indexOfFavorite(selectedFavorite()) : std::nullopt;
    const size_t target =
        index && static_cast<size_t>(*index) + 1 < items.size() ? static_cast<size_t>(*index + 1) : 0;
    setSelectedID(idOf(items[target]));
    return true;
}

bool FavoritesView::openSelectedFavorite() {
    FileItem* item = selectedFavorite();
    if (item == nullptr) {
        return false;
    }
    services_.openItem(item, false);
    return true;
}

// The selection moves to the next favorite, or to the previous one at the end. In A, B, C,
// removing B selects C and removing C selects B; removing a sole favorite clears the selection.
// That lets a held Delete key work through the list.
bool FavoritesView::removeSelectedFavorite() {
    FileItem* item = selectedFavorite();
    if (item == nullptr || !favorites_) {
        return false;
    }
    const auto& items = favorites_->favoriteItems();
    // The index has a value here because selectedFavorite() has just found the item in this same
    // list.
    const auto j = static_cast<size_t>(*favorites_->indexOfFavorite(item));
    std::optional<ManagedObjectID> next;
    if (j + 1 < items.size()) {
        next = idOf(items[j + 1]);
    } else if (j > 0) {
        next = idOf(items[j - 1]);
    }
    // The neighbour's id was copied above, since items refers to the manager's own list. Selecting
    // it before the removal means that handlers of the change already find a selection that stays
    // in the list.
    setSelectedID(next);
    favorites_->removeFavorite(item);
    return true;
}

void FavoritesView::ensureSelection() {
    if (states_.selectedID || !favorites_ || favorites_->favoriteItems().empty()) {
        return;
    }
    setSelectedID(idOf(favorites_->favoriteItems().front()));
}

// The selection is set before the focus moves. A requestFocus_ callback, when set, replaces the
// direct setFocus(), which leaves the focus change to whoever supplied it.
void FavoritesView::selectFavorite(FileItem* item) {
    if (item == nullptr) {
        return;
    }
    setSelectedID(idOf(item));
    if (requestFocus_) {
        requestFocus_();
    } else {
        setFocus(Qt::MouseFocusReason);
    }
}

// A URL item is opened instead of revealed.
void FavoritesView::revealSelectedFavorite() {
    FileItem* item = selectedFavorite();
    if (item == nullptr) {
        return;
    }
    if (item->isURLItem()) {
        services_.openItem(item, false);
    } else {
        services_.revealItem(item);
    }
}

void FavoritesView::openSelectedFavoriteDirectly() {
    if (FileItem* item = selectedFavorite()) {
        services_.openItem(item, true);
    }
}

// The renaming itself is left to the items table; with no router or no table, the beep tells the
// user that nothing happens.
void FavoritesView::renameSelectedFavorite() {
    FileItem* item = selectedFavorite();
    if (item == nullptr) {
        return;
    }
    if (ItemsTableFocusTarget* table = focusRouter_ ? focusRouter_->itemsTable() : nullptr) {
        table->renameItem(item);
    } else {
        services_.beep();
    }
}

// Each action reports whether it applied. An unhandled key, such as Up on an empty list, is
// ignored and so goes on to the parent.
void FavoritesView::keyPressEvent(QKeyEvent* event) {
    bool handled = false;
    switch (event->key()) {
        case Qt::Key_Up:
            handled = selectPreviousFavorite();
            break;
        case Qt::Key_Down:
            handled = selectNextFavorite();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            handled = openSelectedFavorite();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // Also on auto-repeat: holding the key removes one favorite after another.
            handled = removeSelectedFavorite();
            break;
        default:
            break;
    }
    if (handled) {
        event->accept();
    } else {
        // Left, Right and everything else go on to the window.
        event->ignore();
    }
}

// ---- rows: keys, clicks, menu, drag out --------------------------------------------------------------

QString FavoritesView::rowKey(const FileItem* item) {
    return idOf(item).uriRepresentation();
}

// Over a favorite's row (strip included) its key; anywhere else on the list, below the last row
// included, the end zone.
std::optional<QString> FavoritesView::keyAt(const QPointF& position) const {
    // The end zone's own row has no item in the model, so it ends at the same key as an invalid
    // index. The result is never empty.
    const QModelIndex index = list_->indexAt(position.toPoint());
    if (FileItem* item = index.isValid() ? model_->itemAt(index.row()) : nullptr) {
        return rowKey(item);
    }
    return kEndZoneKey;
}

// Null has two meanings, the end zone and a key whose favorite is gone; makeRowDropTarget() tells
// them apart by the key.
FileItem* FavoritesView::itemForKey(const QString& key) const {
    if (!favorites_ || key == kEndZoneKey) {
        return nullptr;
    }
    for (FileItem* item : favorites_->favoriteItems()) {
        if (rowKey(item) == key) {
            return item;
        }
    }
    return nullptr;
}

// Searches afresh, since row numbers change as favorites are added, removed or moved. The result
// is -1 when the favorite has no row any more.
int FavoritesView::rowForKey(const QString& key) const {
    if (key == kEndZoneKey) {
        return model_->endZoneRow();
    }
    for (int row = 0; row < model_->favoriteCount(); ++row) {
        if (FileItem* item = model_->itemAt(row); item != nullptr && rowKey(item) == key) {
            return row;
        }
    }
    return -1;
}

void FavoritesView::retainRowKeys() {
    QSet<QString> keys{kEndZoneKey};
    if (favorites_) {
        for (FileItem* item : favorites_->favoriteItems()) {
            keys.insert(rowKey(item));
        }
    }
    dragHelper_->router().retainRows(keys);
}

// The callbacks capture the key, not the item pointer, and look the item up when called, because a
// behaviour can outlast its favorite.
DragSourceBehavior FavoritesView::makeRowBehavior(const QString& key) {
    DragSourceBehavior behavior;
    // Move only, inside the panel and out of it. A move answered by the receiver deletes nothing here:
    // the favorite stays where it is stored.
    behavior.operationMask = Qt::MoveAction;
    QPointer<FavoritesView> self(this);
    if (key == kEndZoneKey) {
        // The end zone only takes drops: presses over it do nothing, nor does a right-click.
        behavior.beginDrag = [] { return std::optional<DragPayload>(); };
        behavior.rightClick =
            DragSourceBehavior::Menu{[](const QPoint&) { return std::unique_ptr<QMenu>(); }};
        return behavior;
    }
    behavior.beginDrag = [self, key]() -> std::optional<DragPayload> {
        return self ? self->beginRowDrag(key) : std::nullopt;
    };
    // Undoes what beginRowDrag() set. Left in place, a later drag from the items list would be
    // judged as a move of this favorite.
    behavior.endDrag = [self] {
        if (self && self->favorites_) {
            self->favorites_->setDraggedFavorite(nullptr);
        }
    };
    behavior.click = [self, key](const DragSourceClick& click) {
        if (self) {
            self->rowClicked(key, click);
        }
    };
    behavior.rightClick = DragSourceBehavior::Menu{
        [self, key](const QPoint&) -> std::unique_ptr<QMenu> { return self ? self->rowMenu(key) : nullptr; }};
    return behavior;
}

// One click selects; a double click opens, or reveals with Control held. Higher counts do nothing,
// so fast clicking does not open an item twice.
void FavoritesView::rowClicked(const QString& key, const DragSourceClick& click) {
    FileItem* item = itemForKey(key);
    if (item == nullptr) {
        return;
    }
    if (click.clickCount == 1) {
        selectFavorite(item);
    } else if (click.clickCount == 2) {
        if (click.modifiers.testFlag(Qt::ControlModifier)) {
            // Reveal: a web favorite has nothing to show.
            services_.revealItem(item);
        } else {
            services_.openItem(item, false);
        }
    }
}

std::unique_ptr<QMenu> FavoritesView::rowMenu(const QString& key) {
    FileItem* item = itemForKey(key);
    if (item == nullptr) {
        return nullptr;
    }
    selectFavorite(item);
    std::unique_ptr<QMenu> menu(services_.menuForItem(item, this));
    if (menu) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        Q_EMIT menuShown(menu.get());
    }
    return menu;
}

QPixmap FavoritesView::makeDragImage(const QPixmap& image, const QString& symbolName, int side) {
    // The sidebar's drag image: the icon fitted into side x side, else the symbol.
    return QPixmap::fromImage(quenbrook::makeDragImage(image.toImage(), symbolName, side));
}

// Takes the icon only if it is already loaded, so the start of a drag does not wait for it; the
// symbol is the fallback.
QPixmap FavoritesView::dragImageFor(FileItem* item) const {
    return makeDragImage(delegate_->loadedIcon(item), QStringLiteral("doc"), FavoriteRowDelegate::kIconSize);
}

// The mime data carries just the URL. Which favorite is moving is told through
// setDraggedFavorite(), which moveDestinationTargeted() reads back and endDrag clears.
std::optional<DragPayload> FavoritesView::beginRowDrag(const QString& key) {
    FileItem* item = itemForKey(key);
    if (item == nullptr || !favorites_) {
        return std::nullopt;
    }
    favorites_->setDraggedFavorite(item);
    QUrl url = item->url();
    // An item without a usable URL gets a file URL built from its full path.
    if (!url.isValid() || url.isEmpty()) {
        url = platform::fileURL(item->fullpath());
    }
    DragPayload payload;
    payload.mimeData = std::make_unique<QMimeData>();
    payload.mimeData->setUrls({url});
    payload.image = dragImageFor(item).toImage();
    return payload;
}

// ---- drops over the rows -------------------------------------------------------------------------------

std::shared_ptr<DragSourceDropTarget> FavoritesView::makeRowDropTarget(const QString& key) {
    // A favorite's row gets two destinations, one for files dropped on it and one for reordering
    // and adding. The end zone gets only the second, and a key whose favorite is gone gets no
    // target.
    FileItem* item = itemForKey(key);
    if (item == nullptr && key != kEndZoneKey) {
        return nullptr;
    }
    QPointer<FavoritesView> self(this);
    std::unique_ptr<FavoriteFileDropTarget> file;
    if (item != nullptr) {
        const std::optional<ManagedObjectID> id = idOf(item);
        file = FavoriteFileDropTarget::make(
            item, favorites_,
            [self, id](bool on) {
                if (!self) {
                    return;
                }
                // Off clears the highlight only if it still belongs to this favorite: if a drag
                // passes from A to B and B's on comes before A's off, B stays highlighted.
                if (on) {
                    self->states_.fileDropTargetID = id;
                } else if (self->states_.fileDropTargetID == id) {
                    self->states_.fileDropTargetID.reset();
                }
                self->repaintRows();
            },
            services_.dropServices);
    }
    auto move =
        std::make_unique<FavoriteMoveDropDestination>(favorites_, itemsManager_, item, [self, key](bool on) {
            if (self) {
                self->moveDestinationTargeted(key, on);
            }
        });
    // The content lies below the row's insertion strip.
    auto isOverContent = [self, key](const QPointF& position) {
        if (!self) {
            return false;
        }
        // The row is looked up and measured at each call, as it may have moved since. For a row at
        // y 100 the strip covers 100 to 107 and the content starts at 108.
        const int row = self->rowForKey(key);
        if (row < 0) {
            return false;
        }
        const QRect rect = self->list_->visualRect(self->model_->index(row, 0));
        return position.y() >= FavoriteRowDelegate::contentRect(rect).top();
    };
    return std::make_shared<FavoriteRowDropTarget>(std::move(file), std::move(move),
                                                   std::move(isOverContent));
}

void FavoritesView::moveDestinationTargeted(const QString& key, bool on) {
    if (on) {
        // The indicator shows where the drop would change something: never for a favorite dragged onto
        // its own place.
        FileItem* dragged = favorites_ ? favorites_->draggedFavorite() : nullptr;
        states_.targetedRow = rowForKey(key);
        // With no favorite being dragged, the drag comes from elsewhere and the mark shows at any
        // row. Otherwise reorderIndices() decides, and it gets a null item for the end zone.
        states_.showsIndicator =
            dragged == nullptr || (favorites_ && favorites_->reorderIndices(dragged, itemForKey(key)));
    } else {
        states_.targetedRow = -1;
        states_.showsIndicator = false;
    }
    repaintRows();
}

// The empty state: the panel itself takes the drag.
void FavoritesView::dragEnterEvent(QDragEnterEvent* event) {
    // The header above the stack takes no drag, and once there are favorites the list's drag
    // helper handles them instead.
    if (!showsEmptyState() || event->position().y() < stack_->geometry().top()) {
        event->ignore();
        return;
    }
    // A refused drag stays entered, so that the moves keep coming, and is told no at each of them.
    event->setDropAction(emptyStateDestination_->dragEntered(event->mimeData()));
    event->accept();
}

void FavoritesView::dragMoveEvent(QDragMoveEvent* event) {
    if (!showsEmptyState() || event->position().y() < stack_->geometry().top()) {
        event->ignore();
        return;
    }
    const Qt::DropAction operation = emptyStateDestination_->dragUpdated(event->mimeData());
    event->setDropAction(operation);
    event->setAccepted(operation != Qt::IgnoreAction);
}

void FavoritesView::dragLeaveEvent(QDragLeaveEvent*) {
    emptyStateDestination_->dragExited();
}

void FavoritesView::dropEvent(QDropEvent* event) {
    if (!showsEmptyState()) {
        event->ignore();
        return;
    }
    // Only a drop that was carried out is reported as accepted, so the source can tell whether it
    // took effect.
    if (emptyStateDestination_->performDrop(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace quenbrook
