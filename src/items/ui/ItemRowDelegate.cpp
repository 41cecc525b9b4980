#include "items/ui/ItemRowDelegate.h"

#include "items/FileItemIcons.h"
#include "items/ItemRenameSelection.h"
#include "items/ItemsManagerWrapper.h"
#include "items/ItemsTableRoles.h"
#include "kit/SettingKeys.h"
#include "kit/ZMStringUtils.h"
#include "model/FileItem.h"
#include "model/QBFilterIconRenderer.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quenbrook {

namespace {

constexpr int kSidePadding = 4;
constexpr int kStackSpacing = 8;
constexpr int kLineSpacing = 2;
constexpr int kIndicatorSpacing = 4;
constexpr int kLocationSpacing = 4;
constexpr int kButtonSize = 18;
constexpr int kButtonSymbolSize = 14;
constexpr int kBadgeSize = 12;
// The small system font is this much smaller than the system font.
constexpr double kSmallFontDifference = 2.0;
// How much of the text colour the secondary style keeps.
constexpr int kSecondaryAlpha = 140;

QString symbolNameOf(ItemRowDelegate::Button button) {
    switch (button) {
        case ItemRowDelegate::Button::Flag:
            return QStringLiteral("flag");
        case ItemRowDelegate::Button::Unflag:
            return QStringLiteral("flag.fill");
        case ItemRowDelegate::Button::Link:
            return QStringLiteral("link");
        case ItemRowDelegate::Button::None:
            break;
    }
    return {};
}

QString toolTipOf(ItemRowDelegate::Button button) {
    switch (button) {
        case ItemRowDelegate::Button::Flag:
            return platform::StringTable::text("Flag");
        case ItemRowDelegate::Button::Unflag:
            return platform::StringTable::text("Unflag");
        case ItemRowDelegate::Button::Link:
            return platform::StringTable::text("Show Hookmark Links");
        case ItemRowDelegate::Button::None:
            break;
    }
    return {};
}

// A template icon drawn in one colour, fitted into `rect`.
void drawTemplate(QPainter* painter, const QIcon& icon, const QRect& rect, const QColor& color,
                  double opacity = 1.0) {
    if (icon.isNull() || rect.isEmpty() || opacity <= 0) {
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap = icon.pixmap(rect.size(), ratio);
    if (pixmap.isNull()) {
        return;
    }
    {
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    }
    const QSizeF size = pixmap.deviceIndependentSize();
    const QSizeF fitted = size.scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.x() + (rect.width() - fitted.width()) / 2,
                        rect.y() + (rect.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    painter->save();
    painter->setOpacity(painter->opacity() * opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    painter->restore();
}

// The badge's art; null when there is none (a named image missing from our artwork draws no badge).
QIcon badgeIcon(ItemLocationLine::Badge badge) {
    const QString name = ItemLocationLine::badgeName(badge);
    switch (ItemLocationLine::badgeArt(badge)) {
        case ItemLocationLine::BadgeArt::Symbol:
            return QBFilterIconRenderer::symbolImageWithName(name, QString());
        case ItemLocationLine::BadgeArt::Image:
            return QBFilterIconRenderer::builtInIconWithName(name);
        case ItemLocationLine::BadgeArt::None:
            break;
    }
    return {};
}

QString displayNameOf(FileItem* item) {
    return isItemGone(item) ? QString() : item->displayName();
}

// Escape anywhere in the program, while a rename runs, cancels it and goes no further.
class EscapeMonitor : public QObject {
  public:
    explicit EscapeMonitor(std::function<void()> handler) : handler_(std::move(handler)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
            return false;
        }
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) {
            return false;
        }
        if (event->type() == QEvent::ShortcutOverride) {
            // Claimed, so no shortcut takes it; the key press that follows cancels.
            event->accept();
            return true;
        }
        // The handler removes this filter: keep the handler alive until it returns.
        const std::function<void()> handler = handler_;
        handler();
        return true;
    }

  private:
    std::function<void()> handler_;
};

platform::ManagedObjectID idOf(FileItem* item) {
    return static_cast<platform::ManagedObject*>(item)->objectID();
}

}  // namespace

ItemRowDelegate::ItemRowDelegate(ItemsManagerWrapper* itemsManager, QAbstractItemView* view)
    : QStyledItemDelegate(view),
      itemsManager_(itemsManager),
      view_(view),
      hoverIn_(new QVariantAnimation(this)),
      hoverOut_(new QVariantAnimation(this)) {
    for (QVariantAnimation* animation : {hoverIn_, hoverOut_}) {
        animation->setDuration(kHoverFadeMilliseconds);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    connect(hoverIn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverInOpacity_ = value.toDouble();
        repaintIndex(hoveredIndex_);
    });
    connect(hoverOut_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverOutOpacity_ = value.toDouble();
        repaintIndex(fadingIndex_);
    });
    connect(hoverOut_, &QVariantAnimation::finished, this, [this] {
        const QPersistentModelIndex faded = fadingIndex_;
        fadingIndex_ = QPersistentModelIndex();
        repaintIndex(faded);
    });
    if (view_) {
        view_->setMouseTracking(true);
        view_->viewport()->setMouseTracking(true);
        view_->viewport()->installEventFilter(this);
        connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { checkRowsStillInView(); });
    }
    observeSettings();
}

