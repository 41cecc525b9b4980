#include "filters/ui/QBFiltersWindowController.h"

#include "filters/ui/FilterDropTest.h"
#include "filters/ui/FilterEditorAlerts.h"
#include "filters/ui/QBFilterNameAndIconViewController.h"
#include "kit/ZMStringUtils.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "kit/ui/FolderChooser.h"
#include "kit/ui/QBDropFileView.h"
#include "kit/ui/QBPathControl.h"
#include "kit/ui/QBPathTableCellView.h"
#include "kit/ui/QBTablePlaceholderView.h"
#include "kit/ui/QBiCloudTableCellView.h"
#include "kit/ui/ScreenFit.h"
#include "model/DataType.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/StoreNotifications.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace quenbrook {

namespace {

using platform::StringTable;

constexpr int kCautionRole = Qt::UserRole + 1;
constexpr int kICloudRole = Qt::UserRole + 2;
constexpr int kPathRole = Qt::UserRole + 3;  // a folder row's full path

// Only local files count; anything else on the pasteboard is outside input that is ignored.
QList<QUrl> localFileURLs(const QList<QUrl>& urls) {
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

}  // namespace

const std::vector<QBFiltersWindowController::Step>& QBFiltersWindowController::steps() {
    static const std::vector<Step> table = {
        {1,
         FilterAttribute::IncludedFolder,
         1,
         StringTable::text("MATCHING FOLDERS"),
         StringTable::text(
             "Add folders that you want Quenbrook to include in this filtered view. If this list is empty, "
             "files in any globally watched folder will be included.\n\n Drop the folders from Finder or "
             "press the + button below"),
         {},
         StringTable::text("ADD FOLDERS")},
        {2,
         FilterAttribute::TextInFileName,
         0,
         StringTable::text("TEXT MATCHING IN FILENAME"),
         StringTable::text(
             "Only files whose name matches any of the entries in this list will be included in this "
             "filter. If this list is empty, file names will not be taken into account"),
         StringTable::text("TEXT IN FILENAME"),
         {}},
        {3,
         FilterAttribute::Extension,
         0,
         StringTable::text("MATCHING EXTENSIONS"),
         StringTable::text(
             "Only files whose extension matches any of the entries in this list will be included in this "
             "filter. If this list is empty, file name extensions will not be taken into account"),
         StringTable::text("NEW EXTENSION"),
         {}},
        {4,
         FilterAttribute::ExcludedFolder,
         1,
         StringTable::text("EXCLUDED PATHS"),
         StringTable::text(
             "Files that appear inside Excluded Paths will not be visible in this filtered view"),
         {},
         StringTable::text("EXCLUDE")},
        {5,
         -1,
         3,
         StringTable::text("FILE TYPES"),
         StringTable::text(
             "Only files of the selected types will be included in this filter. Check the file types you "
             "want to include."),
         {},
         {}},
        {6,
         FilterAttribute::TextInTag,
         0,
         StringTable::text("MATCHING TAGS"),
         StringTable::text(
             "Only files that are tagged in Finder with a tag named in this list will appear in this "
             "filtered view. If this list is empty, tags will not be taken into account"),
         StringTable::text("NEW TEXT IN TAG"),
         {}},
        {7,
         FilterAttribute::TextInPage,
         0,
         StringTable::text("MATCHING URL TEXT"),
         StringTable::text(
             "Add text to match in URL titles or addresses. Links that contain any of this text in their "
             "title or URL will pass this filter. If this list is empty, all links will pass."),
         StringTable::text("URL TEXT"),
         {}},
        {8,
         FilterAttribute::ExcludedTextInPage,
         0,
         StringTable::text("EXCLUDED URL TEXT"),
         StringTable::text(
             "Add text to exclude links from this filter. Links containing this text in their title or URL "
             "will be excluded."),
         StringTable::text("EXCLUDED TEXT"),
         {}},
        {9,
         FilterAttribute::SourceApplication,
         2,
         StringTable::text("MATCHING SOURCE APPLICATIONS"),
         StringTable::text(
             "No source applications found. Add some links from a browser or application first."),
         {},
         {}},
    };
    return table;
}

// The rows of the current step: rule rows of the current type (sorted), the file kinds, or the source
// applications. One column; check boxes through the check-state role.
class QBFiltersWindowController::RuleModel : public QAbstractTableModel {
  public:
    explicit RuleModel(QBFiltersWindowController* owner) : QAbstractTableModel(owner), owner_(owner) {}

    void reload() {
        const int kind = owner_->currentSettingType();
        std::vector<FilterAttribute*> rules;
        std::vector<DataType*> types;
        if (kind == 3)
            types = owner_->dataTypes();
        else if (kind != 2)
            rules = owner_->rulesOfCurrentType();
        // The same rows: repaint them only, so an open cell editor and the selection stay.
        if (kind == kind_ && kind != 2 && rules == rules_ && types == types_) {
            refreshCells();
            return;
        }
        beginResetModel();
        kind_ = kind;
        rules_ = std::move(rules);
        types_ = std::move(types);
        endResetModel();
    }

