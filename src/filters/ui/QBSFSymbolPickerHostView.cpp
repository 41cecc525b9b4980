/*
 * Fills the symbol page of the icon picker: a search model supplies names, a list model passes
 * them to a grid, and a delegate paints each as a tinted symbol. Search text goes to the search
 * model, whose signals refill the grid and choose between the loading, grid and empty pages.
 * Clicks, double-clicks and a submitted search meet in pick(), which updates the shared selection
 * before calling the owner's callbacks. The grid's own selection is off, so the highlight comes
 * from the shared selection alone.
 */
#include "filters/ui/QBSFSymbolPickerHostView.h"

#include "filters/QBFilterIconPickerSelection.h"
#include "filters/QBSFSymbolPickerModel.h"
#include "filters/ui/IconPickerEmptyState.h"
#include "filters/ui/IconPickerSearchBar.h"
#include "kit/ImageOperations.h"
#include "platform/foundation/StringTable.h"
#include "platform/graphics/ThemeIconIndex.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenbrook {

namespace {

// A cell and its gap take at least 44 + 8 = 52 pixels across; spare width goes into the column, up
// to the maximum.
constexpr int kCellPixels = 44;
constexpr int kCellSpacing = 8;
constexpr int kMaximumColumnPixels = 56;
constexpr int kSymbolPixels = 22;
constexpr int kCornerRadius = 6;

}  // namespace

// The names the grid shows; tooltip and accessible text are the name itself.
class SymbolListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the list as a whole. The reset tells the view to drop its old indexes, so rows
    // needn't be matched between two searches.
    void setNames(const QStringList& names) {
        beginResetModel();
        names_ = names;
        endResetModel();
    }
    const QStringList& names() const { return names_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A valid parent has no children, which keeps the list flat.
        return parent.isValid() ? 0 : int(names_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= names_.size()) {
            return {};
        }
        switch (role) {
            case Qt::ToolTipRole:
            case Qt::AccessibleTextRole:
            case Qt::UserRole:
                return names_.at(index.row());
            // No text is given for the display role; the delegate reads the name through UserRole.
            default:
                return {};
        }
    }

  private:
    QStringList names_;
};

namespace {

// Draws a cell: the symbol tinted in the accent colour when selected (with a tinted, outlined
// background) and in the text colour otherwise.
class SymbolCellDelegate : public QStyledItemDelegate {
  public:
    SymbolCellDelegate(std::shared_ptr<QBFilterIconPickerSelection> selection, QObject* parent)
        : QStyledItemDelegate(parent), selection_(std::move(selection)) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(kCellPixels, kCellPixels);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString name = index.data(Qt::UserRole).toString();
        // Compared afresh at each paint, so a change of selection needs a repaint and no model
        // update. An empty name doesn't count as selected, even if the selection is empty too.
        const bool selected = selection_ && !name.isEmpty() && selection_->symbolName() == name;
        const QRect cell = QRect(QPoint(0, 0), QSize(kCellPixels, kCellPixels));
        QRect frame = cell;
        // The frame keeps its 44 pixels and is centred in the space the view offers, so wider
        // columns add room around it without stretching it.
        frame.moveCenter(option.rect.center());
        const QColor accent = option.palette.color(QPalette::Highlight);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            QPainterPath path;
            // A one-pixel pen is centred on its path. Moving the path in by half a pixel makes it
            // run from 0.5 to 43.5 across a 44-pixel frame, so the stroke fills whole pixels and
            // stays inside.
            path.addRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
            QColor fill = accent;
            fill.setAlphaF(0.16f);
            painter->fillPath(path, fill);
            QColor stroke = accent;
            stroke.setAlphaF(0.45f);
            painter->setPen(QPen(stroke, 1));
            painter->drawPath(path);
        }
        const QColor tint = selected ? accent : option.palette.color(QPalette::Text);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Name, tint with alpha, and pixel ratio each change the pixmap, so each is part of the
        // key. The same symbol selected and unselected, or on screens of ratio 1 and 2, gets
        // separate entries. The size is constant and left out; if it ever varies it must join the
        // key.
        const QString cacheKey =
            QStringLiteral("qb-symbol-cell:%1:%2:%3").arg(name, tint.name(QColor::HexArgb)).arg(ratio);
        QPixmap pixmap;
        if (!QPixmapCache::find(cacheKey, &pixmap)) {
            QIcon icon = platform::ThemeIcons::icon(name);
            icon.setIsMask(true);
            pixmap = tintedIconPixmap(icon, QSize(kSymbolPixels, kSymbolPixels), ratio, tint);
            QPixmapCache::insert(cacheKey, pixmap);
        }
        QRect iconRect(QPoint(0, 0), QSize(kSymbolPixels, kSymbolPixels));
        iconRect.moveCenter(frame.center());
        painter->drawPixmap(iconRect, pixmap);
        painter->restore();
    }

  private:
    std::shared_ptr<QBFilterIconPickerSelection> selection_;
};

}  // namespace