ItemRowDelegate::~ItemRowDelegate() {
    stopEscapeMonitor();
}

void ItemRowDelegate::detachView() {
    if (view_ == nullptr) {
        return;
    }
    stopEscapeMonitor();
    hoverIn_->stop();
    hoverOut_->stop();
    view_->viewport()->removeEventFilter(this);
    disconnect(view_->verticalScrollBar(), nullptr, this, nullptr);
    view_ = nullptr;
}

void ItemRowDelegate::setExtendedMode(bool extended) {
    if (extendedMode_ == extended) {
        return;
    }
    extendedMode_ = extended;
    settingsChanged();
}

void ItemRowDelegate::setUserDefaults(platform::UserDefaults* defaults) {
    defaults_ = defaults;
    observeSettings();
}

// The rows follow the size and preview settings as they change.
void ItemRowDelegate::observeSettings() {
    settingsObservers_.clear();
    for (QLatin1StringView key : {kFontSizeKey.name, kFolderFontSizeKey.name, kShowPreviewsKey.name}) {
        settingsObservers_.push_back(
            defaults().observe(QString(key), [this](const QVariant&) { settingsChanged(); }));
    }
}

void ItemRowDelegate::settingsChanged() {
    if (!view_) {
        return;
    }
    if (editor_ && renamingIndex_.isValid()) {
        editor_->setFont(nameFont());
    }
    Q_EMIT sizeHintChanged(QModelIndex());
    view_->doItemsLayout();
    view_->viewport()->update();
}

platform::UserDefaults& ItemRowDelegate::defaults() const {
    return defaults_ ? *defaults_ : platform::UserDefaults::standard();
}

ZMDataModel* ItemRowDelegate::dataModel() const {
    return dataModel_ ? dataModel_ : ZMDataModel::sharedDataModel();
}

qint64 ItemRowDelegate::fontSizeAdjustment() const {
    return defaults().get(kFontSizeKey);
}

qint64 ItemRowDelegate::folderFontSizeAdjustment() const {
    return defaults().get(kFolderFontSizeKey);
}

QFont ItemRowDelegate::nameFont() const {
    QFont font = QApplication::font();
    font.setPointSizeF(QApplication::font().pointSizeF() + double(fontSizeAdjustment()));
    return font;
}

QFont ItemRowDelegate::locationFont() const {
    QFont font = QApplication::font();
    font.setPointSizeF(QApplication::font().pointSizeF() - kSmallFontDifference +
                       0.5 * double(fontSizeAdjustment()) + double(folderFontSizeAdjustment()));
    return font;
}

// ---- layout --------------------------------------------------------------------------------------------

