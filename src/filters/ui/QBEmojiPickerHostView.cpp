/*
 * Turns clicks, double clicks, Return in the search field and tone choices into picks, which all
 * go through selectEmoji. The model holds the categories, search text, loading state and selected
 * category. Typing and the category buttons just write to it, and its change signals then update
 * the grids, the page shown and the scroll position. Each grid is a table over a flat emoji list,
 * painted by a delegate that compares the cell's text with the shared selection. The results list
 * must be refreshed before the page is chosen, because that choice depends on whether the list is
 * empty.
 */
#include "filters/ui/QBEmojiPickerHostView.h"

#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmojiPickerModel.h"
#include "filters/QBFilterIconPickerSelection.h"
#include "filters/ui/IconPickerEmptyState.h"
#include "filters/ui/IconPickerSearchBar.h"
#include "platform/foundation/StringTable.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quenbrook {

namespace {

// The model uses this in both directions, list position to cell and cell to list position, so the
// grids have no other notion of a row's length.
constexpr int kColumnCount = 8;
// Serves both as the fixed row height and as the factor for a section grid's total height; the two
// must agree or rows would be cut off.
constexpr int kRowPixels = 40;
constexpr int kEmojiPixelSize = 29;
constexpr int kCornerRadius = 6;
constexpr int kHeaderPixelSize = 13;
constexpr int kBarSymbolPixels = 16;
constexpr int kScrollMilliseconds = 250;
constexpr int kEmojiRole = Qt::UserRole + 1;

// One presenter shared by all emoji pickers, created empty on first use. While it is empty,
// showToneMenu runs the menu itself.
QBEmojiPickerHostView::MenuPresenter& menuPresenter() {
    static QBEmojiPickerHostView::MenuPresenter presenter;
    return presenter;
}

// Qt picks a font per character, and a few emoji (☺ ❤ ☝ ✈) exist in text fonts too: the colour font
// goes first so that they are drawn in colour.
QFont emojiFont(const QFont& base, int pixelSize) {
    QFont font = base;
    font.setFamilies({QStringLiteral("Noto Color Emoji"), base.family()});
    // A size of 0 keeps the base font's own size, which is how the tone menu uses this.
    if (pixelSize > 0) {
        font.setPixelSize(pixelSize);
    }
    return font;
}

}  // namespace

// The emoji of one grid, eight to a row; tooltip and accessible text are the search key.
class EmojiGridModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // The reset tells the view that the row count and all cells may have changed. Pointers
    // obtained from emojiAt lead into the old list and must not be used after this.
    void setEmojis(const QList<QBEmoji>& emojis) {
        beginResetModel();
        emojis_ = emojis;
        endResetModel();
    }
    const QList<QBEmoji>& emojis() const { return emojis_; }
    // Maps a cell to its emoji, or to null when the last row is not full. With 10 emoji there are
    // 2 rows: row 1, column 1 is position 9 and exists, while row 1, column 2 is position 10 and
    // gives null.
    const QBEmoji* emojiAt(const QModelIndex& index) const {
        if (!index.isValid()) {
            return nullptr;
        }
        const qsizetype position = qsizetype(index.row()) * kColumnCount + index.column();
        return position < emojis_.size() ? &emojis_.at(position) : nullptr;
    }
    // The inverse of emojiAt: position 19 becomes row 2, column 3.
    QModelIndex indexOf(qsizetype position) const {
        return index(int(position / kColumnCount), int(position % kColumnCount));
    }
    void refreshAll() {
        if (!emojis_.isEmpty()) {
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
        }
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // Rounds up so that a partly filled last row counts: 17 emoji give (17 + 7) / 8 = 3 rows.
        // An empty list gives 0. Cells have no children, hence 0 under a valid parent.
        return parent.isValid() ? 0 : int((emojis_.size() + kColumnCount - 1) / kColumnCount);
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : kColumnCount;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // The blank cells after the last emoji are disabled, so they do not react like real ones.
        return emojiAt(index) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const QBEmoji* emoji = emojiAt(index);
        if (!emoji) {
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                // Computed on each request rather than stored, so a repaint is enough to show a
                // changed skin tone; the model needs no reset.
                return emoji->displayString();
            case Qt::ToolTipRole:
            case Qt::AccessibleTextRole:
                return emoji->searchKey;
            case kEmojiRole:
                return emoji->id();
            default:
                return {};
        }
    }

  private:
    QList<QBEmoji> emojis_;
};