QBSFSymbolPickerHostView::QBSFSymbolPickerHostView(std::shared_ptr<QBFilterIconPickerSelection> selection,
                                                   std::function<void(const QString&)> onSelect,
                                                   std::function<void()> onConfirm, QWidget* parent)
    : IconPickerPage(platform::StringTable::text(QStringLiteral("Search symbols")), parent),
      selection_(std::move(selection)),
      onSelect_(std::move(onSelect)),
      onConfirm_(std::move(onConfirm)) {
    model_ = new QBSFSymbolPickerModel(this);
    listModel_ = new SymbolListModel(this);

    // The holder gives the grid its margins and is the page put in the stack. That is why later
    // code compares and shows gridView_->parentWidget(), not the grid itself.
    auto* gridHolder = new QWidget(content());
    auto* gridLayout = new QVBoxLayout(gridHolder);
    gridLayout->setContentsMargins(4, 0, 4, 8);
    gridView_ = new QListView(gridHolder);
    gridLayout->addWidget(gridView_);
    gridView_->setViewMode(QListView::IconMode);
    gridView_->setResizeMode(QListView::Adjust);
    gridView_->setMovement(QListView::Static);
    gridView_->setUniformItemSizes(true);
    gridView_->setGridSize(QSize(kCellPixels + kCellSpacing, kCellPixels + kCellSpacing));
    gridView_->setSpacing(0);
    gridView_->setSelectionMode(QAbstractItemView::NoSelection);
    gridView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridView_->setFrameShape(QFrame::NoFrame);
    gridView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gridView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridView_->setModel(listModel_);
    // setItemDelegate() doesn't take ownership; the delegate is freed through its parent, the
    // grid.
    gridView_->setItemDelegate(new SymbolCellDelegate(selection_, gridView_));
    gridView_->viewport()->setAutoFillBackground(false);
    gridView_->setAccessibleName(platform::StringTable::text("Symbols"));
    // Resizes and mouse releases go to the viewport rather than the list view, so the filter has
    // to watch the viewport.
    gridView_->viewport()->installEventFilter(this);
    addPage(gridHolder);

    emptyState()->setTexts(platform::StringTable::text(QStringLiteral("No Symbols Found")),
                           platform::StringTable::text(QStringLiteral("Try searching for something else")));

    connect(searchBar(), &IconPickerSearchBar::textEdited, model_, &QBSFSymbolPickerModel::setSearchText);
    connect(model_, &QBSFSymbolPickerModel::searchTextChanged, searchBar(), &IconPickerSearchBar::setText);
    // Submitting picks the first match without confirming, and does nothing when there are no
    // matches.
    connect(searchBar(), &IconPickerSearchBar::submitted, this, [this] {
        const QStringList symbols = model_->symbols();
        if (!symbols.isEmpty()) {
            pick(symbols.first(), false);
        }
    });
    connect(model_, &QBSFSymbolPickerModel::symbolsChanged, this, [this] {
        listModel_->setNames(model_->symbols());
        updateContent();
    });
    connect(model_, &QBSFSymbolPickerModel::isLoadingChanged, this, [this] { updateContent(); });
    connect(gridView_, &QListView::clicked, this,
            [this](const QModelIndex& index) { pick(index.data(Qt::UserRole).toString(), false); });
    // The first click of a double-click has already picked the symbol without confirming; this
    // picks it again and confirms. The release that ends the double-click is still to come and
    // could count as one more click, so swallowing it is arranged before pick() runs the owner's
    // code.
    connect(gridView_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        swallowNextRelease();
        pick(index.data(Qt::UserRole).toString(), true);
    });
    if (selection_) {
        connect(selection_.get(), &QBFilterIconPickerSelection::symbolNameChanged, this,
                [this] { gridView_->viewport()->update(); });
    }
    // Sets the first page, since the model's signals report later changes alone.
    updateContent();
}