ItemRowDelegate::RowLayout ItemRowDelegate::layoutFor(const QRect& rect, FileItem* item,
                                                      bool hoverButtonShown) const {
    RowLayout layout;
    const int iconSize = extendedMode_ ? kExtendedIconSize : kCompactIconSize;
    const int left = rect.left() + kSidePadding;
    int right = rect.right() + 1 - kSidePadding;
    layout.icon = QRect(left, rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize);

    // Indicators and the hover button sit at the trailing edge: flagged items show "flag.fill" and no
    // hover button; the others keep the hover button's room even while it is invisible.
    if (!isItemGone(item)) {
        std::vector<Button> indicators;
        if (item->flaggedValue()) {
            indicators.push_back(Button::Unflag);
        }
        if (item->hasHookItems()) {
            indicators.push_back(Button::Link);
        }
        const bool hasHoverButton = !item->flaggedValue();
        int x = right;
        const int buttonTop = rect.top() + (rect.height() - kButtonSize) / 2;
        std::vector<RowLayout::ButtonRect> placed;
        if (hasHoverButton) {
            x -= kButtonSize;
            if (hoverButtonShown) {
                placed.push_back({Button::Flag, QRect(x, buttonTop, kButtonSize, kButtonSize)});
            }
            x -= kStackSpacing;
        }
        for (auto it = indicators.rbegin(); it != indicators.rend(); ++it) {
            x -= kButtonSize;
            placed.push_back({*it, QRect(x, buttonTop, kButtonSize, kButtonSize)});
            x -= kIndicatorSpacing;
        }
        if (!indicators.empty()) {
            x += kIndicatorSpacing;
        }
        std::reverse(placed.begin(), placed.end());
        layout.buttons = std::move(placed);
        right = x - (indicators.empty() ? 0 : kStackSpacing);
    }

    const int textLeft = layout.icon.right() + 1 + kStackSpacing;
    // The flexible spacer keeps at least one point, then the stack's spacing.
    const int textRight = std::max(textLeft, right - 1 - kStackSpacing);
    const QFontMetrics nameMetrics(nameFont());
    const int nameHeight = nameMetrics.height();
    if (!extendedMode_) {
        layout.name =
            QRect(textLeft, rect.top() + (rect.height() - nameHeight) / 2, textRight - textLeft, nameHeight);
        return layout;
    }
    const QFontMetrics locationMetrics(locationFont());
    const int locationHeight = std::max(locationMetrics.height(), kBadgeSize);
    const int total = nameHeight + kLineSpacing + locationHeight;
    const int top = rect.top() + (rect.height() - total) / 2;
    layout.name = QRect(textLeft, top, textRight - textLeft, nameHeight);
    layout.location = QRect(textLeft, top + nameHeight + kLineSpacing, textRight - textLeft, locationHeight);
    layout.line = ItemLocationLine::forItem(item);
    int textX = layout.location.left();
    if (!badgeIcon(layout.line.badge).isNull()) {
        layout.badge =
            QRect(textX, layout.location.top() + (locationHeight - kBadgeSize) / 2, kBadgeSize, kBadgeSize);
        textX = layout.badge.right() + 1 + kLocationSpacing;
    }
    layout.locationText =
        QRect(textX, layout.location.top(), std::max(0, layout.location.right() + 1 - textX), locationHeight);
    return layout;
}

bool ItemRowDelegate::isRenamingIndex(const QModelIndex& index) const {
    return isRenaming_ && renamingIndex_.isValid() && renamingIndex_ == index;
}

bool ItemRowDelegate::hoverButtonShown(const QModelIndex& index) const {
    return hoverOpacity(index) > 0.0;
}

double ItemRowDelegate::hoverOpacity(const QModelIndex& index) const {
    if (!index.isValid() || isRenamingIndex(index)) {
        return 0.0;
    }
    if (hoveredIndex_.isValid() && hoveredIndex_ == index) {
        return hoverInOpacity_;
    }
    if (fadingIndex_.isValid() && fadingIndex_ == index) {
        return hoverOutOpacity_;
    }
    return 0.0;
}

