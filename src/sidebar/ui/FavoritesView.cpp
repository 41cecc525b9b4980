#include "sidebar/ui/FavoritesView.h"

#include "items/ItemsManagerWrapper.h"
#include "items/MainWindowFocusRouter.h"
#include "items/QBActionMenuBuilder.h"
#include "items/QBItemActionsHandler.h"
#include "items/ui/ActionMenuRenderer.h"
#include "kit/SharedConstants.h"
#include "kit/ZMImageOperations.h"
#include "model/FileItem.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "sidebar/DragImage.h"
#include "sidebar/FavoritesListModel.h"
#include "sidebar/FavoritesManagerWrapper.h"
#include "sidebar/ui/RowMoveAnimator.h"
#include "sidebar/ui/StateFade.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace quenbrook {

using platform::ManagedObjectID;

namespace {

const ManagedObjectID& idOf(const FileItem* item) {
    return static_cast<const platform::ManagedObject*>(item)->objectID();
}

// A drag starts after the pointer moved more than this many points from the press.
constexpr double kDragThreshold = 3.0;

// The list of favorites: no selection or drag of its own; it counts clicks, starts drags past the
// threshold and hands drags over it to the panel, which routes them to the rows' targets.
class FavoritesListView : public QListView {
  public:
    explicit FavoritesListView(FavoritesView* panel) : QListView(panel), panel_(panel) {
        setObjectName(QStringLiteral("FavoritesList"));
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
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
    void mousePressEvent(QMouseEvent* event) override { press(event); }
    // A double click arrives as a press followed by this; the presses are counted.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressPosition_ || isDragging_ || !(event->buttons() & Qt::LeftButton)) {
            return;
        }
        const QPointF delta = event->position() - *pressPosition_;
        if (std::hypot(delta.x(), delta.y()) <= kDragThreshold) {
            return;
        }
        // The gesture is a drag until the button goes up, also when nothing is dragged.
        isDragging_ = true;
        const int row = pressRow_;
        clickCount_ = 0;
        panel_->rowDragStarted(row);
        // The drag ran its own event loop and ate the release.
        pressPosition_.reset();
        isDragging_ = false;
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        if (pressPosition_ && !isDragging_ && pressRow_ >= 0) {
            panel_->rowClicked(pressRow_, clickCount_, event->modifiers());
        }
        pressPosition_.reset();
        isDragging_ = false;
    }

    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }

    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }

    void dragEnterEvent(QDragEnterEvent* event) override { panel_->listDragMoved(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { panel_->listDragMoved(event); }
    void dragLeaveEvent(QDragLeaveEvent*) override { panel_->listDragLeft(); }
    void dropEvent(QDropEvent* event) override { panel_->listDropped(event); }

  private:
    int favoriteRowAt(const QPoint& pos) const {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid() || index.data(FavoritesListModel::IsEndZoneRole).toBool()) {
            return -1;
        }
        return index.row();
    }

    void press(QMouseEvent* event) {
        const int row = favoriteRowAt(event->position().toPoint());
        if (event->button() == Qt::RightButton) {
            if (row >= 0) {
                panel_->rowRightClicked(row, event->globalPosition().toPoint());
            }
            return;
        }
        if (event->button() != Qt::LeftButton) {
            return;
        }
        const qint64 now = event->timestamp();
        const QPointF position = event->position();
        const bool continues = row >= 0 && row == lastClickRow_ && lastClickTime_ > 0 &&
                               now - lastClickTime_ <= QApplication::doubleClickInterval() &&
                               (position - lastClickPosition_).manhattanLength() <= 4 * kDragThreshold;
        clickCount_ = continues ? clickCount_ + 1 : 1;
        lastClickRow_ = row;
        lastClickTime_ = now;
        lastClickPosition_ = position;
        pressRow_ = row;
        pressPosition_ = position;
        isDragging_ = false;
    }

    FavoritesView* panel_;
    std::optional<QPointF> pressPosition_;
    bool isDragging_ = false;
    int pressRow_ = -1;
    int clickCount_ = 0;
    int lastClickRow_ = -1;
    qint64 lastClickTime_ = 0;
    QPointF lastClickPosition_;
};

// What another program's drag proposes stands for its keyboard, which we cannot see during the drag;
// a drag of ours shows its modifiers to us directly, and its proposal is only its default.
Qt::DropAction sourceProposal(const QDropEvent* event) {
    return event->source() != nullptr ? Qt::IgnoreAction : event->proposedAction();
}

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