QBSFSymbolPickerHostView::~QBSFSymbolPickerHostView() = default;

// Gives the cell's place in viewport coordinates, or an empty rectangle for a name the current
// search doesn't show.
QRect QBSFSymbolPickerHostView::cellRect(const QString& symbolName) const {
    const qsizetype row = listModel_->names().indexOf(symbolName);
    if (row < 0) {
        return {};
    }
    return gridView_->visualRect(listModel_->index(int(row)));
}

QString QBSFSymbolPickerHostView::contentState() const {
    if (isShowingLoading()) {
        return QStringLiteral("loading");
    }
    return content()->currentWidget() == gridView_->parentWidget() ? QStringLiteral("grid")
                                                                   : QStringLiteral("empty");
}

// Loading outranks the rest, so names already present stay hidden until it ends, and the empty
// page can't appear while results are still on their way.
void QBSFSymbolPickerHostView::updateContent() {
    if (model_->isLoading()) {
        showLoading();
    } else if (!model_->symbols().isEmpty()) {
        content()->setCurrentWidget(gridView_->parentWidget());
    } else {
        content()->setCurrentWidget(emptyState());
    }
}

// The order matters to the owner: the shared selection holds the new name by the time onSelect_
// runs, and onConfirm_ comes last. An empty name, as an invalid index gives, is ignored.
void QBSFSymbolPickerHostView::pick(const QString& name, bool confirm) {
    if (name.isEmpty()) {
        return;
    }
    if (selection_) {
        selection_->setSymbolName(name);
    }
    if (onSelect_) {
        onSelect_(name);
    }
    if (confirm && onConfirm_) {
        onConfirm_();
    }
}

void QBSFSymbolPickerHostView::showEvent(QShowEvent* event) {
    model_->refilter();
    IconPickerPage::showEvent(event);
}

int QBSFSymbolPickerHostView::columnWidthForViewportWidth(int width) {
    // Every column takes its width plus the gap after it, the last one's gap included (the grid's cells
    // are laid out that way).
    const int columns = std::max(1, width / (kCellPixels + kCellSpacing));
    // For a width of 300: 300 / 52 gives 5 columns, and 300 / 5 - 8 = 52 pixels each. At 100 there
    // is one column, whose 92 is cut to 56. At 40 the division gives 0, so max() makes it 1, and
    // 32 is raised to 44.
    return std::clamp(width / columns - kCellSpacing, kCellPixels, kMaximumColumnPixels);
}

bool QBSFSymbolPickerHostView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == gridView_->viewport()) {
        if (event->type() == QEvent::Resize) {
            // Adaptive columns: the free width shared out, each column between 44 and 56 px.
            const int column = columnWidthForViewportWidth(gridView_->viewport()->width());
            // Just the width adapts; the row height stays at 52.
            gridView_->setGridSize(QSize(column + kCellSpacing, kCellPixels + kCellSpacing));
        } else if (takesSwallowedRelease(event)) {
            // Returning true keeps the release from the list view, so no further click comes of
            // it.
            return true;
        }
    }
    return IconPickerPage::eventFilter(watched, event);
}

}  // namespace quenbrook