ItemRowDelegate::Button ItemRowDelegate::buttonAt(const QModelIndex& index, const QPoint& position) const {
    if (!view_ || !index.isValid()) {
        return Button::None;
    }
    FileItem* item = fileItemAt(index);
    // The hover button answers only in the row under the pointer.
    const bool hovered = hoveredIndex_.isValid() && hoveredIndex_ == index && !isRenamingIndex(index);
    const RowLayout layout = layoutFor(view_->visualRect(index), item, hovered);
    for (const auto& placed : layout.buttons) {
        if (placed.rect.contains(position)) {
            return placed.button;
        }
    }
    return Button::None;
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int nameHeight = QFontMetrics(nameFont()).height();
    int needed = std::max(kCompactIconSize, nameHeight) + 2;
    if (extendedMode_) {
        needed =
            std::max(kExtendedIconSize, nameHeight + kLineSpacing +
                                            std::max(QFontMetrics(locationFont()).height(), kBadgeSize)) +
            2;
    }
    size.setHeight(std::max(extendedMode_ ? 44 : 24, needed));
    return size;
}

// ---- painting ------------------------------------------------------------------------------------------

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    FileItem* item = fileItemAt(index);
    if (!item) {
        return;
    }
    watchModel(const_cast<QAbstractItemModel*>(index.model()));
    markRowPainted(item, index);

    const bool selected = opt.state & QStyle::State_Selected;
    const QColor primary = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlpha(kSecondaryAlpha);

    const double opacity = hoverOpacity(index);
    const RowLayout layout = layoutFor(opt.rect, item, opacity > 0.0);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Icon, or the placeholder while it loads.
    FileIconView* icon = visibleRows_.at(item).icon.get();
    icon->show(item, layout.icon.width());
    const QPixmap image = icon->image();
    if (!image.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(layout.icon, image);
    } else {
        const int inset = layout.icon.width() / 8;
        drawTemplate(painter, QBFilterIconRenderer::symbolImageWithName(icon->placeholder(), QString()),
                     layout.icon.adjusted(inset, inset, -inset, -inset), secondary);
    }

    // Name line (the rename field covers it while renaming).
    if (!isRenamingIndex(index)) {
        painter->setFont(nameFont());
        painter->setPen(primary);
        const QFontMetrics metrics(painter->font());
        painter->drawText(
            layout.name, Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(isolatedForDisplay(displayNameOf(item)), Qt::ElideRight, layout.name.width()));
    }

    // Location line.
    if (extendedMode_) {
        if (!layout.badge.isEmpty()) {
            drawTemplate(painter, badgeIcon(layout.line.badge), layout.badge, secondary);
        }
        painter->setFont(locationFont());
        painter->setPen(secondary);
        const QFontMetrics metrics(painter->font());
        painter->drawText(layout.locationText, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(isolatedForDisplay(layout.line.text), Qt::ElideMiddle,
                                             layout.locationText.width()));
    }

    // Indicators and the hover button.
    for (const auto& placed : layout.buttons) {
        const int inset = (kButtonSize - kButtonSymbolSize) / 2;
        const QRect symbolRect = placed.rect.adjusted(inset, inset, -inset, -inset);
        const double buttonOpacity = placed.button == Button::Flag ? opacity : 1.0;
        drawTemplate(painter,
                     QBFilterIconRenderer::symbolImageWithName(symbolNameOf(placed.button), QString()),
                     symbolRect, placed.button == Button::Flag ? secondary : primary, buttonOpacity);
    }
    painter->restore();
}

// ---- rows in view --------------------------------------------------------------------------------------

void ItemRowDelegate::markRowPainted(FileItem* item, const QModelIndex& index) const {
    auto it = visibleRows_.find(item);
    if (it != visibleRows_.end()) {
        it->second.index = index;
        return;
    }
    auto* self = const_cast<ItemRowDelegate*>(this);
    VisibleRow row;
    row.index = index;
    row.icon = std::make_unique<FileIconView>(icons_, defaults_);
    connect(row.icon.get(), &FileIconView::iconApplied, self,
            [self](const platform::ManagedObjectID& objectID) { self->repaintRowOf(objectID); });
    visibleRows_.emplace(item, std::move(row));
    Q_EMIT self->rowAppeared(item);
}

void ItemRowDelegate::checkRowsStillInView() {
    if (!view_) {
        return;
    }
    const QRect viewport = view_->viewport()->rect();
    std::vector<FileItem*> gone;
    for (const auto& [item, row] : visibleRows_) {
        const bool inView = row.index.isValid() && fileItemAt(row.index) == item &&
                            view_->visualRect(row.index).intersects(viewport);
        if (!inView) {
            gone.push_back(item);
        }
    }
    for (FileItem* item : gone) {
        visibleRows_.erase(item);
        Q_EMIT rowWentAway(item);
    }
}