    FilterAttribute* ruleAt(int row) const {
        return row >= 0 && row < int(rules_.size()) ? rules_[size_t(row)] : nullptr;
    }
    int rowOfRule(const FilterAttribute* rule) const {
        const auto it = std::find(rules_.begin(), rules_.end(), rule);
        return it == rules_.end() ? -1 : int(it - rules_.begin());
    }
    DataType* typeAt(int row) const {
        return row >= 0 && row < int(types_.size()) ? types_[size_t(row)] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid())
            return 0;
        switch (owner_->currentSettingType()) {
            case 2:
                return int(owner_->sourceApps_.size());
            case 3:
                return int(types_.size());
            default:
                return int(rules_.size());
        }
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return owner_->columnTitle();
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        if (owner_->filter_)
            flags |= Qt::ItemIsEnabled;
        const int kind = owner_->currentSettingType();
        if (kind == 2 || kind == 3)
            flags |= Qt::ItemIsUserCheckable;
        else if (kind == 0)
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const int row = index.row();
        const int kind = owner_->currentSettingType();
        if (kind == 2) {
            if (row >= int(owner_->sourceApps_.size()))
                return {};
            const SourceApp& app = owner_->sourceApps_[size_t(row)];
            if (role == Qt::DisplayRole)
                return app.name;
            if (role == Qt::CheckStateRole)
                return app.selected ? Qt::Checked : Qt::Unchecked;
            return {};
        }
        if (kind == 3) {
            DataType* type = typeAt(row);
            if (!type)
                return {};
            if (role == Qt::DisplayRole)
                return StringTable::text(type->title());
            if (role == Qt::CheckStateRole) {
                const std::vector<Filter*> filters = type->filters();
                const bool on = owner_->filter_ &&
                                std::find(filters.begin(), filters.end(), owner_->filter_) != filters.end();
                return on ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        }
        FilterAttribute* rule = ruleAt(row);
        if (!rule || rule->isDeleted())
            return {};
        const QString value = rule->value();
        if (kind == 1) {
            if (role == kICloudRole)
                return value == kICloudPath;
            if (role == kPathRole)
                return value == kICloudPath ? QVariant()
                                            : QVariant(stringByExpandingTildeInPathWithRealHome(value));
            if (role == Qt::DisplayRole)
                return value == kICloudPath ? StringTable::text("iCloud Drive") : value;
            if (role == kCautionRole || role == Qt::ToolTipRole) {
                const QString tip = owner_->cautionToolTipForRow(row);
                return role == kCautionRole ? QVariant(!tip.isEmpty()) : QVariant(tip);
            }
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return value;
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || !owner_->filter_)
            return false;
        const int kind = owner_->currentSettingType();
        if (role == Qt::CheckStateRole && kind == 2) {
            owner_->setSourceAppChecked(index.row(), value.toInt() == Qt::Checked);
            return true;
        }
        if (role == Qt::CheckStateRole && kind == 3) {
            owner_->setFileTypeChecked(index.row(), value.toInt() == Qt::Checked);
            return true;
        }
        if (role == Qt::EditRole && kind == 0) {
            FilterAttribute* rule = ruleAt(index.row());
            if (rule && !rule->isDeleted() && rule->managedObjectContext() == owner_->moc().get()) {
                if (rule->value() != value.toString()) {
                    rule->setValue(value.toString());
                    // An edit at once, so that a close commits and saves it.
                    owner_->setPendingChanges(true);
                }
                Q_EMIT dataChanged(index, index);
                return true;
            }
        }
        return false;
    }

    // No rows: open cell editors go without writing into a context that is going away.
    void clear() {
        beginResetModel();
        kind_ = -1;
        rules_.clear();
        types_.clear();
        endResetModel();
    }

    void refreshCells() {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
    }

  private:
    QBFiltersWindowController* owner_;
    int kind_ = -1;
    std::vector<FilterAttribute*> rules_;
    std::vector<DataType*> types_;
};

namespace {

// Paints a folder row as the kit's path cell shows itself (the path control, and at its right end the
// caution image while the folder is not tracked; the tool tip says why) and the cloud folder's row with
// its button. A press on a path's menu arrow opens the path menu; a click on the cloud row's button
// reveals the cloud folder. Everything else is the table's own (a click selects the row).
class PathCellDelegate : public QStyledItemDelegate {
  public:
    PathCellDelegate(QBFiltersWindowController* owner, QWidget* parent)
        : QStyledItemDelegate(parent), owner_(owner) {}