namespace {

// Draws a cell: the emoji in the colour font, on a tinted rounded background when it is the selection.
class EmojiCellDelegate : public QStyledItemDelegate {
  public:
    // The selection may be null, in which case no cell is ever highlighted.
    EmojiCellDelegate(std::shared_ptr<QBFilterIconPickerSelection> selection, QObject* parent)
        : QStyledItemDelegate(parent), selection_(std::move(selection)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        // Blank cells at the end of the last row have no text and are left unpainted.
        if (text.isEmpty()) {
            return;
        }
        // The same painter goes on to draw the other cells, so the hint, font and pen set here are
        // undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The comparison is on the displayed string, tone included: a selection holding another
        // tone of the same emoji does not highlight this cell.
        if (selection_ && selection_->emoji() == text) {
            QColor fill = option.palette.color(QPalette::Highlight);
            fill.setAlphaF(0.16f);
            QPainterPath path;
            path.addRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
            painter->fillPath(path, fill);
        }
        painter->setFont(emojiFont(option.font, kEmojiPixelSize));
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect, Qt::AlignCenter, text);
        painter->restore();
    }

  private:
    std::shared_ptr<QBFilterIconPickerSelection> selection_;
};

}  // namespace

// Builds the browser and results pages, then connects the model. The sections themselves are not
// made here but in rebuildBrowser, once the model reports its categories.
QBEmojiPickerHostView::QBEmojiPickerHostView(std::shared_ptr<QBFilterIconPickerSelection> selection,
                                             std::function<void(const QString&)> onSelect,
                                             std::function<void()> onConfirm, QWidget* parent)
    : IconPickerPage(platform::StringTable::text(QStringLiteral("Search")), parent),
      selection_(std::move(selection)),
      onSelect_(std::move(onSelect)),
      onConfirm_(std::move(onConfirm)) {
    model_ = new QBEmojiPickerModel(this);

    browser_ = new QWidget(content());
    auto* browserLayout = new QVBoxLayout(browser_);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    browserLayout->setSpacing(0);
    sectionScroll_ = new QScrollArea(browser_);
    sectionScroll_->setWidgetResizable(true);
    sectionScroll_->setAccessibleName(platform::StringTable::text("Emoji"));
    sectionScroll_->setFrameShape(QFrame::NoFrame);
    sectionScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sectionScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    browserLayout->addWidget(sectionScroll_, 1);
    auto* divider = new QFrame(browser_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 153);"));
    browserLayout->addWidget(divider);
    categoryBar_ = new QWidget(browser_);
    auto* barLayout = new QHBoxLayout(categoryBar_);
    barLayout->setContentsMargins(16, 0, 16, 0);
    barLayout->setSpacing(0);
    // The buttons come and go with the categories; the bar keeps its height.
    categoryBar_->setFixedHeight(kBarSymbolPixels + 18);
    browserLayout->addWidget(categoryBar_);
    addPage(browser_);

    resultsModel_ = new EmojiGridModel(this);
    resultsHolder_ = new QWidget(content());
    auto* resultsLayout = new QVBoxLayout(resultsHolder_);
    resultsLayout->setContentsMargins(4, 0, 4, 8);
    resultsView_ = makeGrid(resultsModel_, resultsHolder_);
    // makeGrid turns scroll bars off because section grids are shown at full height inside
    // sectionScroll_. The results grid has no outer scroll area, so it scrolls by itself.
    resultsView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resultsLayout->addWidget(resultsView_);
    addPage(resultsHolder_);

    connect(searchBar(), &IconPickerSearchBar::textEdited, model_, &QBEmojiPickerModel::setSearchText);
    // The model's text is written back to the field, so a change made directly on the model shows
    // there too. After typing, the field already holds the text and setText leaves it alone, which
    // ends the round trip.
    connect(model_, &QBEmojiPickerModel::searchTextChanged, this, [this](const QString& text) {
        searchBar()->setText(text);
        updateResults();
        updateContent();
    });
    // Return picks the first result but does not call onConfirm_; with no results it does nothing.
    connect(searchBar(), &IconPickerSearchBar::submitted, this, [this] {
        const QList<QBEmoji> results = model_->searchResults();
        if (!results.isEmpty()) {
            selectEmoji(results.first());
        }
    });
    connect(model_, &QBEmojiPickerModel::categoriesChanged, this, [this] { rebuildBrowser(); });
    // Text can be typed while the data is still loading, so the results are fetched again when the
    // loading state changes, before the page is chosen.
    connect(model_, &QBEmojiPickerModel::isLoadingChanged, this, [this] {
        updateResults();
        updateContent();
    });
    // Scrolling hangs on the model's signal, not on the button click, so selecting a category
    // through the model scrolls as well.
    connect(model_, &QBEmojiPickerModel::selectedCategoryIndexChanged, this, [this](int index) {
        updateCategoryButtons();
        scrollToCategory(index);
    });
    if (selection_) {
        // Covers changes from outside the view too: whoever sets the emoji on the shared
        // selection, the highlight moves.
        connect(selection_.get(), &QBFilterIconPickerSelection::emojiChanged, this,
                [this] { repaintGrids(); });
    }
    // Sets the first page from the model's present state, since no signal has been handled yet.
    updateContent();
}