void ItemRowDelegate::dropAllRows() {
    std::vector<FileItem*> gone;
    for (const auto& entry : visibleRows_) {
        gone.push_back(entry.first);
    }
    visibleRows_.clear();
    for (FileItem* item : gone) {
        Q_EMIT rowWentAway(item);
    }
}

void ItemRowDelegate::watchModel(QAbstractItemModel* model) const {
    if (!model || watchedModel_ == model) {
        return;
    }
    auto* self = const_cast<ItemRowDelegate*>(this);
    if (watchedModel_) {
        disconnect(watchedModel_, nullptr, self, nullptr);
    }
    watchedModel_ = model;
    connect(model, &QAbstractItemModel::modelAboutToBeReset, self, [self] { self->dropAllRows(); });
    // Removed rows go away while their items still exist.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, self,
            [self](const QModelIndex&, int first, int last) {
                std::vector<FileItem*> gone;
                for (const auto& [item, row] : self->visibleRows_) {
                    if (!row.index.isValid() || (row.index.row() >= first && row.index.row() <= last)) {
                        gone.push_back(item);
                    }
                }
                for (FileItem* item : gone) {
                    self->visibleRows_.erase(item);
                    Q_EMIT self->rowWentAway(item);
                }
            });
    auto recheck = [self] { QTimer::singleShot(0, self, [self] { self->checkRowsStillInView(); }); };
    connect(model, &QAbstractItemModel::rowsInserted, self, recheck);
    connect(model, &QAbstractItemModel::rowsMoved, self, recheck);
    connect(model, &QAbstractItemModel::layoutChanged, self, recheck);
    connect(model, &QAbstractItemModel::dataChanged, self, recheck);
}

void ItemRowDelegate::repaintRowOf(const platform::ManagedObjectID& objectID) {
    for (const auto& [item, row] : visibleRows_) {
        if (idOf(item) == objectID) {
            repaintIndex(row.index);
        }
    }
}

void ItemRowDelegate::repaintIndex(const QModelIndex& index) {
    if (view_ && index.isValid()) {
        view_->viewport()->update(view_->visualRect(index));
    }
}

// ---- buttons and tool tips -----------------------------------------------------------------------------

void ItemRowDelegate::toggleFlag(FileItem* item) {
    if (isItemGone(item)) {
        return;
    }
    ZMDataModel* model = dataModel();
    if (!model) {
        return;
    }
    const bool flagged = item->flaggedValue();
    const platform::ManagedObjectID objectID = idOf(item);
    // The item is found again by its ID: it may be gone by the time the block runs.
    model->performBlockOnUI(
        [flagged, objectID](ZMDataModel* dataModel, platform::ManagedObjectContext* context) {
            if (!context) {
                return;
            }
            auto* target = dynamic_cast<FileItem*>(context->objectRegisteredForID(objectID));
            if (target && !target->isDeleted()) {
                dataModel->setFlag(!flagged, target);
            }
        });
}

void ItemRowDelegate::pressButton(Button button, FileItem* item) {
    switch (button) {
        case Button::Flag:
        case Button::Unflag:
            toggleFlag(item);
            break;
        case Button::Link:
            Q_EMIT linkButtonPressed(item);
            break;
        case Button::None:
            break;
    }
}

bool ItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    FileItem* item = fileItemAt(index);
    if (isItemGone(item)) {
        return false;
    }
    const bool hovered = hoveredIndex_.isValid() && hoveredIndex_ == index && !isRenamingIndex(index);
    const RowLayout layout = layoutFor(option.rect, item, hovered);
    const QPoint position = mouse->position().toPoint();
    for (const auto& placed : layout.buttons) {
        if (!placed.rect.contains(position)) {
            continue;
        }
        // Each press (the second click of a double click included) presses the button once; the
        // release is the button's too, so the row is neither selected nor dragged.
        if (type != QEvent::MouseButtonRelease) {
            pressButton(placed.button, item);
        }
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ItemRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event && view && event->type() == QEvent::ToolTip) {
        FileItem* item = fileItemAt(index);
        const bool hovered = hoveredIndex_.isValid() && hoveredIndex_ == index && !isRenamingIndex(index);
        const RowLayout layout = layoutFor(option.rect, item, hovered);
        for (const auto& placed : layout.buttons) {
            if (placed.rect.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), toolTipOf(placed.button), view->viewport(),
                                   placed.rect);
                return true;
            }
        }
        if (extendedMode_ && !layout.line.toolTip.isEmpty() && layout.location.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), layout.line.toolTip, view->viewport(), layout.location);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QStyleOptionViewItem ItemRowDelegate::optionFor(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    option.rect = view_->visualRect(index);
    option.widget = view_;
    option.palette = view_->palette();
    option.font = view_->font();
    return option;
}