    static QRect iCloudButtonRect(const QRect& cell, const QWidget* widget) {
        const QFontMetrics metrics = widget->fontMetrics();
        const int width = metrics.horizontalAdvance(iCloudButtonTitle()) + 24;
        const int height = std::min(cell.height() - 2, metrics.height() + 8);
        return QRect(cell.right() - 3 - width, cell.top() + (cell.height() - height) / 2, width, height);
    }
    static QString iCloudButtonTitle() { return StringTable::text("Select Folder\u2026"); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool iCloud = index.data(kICloudRole).toBool();
        const QVariant path = index.data(kPathRole);
        if (!iCloud && !path.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem panel = option;
        initStyleOption(&panel, index);
        panel.text.clear();
        panel.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);
        const bool selected = option.state & QStyle::State_Selected;
        const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (iCloud) {
            const QRect button = iCloudButtonRect(option.rect, widget);
            painter->save();
            painter->setPen(textColor);
            painter->drawText(option.rect.adjusted(6, 0, -(option.rect.right() - button.left()) - 6, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
            painter->restore();
            QStyleOptionButton push;
            if (widget)
                push.initFrom(widget);
            push.rect = button;
            push.text = iCloudButtonTitle();
            push.state = QStyle::State_Raised;
            if (option.state & QStyle::State_Enabled)
                push.state |= QStyle::State_Enabled;
            if (pressedRow_ == index.row())
                push.state |= QStyle::State_Sunken;
            style->drawControl(QStyle::CE_PushButton, &push, painter, widget);
            return;
        }
        QBPathTableCellView::paintCell(painter, option.rect, path.toString(),
                                       index.data(kCautionRole).toBool(), widget, textColor);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !(option.state & QStyle::State_Enabled))
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        const QPoint at = mouse->position().toPoint();
        if (index.data(kICloudRole).toBool() && iCloudButtonRect(option.rect, option.widget).contains(at)) {
            if (type == QEvent::MouseButtonRelease) {
                const bool wasPressed = pressedRow_ == index.row();
                pressedRow_ = -1;
                if (wasPressed)
                    owner_->revealICloud();
            } else {
                pressedRow_ = index.row();
            }
            return true;
        }
        if (type == QEvent::MouseButtonRelease)
            pressedRow_ = -1;
        const QVariant path = index.data(kPathRole);
        if (type == QEvent::MouseButtonPress && path.isValid()) {
            const QRect control = QBPathTableCellView::pathControlRect(option.rect, option.widget,
                                                                       index.data(kCautionRole).toBool());
            if (QBPathControl::menuArrowRect(control).contains(at)) {
                owner_->popUpPathMenu(index.row(), control);
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    // As the kit's cell: the caution image tells why, the path control shows the whole path.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const QVariant path = index.data(kPathRole);
        if (event->type() != QEvent::ToolTip || !path.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const bool caution = index.data(kCautionRole).toBool();
        QString tip;
        if (caution && QBPathTableCellView::cautionRect(option.rect, option.widget).contains(event->pos()))
            tip = index.data(Qt::ToolTipRole).toString();
        else if (QBPathTableCellView::pathControlRect(option.rect, option.widget, caution)
                     .contains(event->pos()))
            tip = QDir::toNativeSeparators(path.toString());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

  private:
    QBFiltersWindowController* owner_;
    int pressedRow_ = -1;
};

}  // namespace

// The rule table: drops of files, and Backspace or Delete removing rows while no cell is being edited.
class QBFiltersWindowController::RuleTable : public QTableView {
  public:
    explicit RuleTable(QBFiltersWindowController* owner) : QTableView(owner), owner_(owner) {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DropOnly);
    }

    // Commits the open cell editor and closes it: an editor commits on focus-out only.
    void endEditing() {
        if (state() != QAbstractItemView::EditingState)
            return;
        if (QWidget* editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && !isEditing()) {
            owner_->minusButtonPressed();
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls() && owner_->validateDrop(event->mimeData()->urls()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->mimeData()->hasUrls() && owner_->validateDrop(event->mimeData()->urls())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dropEvent(QDropEvent* event) override {
        if (event->mimeData()->hasUrls() && owner_->acceptDrop(event->mimeData()->urls())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

  private:
    QBFiltersWindowController* owner_;
};

QBFiltersWindowController::QBFiltersWindowController(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
    setObjectName(QStringLiteral("QBFiltersWindowController"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    editor_.setWindow(this);
    buildWindow();
    // The rules a step-1 folder is checked against may change while the editor is open.
    indexSettingsObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(kIndexSettingsChangedNotification), nullptr, &platform::DispatchQueue::main(),
        [this, alive = std::weak_ptr<bool>(alive_)](const platform::Notification&) {
            if (alive.expired())
                return;
            trackingSettings_.reset();
            if (currentSettingType() == 1)
                model_->refreshCells();
        });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            raise();
    });
}

QBFiltersWindowController::~QBFiltersWindowController() {
    model_->clear();
    sourceApps_.clear();
    indexSettingsObserver_.remove();
    delete nameSheetWindow_;
}

ZMDataModel* QBFiltersWindowController::dataModel() const {
    return services_.dataModel ? services_.dataModel : ZMDataModel::sharedDataModel();
}

void QBFiltersWindowController::buildWindow() {
    resize(640, 480);
    // Ctrl+W closes the editor from anywhere in it (the pending changes are applied first, as on a
    // click of the close box).
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    auto* outer = new QVBoxLayout(this);

    auto* stepsRow = new QHBoxLayout();
    const QStringList labels = {
        StringTable::text("Folders"),   StringTable::text("File Name"),     StringTable::text("Extensions"),
        StringTable::text("Excluded"),  StringTable::text("File Types"),    StringTable::text("Tags"),
        StringTable::text("Link Text"), StringTable::text("Link Excludes"), StringTable::text("Sources")};
    for (const Step& step : steps()) {
        auto* button = new QPushButton(
            QString::number(step.number) + QStringLiteral(". ") + labels[step.number - 1], this);
        button->setObjectName(QStringLiteral("step%1Button").arg(step.number));
        button->setCheckable(true);
        button->setAutoDefault(false);
        const int number = step.number;
        connect(button, &QPushButton::clicked, this, [this, number] { stepPressed(number); });
        stepsRow->addWidget(button);
        stepButtons_.push_back(button);
    }
    outer->addLayout(stepsRow);

    auto* scopeRow = new QHBoxLayout();
    includeFilesCheckbox_ = new QCheckBox(StringTable::text("Include Files"), this);
    includeFilesCheckbox_->setObjectName(QStringLiteral("includeFilesCheckbox"));
    includeLinksCheckbox_ = new QCheckBox(StringTable::text("Include Links"), this);
    includeLinksCheckbox_->setObjectName(QStringLiteral("includeLinksCheckbox"));
    flaggedButton_ = new QCheckBox(StringTable::text("Only Flagged Items"), this);
    flaggedButton_->setObjectName(QStringLiteral("flaggedButton"));
    connect(includeFilesCheckbox_, &QCheckBox::clicked, this, [this] { scopeFilesCheckboxChanged(); });
    connect(includeLinksCheckbox_, &QCheckBox::clicked, this, [this] { scopeLinksCheckboxChanged(); });
    connect(flaggedButton_, &QCheckBox::clicked, this, [this] { onlyFlaggedButtonClicked(); });
    scopeRow->addWidget(includeFilesCheckbox_);
    scopeRow->addWidget(includeLinksCheckbox_);
    scopeRow->addStretch(1);
    scopeRow->addWidget(flaggedButton_);
    outer->addLayout(scopeRow);

    auto* middle = new QHBoxLayout();
    auto* tableColumn = new QVBoxLayout();
    model_ = new RuleModel(this);
    tableView_ = new RuleTable(this);
    tableView_->setObjectName(QStringLiteral("ruleTable"));
    tableView_->setModel(model_);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::SelectedClicked);
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->verticalHeader()->hide();
    tableView_->setItemDelegate(new PathCellDelegate(this, tableView_));
    // One path control, never shown, opens the menu of whichever folder row asks for it.
    pathMenuControl_ = new QBPathControl(tableView_->viewport());
    pathMenuControl_->setObjectName(QStringLiteral("pathMenuControl"));
    pathMenuControl_->hide();
    tableView_->setShowGrid(false);
    tableView_->setAlternatingRowColors(true);
    placeholderView_ = new QBTablePlaceholderView(tableView_->viewport());
    placeholderView_->setObjectName(QStringLiteral("placeholderView"));
    placeholderView_->hide();
    tableColumn->addWidget(tableView_, 1);

    auto* buttonsRow = new QHBoxLayout();
    plusButton_ = new QPushButton(QStringLiteral("+"), this);
    plusButton_->setObjectName(QStringLiteral("plusButton"));
    minusButton_ = new QPushButton(QStringLiteral("−"), this);
    minusButton_->setObjectName(QStringLiteral("minusButton"));
    plusButton_->setAccessibleName(StringTable::text("Add"));
    minusButton_->setAccessibleName(StringTable::text("Remove"));
    for (QPushButton* b : {plusButton_, minusButton_}) {
        b->setAutoDefault(false);
        b->setFixedWidth(32);
        buttonsRow->addWidget(b);
    }
    connect(plusButton_, &QPushButton::clicked, this, [this] { plusButtonPressed(); });
    connect(minusButton_, &QPushButton::clicked, this, [this] { minusButtonPressed(); });
    buttonsRow->addStretch(1);
    tableColumn->addLayout(buttonsRow);
    middle->addLayout(tableColumn, 1);

    dropFileView_ = new QBDropFileView(this);
    dropFileView_->setObjectName(QStringLiteral("dropFileView"));
    dropFileView_->setFixedSize(150, 130);
    dropFileView_->setAction([this](QBDropFileView* sender) { fileToCheckDropped(sender->droppedURL()); });
    auto* side = new QVBoxLayout();
    side->addWidget(dropFileView_);
    side->addStretch(1);
    middle->addLayout(side);
    outer->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    resetButton_ = new QPushButton(StringTable::text("Reset"), this);
    resetButton_->setObjectName(QStringLiteral("resetButton"));
    applyButton_ = new QPushButton(StringTable::text("Apply"), this);
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    for (QPushButton* b : {resetButton_, applyButton_}) {
        b->setAutoDefault(false);
        bottom->addWidget(b);
    }
    connect(resetButton_, &QPushButton::clicked, this, [this] { resetSettings(); });
    connect(applyButton_, &QPushButton::clicked, this, [this] { applyChanges(); });
    outer->addLayout(bottom);
}

QString QBFiltersWindowController::windowTitleFor(const QString& title) const {
    // The edited mark shows only where the title holds "[*]".
    return title + QStringLiteral(" [*]");
}

void QBFiltersWindowController::showWindow() {
    trackingSettings_.reset();
    // Opened centred on the screen the user works on, and no larger than it.
    editor_.show([this] { ScreenFit::centreOnScreen(this); });
    if (services_.lowerWindowLevel)
        services_.lowerWindowLevel();
}

void QBFiltersWindowController::editFilter(Filter* filter) {
    editFilterResettingMoc(filter, true);
}

void QBFiltersWindowController::editFilterResettingMoc(Filter* filter, bool reset) {
    setWindowTitle(windowTitleFor(StringTable::format(StringTable::text("Editing Filter '%@'"),
                                                      {filter ? filter->localizedTitle() : QString()})));
    representedFilterID_ = filter ? filter->ManagedObject::objectID() : platform::ManagedObjectID();
    if (reset)
        startWithSettingsInParent();
    else
        updateFilterFromFilterID();
    currentFilterAttributeType_ = 0;
    stepPressed(1);
    updateScopeCheckboxesFromFilter();
    updateEditingEnabled();
}

void QBFiltersWindowController::startWithSettingsInParent() {
    ZMDataModel* model = dataModel();
    editor_.setContext(model ? model->newMainChildContext() : nullptr, model ? model->uiContext() : nullptr);
    updateFilterFromFilterID();
    model_->reload();
    updateEditingEnabled();
}

void QBFiltersWindowController::updateFilterFromFilterID() {
    filter_ = nullptr;
    if (!moc() || representedFilterID_.isNull())
        return;
    platform::Error error;
    platform::ManagedObject* object = moc()->existingObjectWithID(representedFilterID_, &error);
    filter_ = dynamic_cast<Filter*>(object);
    if (!filter_ || filter_->isDeleted()) {
        filter_ = nullptr;
        QBDiagnosticLog::error(QString(), QStringLiteral("Couldn't find filter with ObjectID: %1")
                                              .arg(representedFilterID_.uriRepresentation()));
    }
}

void QBFiltersWindowController::mocChanged(const platform::Notification& notification) {
    const platform::ObjectsDidChange changes = platform::ObjectsDidChange::from(notification);
    if (filter_) {
        const bool gone = changes.invalidatedAll ||
                          std::find(changes.deleted.begin(), changes.deleted.end(),
                                    static_cast<platform::ManagedObject*>(filter_)) != changes.deleted.end();
        if (gone || filter_->isDeleted()) {
            filterWentMissing();
            return;
        }
    }
    if (ScratchContextEditor::editsRows(changes, [](platform::ManagedObject* object) {
            return dynamic_cast<FilterAttribute*>(object) != nullptr;
        }))
        setPendingChanges(true);
    model_->reload();
    showOrHideTableViewPlaceholder();
}

void QBFiltersWindowController::filterWentMissing() {
    // A merged save deleted the filter: nothing left to edit, nothing to save for it.
    filter_ = nullptr;
    model_->reload();
    updateEditingEnabled();
    showOrHideTableViewPlaceholder();
}

void QBFiltersWindowController::updateEditingEnabled() {
    const bool editable = filter_ != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{plusButton_, minusButton_, includeFilesCheckbox_,
                                                      includeLinksCheckbox_, flaggedButton_, dropFileView_,
                                                      resetButton_}) {
        w->setEnabled(editable);
    }
    tableView_->setEnabled(editable);
    if (editable) {
        updateStepButtonsEnabled();
    } else {
        for (QPushButton* b : stepButtons_)
            b->setEnabled(false);
    }
    flaggedButton_->setChecked(filter_ && filter_->flaggedValue());
}

int QBFiltersWindowController::currentSettingType() const {
    if (showingFileTypes_)
        return 3;
    if (currentFilterAttributeType_ == FilterAttribute::IncludedFolder ||
        currentFilterAttributeType_ == FilterAttribute::ExcludedFolder)
        return 1;
    if (currentFilterAttributeType_ == FilterAttribute::SourceApplication)
        return 2;
    return 0;
}

bool QBFiltersWindowController::isCurrentSettingForFiles() const {
    return showingFileTypes_ || currentFilterAttributeType_ < 5;
}

bool QBFiltersWindowController::isCurrentSettingForLinks() const {
    return !showingFileTypes_ && currentFilterAttributeType_ >= 5 && currentFilterAttributeType_ <= 7;
}

QString QBFiltersWindowController::columnTitle() const {
    return steps()[size_t(currentStep_ - 1)].columnTitle;
}

QString QBFiltersWindowController::placeholderText() const {
    return steps()[size_t(currentStep_ - 1)].placeholder;
}

bool QBFiltersWindowController::isPlaceholderShown() const {
    return placeholderShown_;
}

QTableView* QBFiltersWindowController::tableView() const {
    return tableView_;
}

QPushButton* QBFiltersWindowController::stepButton(int step) const {
    return step >= 1 && step <= int(stepButtons_.size()) ? stepButtons_[size_t(step - 1)] : nullptr;
}

void QBFiltersWindowController::highlightStepButton(int step) {
    for (size_t i = 0; i < stepButtons_.size(); ++i)
        stepButtons_[i]->setChecked(int(i) + 1 == step);
}

void QBFiltersWindowController::stepPressed(int number) {
    if (number < 1 || number > 9)
        return;
    tableView_->endEditing();
    const Step& step = steps()[size_t(number - 1)];
    currentStep_ = number;
    if (step.listKind == 3) {
        showingFileTypes_ = true;
    } else {
        showingFileTypes_ = false;
        currentFilterAttributeType_ = step.attributeType;
    }
    highlightStepButton(number);
    if (number == 9)
        loadSourceApps();
    updateCurrentData();
    model_->setHeaderData(0, Qt::Horizontal, columnTitle());
    tableView_->setAccessibleName(columnTitle());
    Q_EMIT model_->headerDataChanged(Qt::Horizontal, 0, 0);
    tableView_->setFocus();
}

std::vector<FilterAttribute*> QBFiltersWindowController::rulesOfCurrentType() const {
    std::vector<FilterAttribute*> rules;
    if (!filter_)
        return rules;
    for (FilterAttribute* rule : filter_->attributes()) {
        if (!rule->isDeleted() && rule->typeValue() == currentFilterAttributeType_)
            rules.push_back(rule);
    }
    const bool byLastComponent = currentSettingType() != 0;
    auto key = [byLastComponent](const FilterAttribute* rule) {
        const QString value = rule->value();
        return byLastComponent ? QFileInfo(value).fileName() : value;
    };
    std::stable_sort(rules.begin(), rules.end(), [&key](const FilterAttribute* a, const FilterAttribute* b) {
        return QString::compare(key(a), key(b), Qt::CaseInsensitive) < 0;
    });
    return rules;
}

std::vector<DataType*> QBFiltersWindowController::dataTypes() const {
    ZMDataModel* model = dataModel();
    if (!moc() || !model)
        return {};
    return model->allDataTypesSortedByTitleInMOC(moc().get());
}

void QBFiltersWindowController::updateCurrentData() {
    model_->reload();
    showOrHideTableViewPlaceholder();
}

void QBFiltersWindowController::showOrHideTableViewPlaceholder() {
    // After the current change has reached the list.
    QTimer::singleShot(0, this, [this] {
        const bool empty = model_->rowCount() == 0;
        placeholderShown_ = empty;
        if (empty) {
            placeholderView_->textField()->setText(placeholderText());
            placeholderView_->setGeometry(tableView_->viewport()->rect());
            placeholderView_->show();
            placeholderView_->raise();
        } else {
            placeholderView_->hide();
        }
    });
}

QStringList QBFiltersWindowController::rowTexts() const {
    QStringList texts;
    for (int row = 0; row < model_->rowCount(); ++row)
        texts.append(model_->data(model_->index(row, 0), Qt::DisplayRole).toString());
    return texts;
}

bool QBFiltersWindowController::rowShowsICloudCell(int row) const {
    return model_->data(model_->index(row, 0), kICloudRole).toBool();
}

QString QBFiltersWindowController::cautionToolTipForRow(int row) const {
    if (currentStep_ != 1)
        return {};
    FilterAttribute* rule = model_->ruleAt(row);
    if (!rule || rule->value().isEmpty() || rule->value() == kICloudPath)
        return {};
    QString reason;
    auto* self = const_cast<QBFiltersWindowController*>(this);
    if (self->isFilterFolderTracked(rule->value(), &reason))
        return {};
    return StringTable::format(StringTable::text("FILTER FOLDER IS NOT TRACKED. REASON: %@"), {reason});
}

bool QBFiltersWindowController::isFilterFolderTracked(const QString& path, QString* reason) {
    if (!trackingSettings_) {
        ZMDataModel* model = dataModel();
        if (!model || !model->uiContext())
            return true;
        trackingSettings_ = model->indexSettingsObjectFromMOC(model->uiContext().get());
    }
    if (trackingSettings_->acceptsPath(path, reason))
        return true;
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString& watched : trackingSettings_->includedFolders()) {
        if (watched.startsWith(folder))
            return true;
    }
    return false;
}

void QBFiltersWindowController::endFieldEditing() {
    tableView_->endEditing();
}

void QBFiltersWindowController::plusButtonPressed() {
    endFieldEditing();
    if (!filter_ || !moc())
        return;
    const Step& step = steps()[size_t(currentStep_ - 1)];
    const int kind = currentSettingType();
    if (kind == 0) {
        auto* rule = moc()->insert<FilterAttribute>();
        rule->setTypeValue(currentFilterAttributeType_);
        rule->setValue(step.newRowText);
        filter_->addAttributesObject(rule);
        setPendingChanges(true);
        model_->reload();
        showOrHideTableViewPlaceholder();
        const int row = model_->rowOfRule(rule);
        if (row >= 0) {
            const QModelIndex index = model_->index(row, 0);
            tableView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            // A new text row starts in edit mode with its text selected.
            QTimer::singleShot(0, tableView_, [table = tableView_, index = QPersistentModelIndex(index)] {
                if (index.isValid())
                    table->edit(index);
            });
        }
        return;
    }
    if (kind == 1) {
        FolderChooser::Options options;
        options.allowsMultipleSelection = true;
        options.canChooseDirectories = true;
        options.canChooseFiles = currentStep_ == 4;
        options.prompt = step.prompt;
        options.title = step.prompt;
        QPointer<QBFiltersWindowController> self = this;
        const qint32 type = currentFilterAttributeType_;
        FolderChooser::shared().chooseFolders(this, options, [self, type](const QStringList& paths) {
            if (!self || paths.isEmpty())
                return;
            // Inserted after the chooser has closed.
            QTimer::singleShot(0, self, [self, paths, type] {
                if (self && self->filter_ && self->currentFilterAttributeType_ == type)
                    self->addPathsAsRows(paths);
            });
        });
    }
}

void QBFiltersWindowController::addPathsAsRows(const QStringList& paths) {
    ZMDataModel* model = dataModel();
    if (!filter_ || !moc() || !model)
        return;
    QStringList values;
    for (const QString& path : paths)
        values.append(stringByAbbreviatingWithTildeInPathWithRealHome(QDir::cleanPath(path)));
    const std::vector<FilterAttribute*> rows =
        model->insertFilterAttributesOfType(currentFilterAttributeType_, values, moc().get());
    filter_->addAttributes(rows);
    setPendingChanges(true);
    updateCurrentData();
}

void QBFiltersWindowController::minusButtonPressed() {
    if (!filter_ || !moc())
        return;
    const int kind = currentSettingType();
    if (kind != 0 && kind != 1)
        return;
    std::vector<FilterAttribute*> doomed;
    for (const QModelIndex& index : tableView_->selectionModel()->selectedRows()) {
        if (FilterAttribute* rule = model_->ruleAt(index.row()))
            doomed.push_back(rule);
    }
    if (doomed.empty())
        return;
    for (FilterAttribute* rule : doomed) {
        filter_->removeAttributesObject(rule);
        moc()->deleteObject(rule);
    }
    setPendingChanges(true);
    updateCurrentData();
}

bool QBFiltersWindowController::validateDrop(const QList<QUrl>& urls) const {
    // Steps 5 and 9 list no rule rows of the current type: a drop there would add rows nobody sees.
    if (!filter_ || currentSettingType() == 3 || currentSettingType() == 2)
        return false;
    const QList<QUrl> files = localFileURLs(urls);
    if (files.isEmpty())
        return false;
    if (currentFilterAttributeType_ == FilterAttribute::IncludedFolder) {
        for (const QUrl& url : files) {
            if (!QFileInfo(url.toLocalFile()).isDir())
                return false;
        }
    }
    return true;
}

bool QBFiltersWindowController::acceptDrop(const QList<QUrl>& urls) {
    if (!validateDrop(urls))
        return false;
    addURLsToFilterAttributes(localFileURLs(urls));
    return true;
}

void QBFiltersWindowController::addURLsToFilterAttributes(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(url.toLocalFile());
    addPathsAsRows(paths);
}

void QBFiltersWindowController::popUpPathMenu(int row, const QRect& controlRect) {
    FilterAttribute* rule = model_->ruleAt(row);
    if (!filter_ || currentSettingType() != 1 || !rule || rule->isDeleted() || rule->value() == kICloudPath)
        return;
    pathMenuControl_->disconnect(this);
    pathMenuControl_->setGeometry(controlRect);
    pathMenuControl_->setPath(stringByExpandingTildeInPathWithRealHome(rule->value()));
    // Folders only in step 1; excluded paths may be files too.
    pathMenuControl_->setAllowsFiles(currentStep_ == 4);
    pathMenuControl_->setWillPopUpMenu([this, row](QBPathControl*, QMenu*) {
        // The menu acts on the row whose path opened it.
        tableView_->selectionModel()->select(model_->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tableView_->setCurrentIndex(model_->index(row, 0));
    });
    const auto context = moc();
    connect(pathMenuControl_, &QBPathControl::pathChosen, this, [this, rule, context](const QString& path) {
        // The rule must still be a row of the filter being edited in the same scratch context.
        if (!filter_ || moc() != context || model_->rowOfRule(rule) < 0 || rule->isDeleted())
            return;
        const QString value = stringByAbbreviatingWithTildeInPathWithRealHome(path);
        if (rule->value() == value)
            return;
        rule->setValue(value);
        setPendingChanges(true);
        model_->reload();
    });
    pathMenuControl_->popUpMenu();
}

QMenu* QBFiltersWindowController::pathMenu() const {
    return pathMenuControl_ ? pathMenuControl_->menu() : nullptr;
}

QRect QBFiltersWindowController::iCloudButtonRect(int row) const {
    const QModelIndex index = model_->index(row, 0);
    if (!index.isValid() || !index.data(kICloudRole).toBool())
        return {};
    return PathCellDelegate::iCloudButtonRect(tableView_->visualRect(index), tableView_->viewport());
}

QRect QBFiltersWindowController::pathMenuArrowRect(int row) const {
    const QModelIndex index = model_->index(row, 0);
    if (!index.isValid() || !index.data(kPathRole).isValid())
        return {};
    return QBPathControl::menuArrowRect(QBPathTableCellView::pathControlRect(
        tableView_->visualRect(index), tableView_->viewport(), index.data(kCautionRole).toBool()));
}

void QBFiltersWindowController::revealICloud() {
    if (!filter_)
        return;
    const QString library = stringByExpandingTildeInPathWithRealHome(QStringLiteral("~/Library"));
    if (!QFileInfo(library).isDir())
        return;
    FolderChooser::Options options;
    options.directory = library;
    options.prompt = StringTable::text("Select \"Mobile Documents\" folder");
    options.shouldEnable = [](const QString& path) {
        return QFileInfo(path).fileName() == QLatin1String("Mobile Documents");
    };
    QPointer<QBFiltersWindowController> self = this;
    FolderChooser::shared().chooseFolders(this, options, [self](const QStringList& paths) {
        if (!self || paths.isEmpty())
            return;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        self->addURLsToFilterAttributes(urls);
    });
}

void QBFiltersWindowController::setFileTypeChecked(int row, bool on) {
    DataType* type = model_->typeAt(row);
    if (!filter_ || !type)
        return;
    if (on)
        filter_->addDataTypesObject(type);
    else
        filter_->removeDataTypesObject(type);
    setPendingChanges(true);
    model_->refreshCells();
}

void QBFiltersWindowController::loadSourceApps() {
    sourceApps_.clear();
    if (!filter_ || !moc())
        return;
    QSet<QString> chosen;
    for (FilterAttribute* rule : filter_->attributes()) {
        if (!rule->isDeleted() && rule->typeValue() == FilterAttribute::SourceApplication &&
            !rule->value().isEmpty())
            chosen.insert(rule->value().toLower());
    }
    for (const QString& name : FileItem::distinctSourceApplicationNamesInContext(moc().get()))
        sourceApps_.push_back({name, chosen.contains(name.toLower())});
}

void QBFiltersWindowController::setSourceAppChecked(int row, bool on) {
    if (!filter_ || row < 0 || row >= int(sourceApps_.size()))
        return;
    sourceApps_[size_t(row)].selected = on;
    setPendingChanges(true);
    syncSourceAppsToCoreData();
    model_->refreshCells();
}

void QBFiltersWindowController::syncSourceAppsToCoreData() {
    if (!filter_ || !moc())
        return;
    for (FilterAttribute* rule : filter_->attributes()) {
        if (rule->typeValue() == FilterAttribute::SourceApplication) {
            filter_->removeAttributesObject(rule);
            moc()->deleteObject(rule);
        }
    }
    for (const SourceApp& app : sourceApps_) {
        if (!app.selected)
            continue;
        auto* rule = moc()->insert<FilterAttribute>();
        rule->setTypeValue(FilterAttribute::SourceApplication);
        rule->setValue(app.name);
        filter_->addAttributesObject(rule);
    }
}

void QBFiltersWindowController::scopeFilesCheckboxChanged() {
    if (!filter_)
        return;
    if (!includeFilesCheckbox_->isChecked() && !includeLinksCheckbox_->isChecked()) {
        includeFilesCheckbox_->setChecked(true);
        return;
    }
    filter_->setIncludesFiles(includeFilesCheckbox_->isChecked());
    setPendingChanges(true);
    updateStepButtonsEnabled();
    if (!includeFilesCheckbox_->isChecked() && isCurrentSettingForFiles())
        stepPressed(7);
}

void QBFiltersWindowController::scopeLinksCheckboxChanged() {
    if (!filter_)
        return;
    if (!includeFilesCheckbox_->isChecked() && !includeLinksCheckbox_->isChecked()) {
        includeLinksCheckbox_->setChecked(true);
        return;
    }
    filter_->setIncludesLinks(includeLinksCheckbox_->isChecked());
    setPendingChanges(true);
    updateStepButtonsEnabled();
    if (!includeLinksCheckbox_->isChecked() && isCurrentSettingForLinks())
        stepPressed(1);
}

void QBFiltersWindowController::updateStepButtonsEnabled() {
    const bool files = filter_ && filter_->includesFiles();
    const bool links = filter_ && filter_->includesLinks();
    for (size_t i = 0; i < stepButtons_.size(); ++i)
        stepButtons_[i]->setEnabled(i < 6 ? files : links);
}

void QBFiltersWindowController::updateScopeCheckboxesFromFilter() {
    includeFilesCheckbox_->setChecked(filter_ && filter_->includesFiles());
    includeLinksCheckbox_->setChecked(filter_ && filter_->includesLinks());
    updateStepButtonsEnabled();
}

void QBFiltersWindowController::onlyFlaggedButtonClicked() {
    if (!filter_)
        return;
    filter_->setFlaggedValue(flaggedButton_->isChecked());
    setPendingChanges(true);
}

void QBFiltersWindowController::fileToCheckDropped(const QUrl& url) {
    if (!filter_ || !url.isLocalFile())
        return;
    // Checked against the global rules as this window's context holds them.
    std::optional<QBIndexSettings> globalRules;
    if (ZMDataModel* model = dataModel(); model && moc())
        globalRules = model->indexSettingsObjectFromMOC(moc().get());
    dropTest_.show(FilterDropTest::resultFor(*filter_, globalRules ? &*globalRules : nullptr, url),
                   dropFileView_, this);
}

void QBFiltersWindowController::applyChanges() {
    applyChanges(false);
}

void QBFiltersWindowController::applyChanges(bool closing) {
    endFieldEditing();
    if (editor_.applying())
        return;
    ZMDataModel* model = dataModel();
    if (!filter_ || !moc() || !model) {
        // Nothing to save for a filter that is gone; the sidebar reloads and the editor closes.
        platform::NotificationCenter::defaultCenter().post(
            QString(ZMDataModel::kReloadFiltersSidebarNotification), this);
        editor_.finishApply();
        return;
    }
    const bool isNew = filter_->ManagedObject::objectID().isTemporaryID();
    editor_.beginApply(closing);
    Filter* filter = filter_;
    // The context keeps the filter alive for the completion, even when the window has moved on.
    const std::shared_ptr<platform::ManagedObjectContext> context = moc();
    model->saveContextToPersistentStore(
        context, editor_.savedHandler([this, isNew, filter, model, context](bool current) {
            // A merge from elsewhere may have deleted the filter meanwhile.
            const bool saved = !filter->isDeleted();
            QVariantMap info;
            if (isNew && saved)
                info.insert(QString(kSelectFilterIDKey),
                            QVariant::fromValue(filter->ManagedObject::objectID()));
            platform::NotificationCenter::defaultCenter().post(
                QString(ZMDataModel::kReloadFiltersSidebarNotification), this, info);
            if (saved) {
                model->processAllFileItemsWithFilters({filter}, [] {
                    platform::DispatchQueue::main().async([] {
                        platform::NotificationCenter::defaultCenter().post(
                            QString(ZMDataModel::kItemsListShouldRefreshNotification));
                    });
                });
            }
            // Another filter is open by now (a second "Add Filter..." or "Edit Filter..."): its edits
            // stay pending and the window stays.
            if (current)
                editor_.finishApply();
        }),
        editor_.failedHandler([this](const platform::Error& error) {
            FilterEditorAlerts::shared().showAlert(
                this, error.message.isEmpty() ? QStringLiteral("%1 %2").arg(error.domain).arg(error.code)
                                              : error.message);
        }));
}

void QBFiltersWindowController::resetSettings() {
    endFieldEditing();
    if (!filter_)
        return;
    if (!filter_->ManagedObject::objectID().isTemporaryID()) {
        startWithSettingsInParent();
    } else {
        filter_->resetToBlankSettings();
        setPendingChanges(false);
    }
    stepPressed(currentStep_);
    updateScopeCheckboxesFromFilter();
    updateEditingEnabled();
}

void QBFiltersWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QBFiltersWindowController::closeEvent(QCloseEvent* event) {
    if (!editor_.windowShouldClose()) {
        event->ignore();
        return;
    }
    dropTest_.close();
    if (nameSheetWindow_)
        nameSheetWindow_->hide();
    event->accept();
    if (services_.restoreWindowLevel)
        services_.restoreWindowLevel();
}

void QBFiltersWindowController::startWithAddingFilter() {
    setWindowTitle(windowTitleFor(StringTable::text("ADDING A NEW FILTER")));
    representedFilterID_ = platform::ManagedObjectID();
    startWithSettingsInParent();
    currentFilterAttributeType_ = 0;
    stepPressed(1);
    updateScopeCheckboxesFromFilter();
    updateEditingEnabled();

    delete nameSheetWindow_;
    // Escape and the window's close button end the sheet as Cancel does, never as a confirmation.
    class AddFilterSheet : public QDialog {
      public:
        using QDialog::QDialog;
        void reject() override { done(QBFilterNameAndIconViewController::kSheetCancelCode); }
    };
    auto* sheet = new AddFilterSheet(this);
    sheet->setObjectName(QStringLiteral("addFilterSheet"));
    sheet->setWindowTitle(StringTable::text("Add Filter"));
    sheet->setWindowModality(Qt::WindowModal);
    auto* editor = new QBFilterNameAndIconViewController(nullptr, sheet);
    editor->setDataModel(services_.dataModel);
    editor->setSheet(sheet);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    nameSheetWindow_ = sheet;
    nameAndIconViewController_ = editor;
    QPointer<QBFilterNameAndIconViewController> namer = editor;
    connect(sheet, &QDialog::finished, this,
            [this, sheet, namer](int code) { nameSheetDidEnd(sheet, namer, code); });
    sheet->open();
}

void QBFiltersWindowController::nameSheetDidEnd(QDialog* sheet, QBFilterNameAndIconViewController* editor,
                                                int code) {
    auto dropSheet = [guarded = QPointer<QDialog>(sheet)] {
        if (guarded) {
            guarded->hide();
            guarded->deleteLater();
        }
    };
    // Only the sheet of the add under way names the filter; an older one just goes.
    if (sheet != nameSheetWindow_) {
        dropSheet();
        return;
    }
    nameSheetWindow_ = nullptr;
    nameAndIconViewController_ = nullptr;
    if (code == QBFilterNameAndIconViewController::kSheetCancelCode || !editor) {
        dropSheet();
        close();
        return;
    }
    ZMDataModel* model = dataModel();
    Filter* inserted = model && moc() ? model->insertFilterWithTitle(editor->nameTextfield()->text(),
                                                                     editor->selectedIconName(), moc().get())
                                      : nullptr;
    bool added = false;
    if (inserted) {
        if (editor->applySelectedIconToFilter(inserted)) {
            editFilterResettingMoc(inserted, false);
            setPendingChanges(true);
            added = true;
        } else {
            moc()->deleteObject(inserted);
        }
    }
    if (!added)
        reportFilterNotAdded(editor);
    dropSheet();
    if (!added)
        close();
}

void QBFiltersWindowController::reportFilterNotAdded(QBFilterNameAndIconViewController* editor) {
    // The name sheet copied its image before the filter existed; no filter, no copy.
    editor->discardImageStoredForNewFilter();
    FilterEditorAlerts::shared().showAlert(this, StringTable::text("The filter could not be added."));
}

}  // namespace quenbrook