QBEmojiPickerHostView::~QBEmojiPickerHostView() = default;

// Affects every emoji picker in the process, including those already open, because the presenter
// is looked up each time a menu is shown.
void QBEmojiPickerHostView::setMenuPresenter(MenuPresenter presenter) {
    menuPresenter() = std::move(presenter);
}

QString QBEmojiPickerHostView::contentState() const {
    QWidget* current = content()->currentWidget();
    if (current == browser_) {
        return QStringLiteral("browser");
    }
    if (current == resultsHolder_) {
        return QStringLiteral("results");
    }
    if (current == emptyState()) {
        return QStringLiteral("empty");
    }
    // Whatever is not one of the three known pages counts as loading.
    return QStringLiteral("loading");
}

QLabel* QBEmojiPickerHostView::sectionHeader(int index) const {
    // An index outside the visible categories gives null instead of an out-of-range access.
    return index >= 0 && index < sectionHeaders_.size() ? sectionHeaders_.at(index) : nullptr;
}

QRect QBEmojiPickerHostView::cellRect(QTableView* grid, const QString& emojiID) {
    // EmojiGridModel has no Q_OBJECT macro, so qobject_cast cannot be used on it. A null grid or a
    // foreign model gives an empty rectangle.
    auto* gridModel = grid ? dynamic_cast<EmojiGridModel*>(grid->model()) : nullptr;
    if (!gridModel) {
        return {};
    }
    const QList<QBEmoji>& emojis = gridModel->emojis();
    for (qsizetype position = 0; position < emojis.size(); ++position) {
        if (emojis.at(position).id() == emojiID) {
            return grid->visualRect(gridModel->indexOf(position));
        }
    }
    return {};
}

// The single path for every pick. Both strings are read before anything else runs, because setting
// the selection and calling onSelect_ can run other code while `emoji` may refer into a grid's
// list.
void QBEmojiPickerHostView::selectEmoji(const QBEmoji& emoji) {
    const QString display = emoji.displayString();
    const QString base = emoji.baseString();
    if (selection_) {
        selection_->setEmoji(display);
        // The use is recorded under the base string, without a tone, so all tones of an emoji
        // count together. The lambda owns its copy of the string and can run after this view is
        // gone.
        selection_->setPendingEmojiUsageCommit([base] { EmojiUsageMemory::shared().recordUsage(base); });
    }
    if (onSelect_) {
        onSelect_(display);
    }
}