bool ItemRowDelegate::handleViewportMouse(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            setHoveredIndex(view_->indexAt(mouse->position().toPoint()));
            return swallowingPress_;
        }
        case QEvent::Leave:
            setHoveredIndex(QModelIndex());
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint position = mouse->position().toPoint();
            setHoveredIndex(view_->indexAt(position));
            const QModelIndex index = view_->indexAt(position);
            if (mouse->button() != Qt::LeftButton || buttonAt(index, position) == Button::None) {
                return false;
            }
            // The view never sees a press on a row button: it would select the row or start a drag.
            if (editorEvent(event, view_->model(), optionFor(index), index)) {
                swallowingPress_ = true;
                return true;
            }
            return false;
        }
        case QEvent::Resize:
            QTimer::singleShot(0, this, [this] { checkRowsStillInView(); });
            return false;
        case QEvent::MouseButtonRelease:
            if (swallowingPress_) {
                swallowingPress_ = false;
                return true;
            }
            return false;
        default:
            return false;
    }
}

void ItemRowDelegate::setHoveredIndex(const QModelIndex& index) {
    const QPersistentModelIndex next(index);
    if (next == hoveredIndex_) {
        return;
    }
    if (hoveredIndex_.isValid()) {
        // Only the row left fades out; a row that was still fading stops at once.
        if (fadingIndex_.isValid() && fadingIndex_ != hoveredIndex_) {
            repaintIndex(fadingIndex_);
        }
        fadingIndex_ = hoveredIndex_;
        hoverOut_->stop();
        hoverOutOpacity_ = hoverInOpacity_;
        hoverOut_->setStartValue(hoverInOpacity_);
        hoverOut_->setEndValue(0.0);
        hoverOut_->start();
    }
    hoveredIndex_ = next;
    hoverIn_->stop();
    hoverInOpacity_ = 0.0;
    if (next.isValid()) {
        if (fadingIndex_ == next) {
            fadingIndex_ = QPersistentModelIndex();
        }
        hoverIn_->setStartValue(0.0);
        hoverIn_->setEndValue(1.0);
        hoverIn_->start();
    }
}

// ---- rename --------------------------------------------------------------------------------------------