// The two drop places of a favorite row (the file target only for folders and applications).
struct FavoritesView::RowTargets {
    std::unique_ptr<FavoriteFileDropTarget> file;
    std::unique_ptr<FavoriteMoveDropDestination> move;
};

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
    setAccessibleName(tr("Favorites"));
    // The panel itself holds the keyboard focus: the keys are its own, whether list or empty state.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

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
    auto* header = new QLabel(tr("Favorites"), this);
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
    emptyLayout->addWidget(label(tr("No Favorites"), caption, QPalette::WindowText, 0.55, emptyState_));
    QFont caption2 = caption;
    caption2.setPointSizeF(std::max<qreal>(6.0, caption.pointSizeF() - 1));
    emptyLayout->addWidget(label(tr("Drag items here"), caption2, QPalette::WindowText, 0.35, emptyState_));
    emptyLayout->addStretch(1);
    stack_->addWidget(emptyState_);

    list_ = new FavoritesListView(this);
    model_ = new FavoritesListModel(favorites_, this);
    delegate_ = new FavoriteRowDelegate(&states_, list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    stack_->addWidget(list_);
    QPointer<QListView> shownList(list_);
    const auto canAnimate = [shownList] { return shownList && shownList->isVisible(); };
    indicatorFade_ = new StateFade(kHighlightDurationMs, canAnimate, this);
    highlightFade_ = new StateFade(kHighlightDurationMs, canAnimate, this);
    for (StateFade* fade : {indicatorFade_, highlightFade_}) {
        connect(fade, &StateFade::changed, list_->viewport(), qOverload<>(&QWidget::update));
    }
    delegate_->setFades(indicatorFade_, highlightFade_);
    moveAnimator_ = new RowMoveAnimator(
        list_, [this](int row) { return FavoriteRowDelegate::rowKey(model_->index(row, 0)); },
        kMoveDurationMs);

    // An item from the items list dropped anywhere on the empty state becomes the only favorite.
    emptyStateDestination_ =
        std::make_unique<FavoriteMoveDropDestination>(favorites_, itemsManager_, nullptr, [](bool) {});

    if (favorites_) {
        connect(favorites_, &FavoritesManagerWrapper::favoriteItemsChanged, this, [this] {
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
        platform::UserDefaults::standard().observe(QString(kFavoritesShowKey), [self](const QVariant&) {
            if (self) {
                self->applyShowMode();
            }
        });
}

FavoritesView::~FavoritesView() {
    clearKeyActions();
}

void FavoritesView::applyShowMode() {
    const auto raw = platform::UserDefaults::standard().integerValue(QString(kFavoritesShowKey));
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

bool FavoritesView::showsEmptyState() const {
    return !favorites_ || favorites_->favoriteItems().empty();
}

void FavoritesView::repaintRows() {
    // The drop states ease in and out by row key.
    std::optional<QString> marked;
    if (states_.showsIndicator && states_.targetedRow >= 0 && states_.targetedRow < model_->rowCount()) {
        marked = FavoriteRowDelegate::rowKey(model_->index(states_.targetedRow, 0));
    }
    indicatorFade_->setOnly(marked);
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
    if (states_.isFocused == focused && keyActionsInstalled_ == focused) {
        return;
    }
    states_.isFocused = focused;
    updateKeyActions(focused);
    repaintRows();
}

void FavoritesView::updateKeyActions(bool focused) {
    if (!focusRouter_) {
        return;
    }
    if (!focused) {
        clearKeyActions();
        return;
    }
    QPointer<FavoritesView> self(this);
    auto call = [self](void (FavoritesView::*action)()) {
        return [self, action] {
            if (self) {
                (self->*action)();
            }
        };
    };
    focusRouter_->favoritesKeyActions = FavoritesKeyActions{
        call(&FavoritesView::revealSelectedFavorite), call(&FavoritesView::openSelectedFavoriteDirectly),
        call(&FavoritesView::renameSelectedFavorite)};
    keyActionsInstalled_ = true;
}

void FavoritesView::clearKeyActions() {
    if (focusRouter_ && keyActionsInstalled_) {
        focusRouter_->favoritesKeyActions.reset();
    }
    keyActionsInstalled_ = false;
}

void FavoritesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (states_.isFocused) {
        updateKeyActions(true);
    }
}

void FavoritesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No timer runs for a hidden panel.
    finishAnimations();
    // Taken off screen (the column hidden): the table acts on its own selection again.
    if (!event->spontaneous()) {
        clearKeyActions();
    }
}

void FavoritesView::setSelectionRequest(int request) {
    if (request == selectionRequest_) {
        return;
    }
    selectionRequest_ = request;
    ensureSelection();
}

// ---- selection -----------------------------------------------------------------------------------------

void FavoritesView::setSelectedID(std::optional<ManagedObjectID> id) {
    states_.selectedID = std::move(id);
    repaintRows();
    Q_EMIT selectionChanged();
}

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

bool FavoritesView::removeSelectedFavorite() {
    FileItem* item = selectedFavorite();
    if (item == nullptr || !favorites_) {
        return false;
    }
    const auto& items = favorites_->favoriteItems();
    const auto j = static_cast<size_t>(*favorites_->indexOfFavorite(item));
    std::optional<ManagedObjectID> next;
    if (j + 1 < items.size()) {
        next = idOf(items[j + 1]);
    } else if (j > 0) {
        next = idOf(items[j - 1]);
    }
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

// ---- rows: clicks, menu, drag out ----------------------------------------------------------------------

void FavoritesView::rowClicked(int row, int clickCount, Qt::KeyboardModifiers modifiers) {
    FileItem* item = model_->itemAt(row);
    if (item == nullptr) {
        return;
    }
    if (clickCount == 1) {
        selectFavorite(item);
    } else if (clickCount == 2) {
        if (modifiers.testFlag(Qt::ControlModifier)) {
            // Reveal: a web favorite has nothing to show.
            services_.revealItem(item);
        } else {
            services_.openItem(item, false);
        }
    }
}

void FavoritesView::rowRightClicked(int row, const QPoint& globalPos) {
    FileItem* item = model_->itemAt(row);
    if (item == nullptr) {
        return;
    }
    selectFavorite(item);
    QMenu* menu = services_.menuForItem(item, this);
    if (menu == nullptr) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    Q_EMIT menuShown(menu);
    menu->popup(globalPos);
}

QPixmap FavoritesView::makeDragImage(const QPixmap& image, const QString& symbolName, int side) {
    // The sidebar's drag image: the icon fitted into side x side, else the symbol.
    return QPixmap::fromImage(quenbrook::makeDragImage(image.toImage(), symbolName, side));
}

QPixmap FavoritesView::dragImageFor(FileItem* item) const {
    return makeDragImage(delegate_->loadedIcon(item), QStringLiteral("doc"), FavoriteRowDelegate::kIconSize);
}

void FavoritesView::rowDragStarted(int row) {
    FileItem* item = model_->itemAt(row);
    if (item == nullptr || !favorites_) {
        return;
    }
    favorites_->setDraggedFavorite(item);
    QUrl url = item->url();
    if (!url.isValid() || url.isEmpty()) {
        url = QUrl::fromLocalFile(item->fullpath());
    }
    auto* data = new QMimeData;
    data->setUrls({url});
    const QPixmap image = dragImageFor(item);
    QPointer<FavoritesManagerWrapper> favorites = favorites_;
    if (services_.startDrag) {
        services_.startDrag(data, image);
    } else {
        auto* drag = new QDrag(list_);
        drag->setMimeData(data);
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(image.width(), image.height()) / (2 * image.devicePixelRatio()));
        // Move only, inside the panel and out of it. A move answered by the receiver deletes nothing
        // here: the favorite stays where it is stored.
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    }
    if (favorites) {
        favorites->setDraggedFavorite(nullptr);
    }
}

// ---- drops ---------------------------------------------------------------------------------------------

FavoritesView::RowTargets& FavoritesView::targetsFor(int row) {
    FileItem* item = model_->itemAt(row);
    std::optional<ManagedObjectID> key;
    if (item != nullptr) {
        key = idOf(item);
    }
    auto& slot = targets_[key];
    if (!slot) {
        slot = std::make_unique<RowTargets>();
        QPointer<FavoritesView> self(this);
        if (item != nullptr) {
            slot->file = FavoriteFileDropTarget::make(
                item, favorites_,
                [self, key](bool on) {
                    if (!self) {
                        return;
                    }
                    if (on) {
                        self->states_.fileDropTargetID = key;
                    } else if (self->states_.fileDropTargetID == key) {
                        self->states_.fileDropTargetID.reset();
                    }
                    self->repaintRows();
                },
                services_.dropServices);
        }
        slot->move =
            std::make_unique<FavoriteMoveDropDestination>(favorites_, itemsManager_, item, [self](bool on) {
                if (!self) {
                    return;
                }
                if (!on) {
                    self->states_.targetedRow = -1;
                    self->states_.showsIndicator = false;
                }
                self->repaintRows();
            });
    }
    return *slot;
}

void FavoritesView::leaveCurrentTarget() {
    if (!currentKey_) {
        return;
    }
    auto it = targets_.find(*currentKey_);
    if (it != targets_.end()) {
        if (currentRoute_ == Route::file && it->second->file) {
            it->second->file->dropExited();
        } else if (currentRoute_ == Route::move) {
            it->second->move->dragExited();
        }
    }
    currentKey_.reset();
    currentRoute_ = Route::none;
    states_.targetedRow = -1;
    states_.showsIndicator = false;
    repaintRows();
}

void FavoritesView::listDragMoved(QDragMoveEvent* event) {
    const QPoint pos = event->position().toPoint();
    QModelIndex index = list_->indexAt(pos);
    // Below the last row is the end zone.
    int row = index.isValid() ? index.row() : model_->endZoneRow();
    FileItem* item = model_->itemAt(row);
    if (item == nullptr) {
        row = model_->endZoneRow();
    }
    RowTargets& targets = targetsFor(row);
    Route route = Route::move;
    if (item != nullptr && targets.file && !droppedFileURLs(event->mimeData()).isEmpty()) {
        const QRect rect = list_->visualRect(index);
        if (pos.y() >= FavoriteRowDelegate::contentRect(rect).top()) {
            route = Route::file;
        }
    }
    std::optional<ManagedObjectID> key;
    if (item != nullptr) {
        key = idOf(item);
    }
    const bool entering = !currentKey_ || *currentKey_ != key || currentRoute_ != route;
    if (entering) {
        leaveCurrentTarget();
        currentKey_ = key;
        currentRoute_ = route;
    }
    Qt::DropAction action = Qt::IgnoreAction;
    if (route == Route::file) {
        action = targets.file->dropOperation(event->mimeData(), event->possibleActions(),
                                             sourceProposal(event), event->modifiers());
    } else {
        action = entering ? targets.move->dragEntered() : targets.move->dragUpdated();
        FileItem* dragged = favorites_ ? favorites_->draggedFavorite() : nullptr;
        states_.targetedRow = row;
        states_.showsIndicator =
            dragged == nullptr || (favorites_ && favorites_->reorderIndices(dragged, item));
        repaintRows();
    }
    lastAction_ = action;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void FavoritesView::listDragLeft() {
    leaveCurrentTarget();
}

void FavoritesView::listDropped(QDropEvent* event) {
    if (!currentKey_) {
        event->ignore();
        return;
    }
    auto it = targets_.find(*currentKey_);
    const Route route = currentRoute_;
    bool done = false;
    if (it != targets_.end()) {
        if (route == Route::file && it->second->file) {
            done = it->second->file->performDrop(event->mimeData(), event->possibleActions(),
                                                 sourceProposal(event), event->modifiers());
        } else if (route == Route::move) {
            done = it->second->move->performDrop(event->mimeData());
        }
    }
    currentKey_.reset();
    currentRoute_ = Route::none;
    states_.targetedRow = -1;
    states_.showsIndicator = false;
    repaintRows();
    if (done) {
        event->setDropAction(lastAction_);
        event->accept();
    } else {
        event->ignore();
    }
}

// The empty state: the panel itself takes the drag.
void FavoritesView::dragEnterEvent(QDragEnterEvent* event) {
    if (!showsEmptyState() || event->position().y() < stack_->geometry().top()) {
        event->ignore();
        return;
    }
    event->setDropAction(emptyStateDestination_->dragEntered());
    event->accept();
}

void FavoritesView::dragMoveEvent(QDragMoveEvent* event) {
    if (!showsEmptyState() || event->position().y() < stack_->geometry().top()) {
        event->ignore();
        return;
    }
    event->setDropAction(emptyStateDestination_->dragUpdated());
    event->accept();
}

void FavoritesView::dragLeaveEvent(QDragLeaveEvent*) {
    emptyStateDestination_->dragExited();
}

void FavoritesView::dropEvent(QDropEvent* event) {
    if (!showsEmptyState()) {
        event->ignore();
        return;
    }
    if (emptyStateDestination_->performDrop(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace quenbrook