// Creates a grid for either the sections or the results. The grid does not own its model; both
// callers give the model a parent that does.
QTableView* QBEmojiPickerHostView::makeGrid(EmojiGridModel* gridModel, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setModel(gridModel);
    grid->setItemDelegate(new EmojiCellDelegate(selection_, grid));
    grid->horizontalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A low minimum lets the eight stretched columns shrink with a narrow picker, down to 80
    // pixels in total, instead of running past the edge where no scroll bar is shown.
    grid->horizontalHeader()->setMinimumSectionSize(10);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumSectionSize(kRowPixels);
    grid->verticalHeader()->setDefaultSectionSize(kRowPixels);
    grid->setShowGrid(false);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Keeps the keyboard focus in the search field when a cell is clicked.
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->viewport()->setAutoFillBackground(false);
    // Mouse events of an item view arrive at its viewport, so the filter must sit there to see the
    // release that follows a double click.
    grid->viewport()->installEventFilter(this);
    grid->setAccessibleName(platform::StringTable::text("Emoji"));
    // The first click of a double click also lands here, so a double click picks once from this
    // handler and again from the next one.
    connect(grid, &QTableView::clicked, this, [this, gridModel](const QModelIndex& index) {
        if (const QBEmoji* emoji = gridModel->emojiAt(index)) {
            selectEmoji(*emoji);
        }
    });
    connect(grid, &QTableView::doubleClicked, this, [this, gridModel](const QModelIndex& index) {
        if (const QBEmoji* emoji = gridModel->emojiAt(index)) {
            // Armed before the pick and the confirmation, so the release that ends the double
            // click is already covered when onConfirm_ runs; eventFilter takes it.
            swallowNextRelease();
            // The pointer leads into the model's list; the copy stays valid if that list is
            // replaced while the pick is handled.
            const QBEmoji picked = *emoji;
            selectEmoji(picked);
            // Confirmation comes last, so its receiver finds the emoji already selected and
            // reported.
            if (onConfirm_) {
                onConfirm_();
            }
        }
    });
    connect(grid, &QTableView::customContextMenuRequested, this,
            [this, grid](const QPoint& position) { showToneMenu(grid, position); });
    return grid;
}

void QBEmojiPickerHostView::showToneMenu(QTableView* grid, const QPoint& position) {
    auto* gridModel = dynamic_cast<EmojiGridModel*>(grid->model());
    const QBEmoji* found = gridModel ? gridModel->emojiAt(grid->indexAt(position)) : nullptr;
    // Blank cells and emoji without tones get no menu.
    if (!found || !found->isSkinToneSupport) {
        return;
    }
    // Copied because the menu runs its own event loop, during which a search or a reload can
    // replace the model's list and leave `found` dangling.
    const QBEmoji emoji = *found;
    QMenu menu(this);
    menu.setFont(emojiFont(menu.font(), 0));
    for (QBEmojiSkinTone tone : kAllEmojiSkinTones) {
        QAction* action = menu.addAction(emoji.string(tone));
        // The tone travels with the action as an integer, so the chosen entry is identified
        // without comparing its text.
        action->setData(int(tone));
    }
    const QPoint global = grid->viewport()->mapToGlobal(position);
    QAction* chosen = menuPresenter() ? menuPresenter()(menu, global) : menu.exec(global);
    if (!chosen) {
        return;
    }
    // The tone is stored before selectEmoji runs, because the pick uses the stored tone.
    // Dismissing the menu returns earlier and changes neither tone nor selection.
    EmojiUsageMemory::shared().setStoredSkinTone(chosen->data().toInt(), emoji.baseString());
    // The emoji can appear in a section and in the results, so all grids are repainted to show the
    // new tone.
    repaintGrids();
    selectEmoji(emoji);
}