void ItemRowDelegate::requestRename(const QModelIndex& index) {
    if (isRenaming_ || !view_ || !index.isValid()) {
        return;
    }
    FileItem* item = fileItemAt(index);
    if (!item) {
        return;
    }
    ++renameGeneration_;
    renamingIndex_ = index;
    renamingItem_ = item;
    renameText_ = displayNameOf(item);
    isRenaming_ = true;
    if (itemsManager_) {
        itemsManager_->setIsRenaming(true);
    }
    startEscapeMonitor();
    // The row becomes the current one without touching the selection: when the field takes the focus,
    // the view makes the field's row current and would otherwise select it anew, with whatever
    // modifier (the Ctrl of Ctrl+K) is still held.
    if (view_->selectionModel() && view_->currentIndex() != index) {
        view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    view_->openPersistentEditor(index);
    repaintIndex(index);
    beginFocusAndSelect(renameGeneration_);
}

bool ItemRowDelegate::isRenamingRow() const {
    return isRenaming_;
}

void ItemRowDelegate::beginFocusAndSelect(quint64 generation) {
    QTimer::singleShot(0, this, [this, generation] {
        if (!isRenaming_ || generation != renameGeneration_ || !editor_) {
            return;
        }
        editor_->setFocus(Qt::OtherFocusReason);
        FileItem* item = renamingItem_;
        const bool gone = isItemGone(item);
        const int length = renameSelectionLength(displayNameOf(item), gone ? QString() : item->extension(),
                                                 !gone && item->isURLItem());
        const QString textNow = editor_->text();
        QTimer::singleShot(0, this, [this, generation, length, textNow] {
            if (!isRenaming_ || generation != renameGeneration_ || !editor_) {
                return;
            }
            if (QApplication::focusWidget() != editor_ || editor_->text() != textNow) {
                return;
            }
            editor_->setSelection(0, std::min(int(textNow.size()), length));
        });
    });
}

void ItemRowDelegate::commitRename() {
    if (!isRenaming_) {
        return;
    }
    if (editor_) {
        renameText_ = editor_->text();
    }
    FileItem* item = renamingItem_;
    if (renameText_.isEmpty() || renameText_ == displayNameOf(item)) {
        cancelRename();
        return;
    }
    const bool renamed = itemsManager_ && !isItemGone(item) && itemsManager_->applyRename(item, renameText_);
    if (!renamed) {
        // The model reports a failed file move itself.
        cancelRename();
        return;
    }
    closeRename();
}

void ItemRowDelegate::cancelRename() {
    if (!isRenaming_) {
        return;
    }
    closeRename();
}

void ItemRowDelegate::closeRename() {
    isRenaming_ = false;
    stopEscapeMonitor();
    QLineEdit* editor = editor_;
    const bool hadFocus = editor && editor->hasFocus();
    if (view_ && renamingIndex_.isValid()) {
        view_->closePersistentEditor(renamingIndex_);
    }
    if (editor_ && editor_ == editor) {
        // The row went away and took the index with it: the view no longer knows the editor.
        editor_->hide();
        editor_->deleteLater();
    }
    editor_ = nullptr;
    if (hadFocus && view_) {
        view_->setFocus(Qt::OtherFocusReason);
    }
    repaintIndex(renamingIndex_);
    scheduleCleanUp(renameGeneration_);
}

void ItemRowDelegate::scheduleCleanUp(quint64 generation) {
    QPointer<ItemsManagerWrapper> model = itemsManager_;
    QTimer::singleShot(0, this, [this, generation, model] {
        // A rename begun since owns the state now.
        if (generation != renameGeneration_ || isRenaming_) {
            return;
        }
        renameText_.clear();
        renamingIndex_ = QPersistentModelIndex();
        renamingItem_ = nullptr;
        if (model) {
            model->setIsRenaming(false);
        }
    });
}

void ItemRowDelegate::startEscapeMonitor() {
    if (escapeMonitor_) {
        return;
    }
    escapeMonitor_ = std::make_unique<EscapeMonitor>([this] { cancelRename(); });
    qApp->installEventFilter(escapeMonitor_.get());
}

void ItemRowDelegate::stopEscapeMonitor() {
    if (!escapeMonitor_) {
        return;
    }
    qApp->removeEventFilter(escapeMonitor_.get());
    escapeMonitor_.reset();
}

QWidget* ItemRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex&) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setPlaceholderText(platform::StringTable::text("Name"));
    editor->setFont(nameFont());
    editor->setText(renameText_);
    const_cast<ItemRowDelegate*>(this)->editor_ = editor;
    return editor;
}

void ItemRowDelegate::setEditorData(QWidget*, const QModelIndex&) const {
    // The field keeps what the user typed; the model's data never overwrites it.
}

void ItemRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
    // Renames go through the list model's rename, on Return only.
}

void ItemRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    const RowLayout layout = layoutFor(option.rect, fileItemAt(index), false);
    const int height = std::max(layout.name.height() + 4, editor->sizeHint().height());
    editor->setGeometry(QRect(layout.name.left() - 2, layout.name.center().y() - height / 2,
                              layout.name.width() + 2, height));
}

bool ItemRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (view_ && watched == view_->viewport()) {
        return handleViewportMouse(event);
    }
    if (editor_ && watched == editor_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                commitRename();
                return true;
            }
            // Tab would hand the field's edit to the model and close it: the field ends on Return
            // or Escape only.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                return true;
            }
        }
        // Not the base class: it commits and closes on focus loss.
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

}  // namespace quenbrook