// Cells are painted on the viewport, so that is what has to be updated; updating the grid widget
// itself would not redraw them.
void QBEmojiPickerHostView::repaintGrids() {
    for (QTableView* grid : std::as_const(sectionViews_)) {
        grid->viewport()->update();
    }
    resultsView_->viewport()->update();
}

// Replaces all sections and category buttons with ones for the model's current visible categories.
// Raw pointers to the old widgets are dropped together with them.
void QBEmojiPickerHostView::rebuildBrowser() {
    // A running scroll aims at a position in the old layout, so it is stopped before that layout
    // goes.
    if (scrollAnimation_) {
        scrollAnimation_->stop();
    }
    // Deletes the old headers, grids and grid models as children of the holder. On the first call
    // the pointer is null and nothing happens.
    delete sectionsHolder_;
    sectionHeaders_.clear();
    sectionViews_.clear();
    // The buttons belong to categoryBar_, not to the sections holder, so they are deleted
    // separately; this also takes them out of the bar's layout.
    qDeleteAll(categoryButtons_);
    categoryButtons_.clear();

    sectionsHolder_ = new QWidget;
    auto* sectionsLayout = new QVBoxLayout(sectionsHolder_);
    sectionsLayout->setContentsMargins(0, 0, 0, 0);
    sectionsLayout->setSpacing(0);
    const QList<QBEmojiCategory> visible = model_->visibleCategories();
    auto* barLayout = static_cast<QHBoxLayout*>(categoryBar_->layout());
    for (int index = 0; index < visible.size(); ++index) {
        const QBEmojiCategory& category = visible.at(index);
        auto* header = new QLabel(platform::StringTable::text(sectionTitle(category.type)), sectionsHolder_);
        QFont headerFont = header->font();
        headerFont.setPixelSize(kHeaderPixelSize);
        headerFont.setWeight(QFont::DemiBold);
        header->setFont(headerFont);
        header->setContentsMargins(8, 8, 8, 4);
        QPalette headerPalette = header->palette();
        headerPalette.setColor(QPalette::WindowText, iconPickerSecondaryColor(palette()));
        header->setPalette(headerPalette);
        sectionsLayout->addWidget(header);
        sectionHeaders_.append(header);

        auto* gridModel = new EmojiGridModel(sectionsHolder_);
        gridModel->setEmojis(category.emojis);
        QTableView* grid = makeGrid(gridModel, sectionsHolder_);
        // Full height for all rows, so only the outer area scrolls: 20 emoji need 3 rows, which
        // makes 120 pixels.
        grid->setFixedHeight(gridModel->rowCount() * kRowPixels);
        auto* gridHolder = new QWidget(sectionsHolder_);
        auto* gridLayout = new QVBoxLayout(gridHolder);
        gridLayout->setContentsMargins(4, 0, 4, 0);
        gridLayout->addWidget(grid);
        sectionsLayout->addWidget(gridHolder);
        sectionViews_.append(grid);

        auto* button = new QToolButton(categoryBar_);
        button->setAutoRaise(true);
        button->setToolTip(platform::StringTable::text(sectionTitle(category.type)));
        button->setAccessibleName(platform::StringTable::text(sectionTitle(category.type)));
        // Kept on the button so that updateCategoryButtons can redraw the icon later without
        // asking for the category.
        button->setProperty("barSymbolName", barSymbolName(category.type));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setIconSize(QSize(kBarSymbolPixels, kBarSymbolPixels));
        button->setFixedHeight(kBarSymbolPixels + 18);
        button->setFocusPolicy(Qt::NoFocus);
        // The captured index stays right because the buttons are recreated whenever the categories
        // change.
        connect(button, &QToolButton::clicked, this,
                [this, index] { model_->setSelectedCategoryIndex(index); });
        barLayout->addWidget(button, 1);
        categoryButtons_.append(button);
    }
    // Takes up spare height at the bottom, so few sections stay at the top instead of spreading
    // out.
    sectionsLayout->addStretch(1);
    // The scroll area becomes the owner of the holder, which was created without a parent.
    sectionScroll_->setWidget(sectionsHolder_);
    updateCategoryButtons();
    // Must follow the filling of sectionViews_: an empty list there means there is nothing to
    // browse.
    updateContent();
}

void QBEmojiPickerHostView::changeEvent(QEvent* event) {
    IconPickerPage::changeEvent(event);
    // The bar's symbols are drawn in the colours of the moment: a light/dark switch draws them again.
    if (event->type() == QEvent::PaletteChange && !categoryButtons_.isEmpty()) {
        updateCategoryButtons();
    }
}

// Redraws every icon rather than just the two that changed, since palette colours and pixel ratio
// may differ from the last call.
void QBEmojiPickerHostView::updateCategoryButtons() {
    const QColor accent = iconPickerAccentColor(palette());
    const QColor secondary = iconPickerSecondaryColor(palette());
    for (int index = 0; index < categoryButtons_.size(); ++index) {
        QToolButton* button = categoryButtons_.at(index);
        const bool selected = index == model_->selectedCategoryIndex();
        button->setIcon(
            QIcon(iconPickerSymbolPixmap(button->property("barSymbolName").toString(), kBarSymbolPixels,
                                         selected ? accent : secondary, devicePixelRatioF())));
        button->setProperty("selectedCategory", selected);
    }
}

void QBEmojiPickerHostView::updateResults() {
    // Outside a search the results grid is emptied, so no old matches remain for the next search.
    resultsModel_->setEmojis(model_->isSearching() ? model_->searchResults() : QList<QBEmoji>());
}

// Chooses the page in order of priority: loading, then search, then the browser. A search without
// matches and a lack of any sections share the empty page but set different texts, so the texts
// are set each time before it is shown.
void QBEmojiPickerHostView::updateContent() {
    if (model_->isLoading()) {
        showLoading();
    } else if (model_->isSearching()) {
        if (!resultsModel_->emojis().isEmpty()) {
            content()->setCurrentWidget(resultsHolder_);
        } else {
            emptyState()->setTexts(
                platform::StringTable::text(QStringLiteral("No Emoji Found")),
                platform::StringTable::text(QStringLiteral("Try searching for something else")));
            content()->setCurrentWidget(emptyState());
        }
    } else if (!sectionViews_.isEmpty()) {
        content()->setCurrentWidget(browser_);
    } else {
        emptyState()->setTexts(platform::StringTable::text(QStringLiteral("No Emoji Found")),
                               platform::StringTable::text(QStringLiteral("Emoji data could not be loaded")));
        content()->setCurrentWidget(emptyState());
    }
}

// Scrolls smoothly until the category's header is at the top, or as near as the scroll range
// allows.
void QBEmojiPickerHostView::scrollToCategory(int index) {
    if (index < 0 || index >= sectionHeaders_.size()) {
        return;
    }
    QScrollBar* bar = sectionScroll_->verticalScrollBar();
    // The header is a direct child of the scrolled holder, so its y is already a scroll value.
    // Late sections may lie beyond the range: a header at 900 with a maximum of 700 scrolls to
    // 700.
    const int target = std::clamp(sectionHeaders_.at(index)->y(), bar->minimum(), bar->maximum());
    // Two animations on one bar would fight over its value, so the earlier one ends first and the
    // new one starts from where it stopped.
    if (scrollAnimation_) {
        scrollAnimation_->stop();
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(kScrollMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QPointer<QScrollBar> guardedBar = bar;
    connect(animation, &QVariantAnimation::valueChanged, this, [guardedBar](const QVariant& value) {
        if (guardedBar) {
            guardedBar->setValue(value.toInt());
        }
    });
    scrollAnimation_ = animation;
    // The animation deletes itself when it ends; scrollAnimation_ is a QPointer and becomes null
    // by itself then.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool QBEmojiPickerHostView::eventFilter(QObject* watched, QEvent* event) {
    // Asked before the base class, so a swallowed release never reaches the grid.
    if (takesSwallowedRelease(event)) {
        return true;
    }
    return IconPickerPage::eventFilter(watched, event);
}

}  // namespace quenbrook
