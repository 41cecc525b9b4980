/*
 * Backs a one-column table with the list the current step calls for, and writes edits straight
 * into the filter being edited. `edit`, `clear` and `showStep` swap the rows inside a model reset,
 * while the edit methods change the filter, announce it through `rulesEdited` and bring the cells
 * up to date. `data`, `flags` and `setData` branch on the same list kind that chose the rows, so
 * the step and the row vectors have to change together. The rows are raw pointers to objects of
 * the editing context. Tracking settings for the folder cautions are read on first need and kept
 * until dropped.
 */
#include "filters/ui/RuleListModel.h"

#include "kit/StringUtils.h"
#include "model/DataType.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace quenbrook {

using platform::StringTable;

namespace {

// Only local files count; anything else on the pasteboard is outside input that is ignored.
QList<QUrl> localFileURLs(const QList<QUrl>& urls) {
    // The input order is kept, and a mixed list is narrowed rather than refused: two files and a
    // web link give the two files.
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

}  // namespace

// The header declares `step_` before `attributeType_`, so the type can be read through the step
// here. `ruleSteps()` must not be empty, as its first entry is the starting step. A null
// `dataModel` stays null and is resolved to the shared one at each use.
RuleListModel::RuleListModel(ZMDataModel* dataModel, QObject* parent)
    : QAbstractTableModel(parent),
      dataModel_(dataModel),
      step_(&ruleSteps().front()),
      attributeType_(step_->attributeType) {
    // The rules a step-1 folder is checked against may change while the editor is open.
    indexSettingsObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(kIndexSettingsChangedNotification), nullptr, &platform::DispatchQueue::main(),
        [this, alive = std::weak_ptr<bool>(alive_)](const platform::Notification&) {
            // The weak flag expires with the model, so a callback that still runs afterwards
            // returns before it touches `this`.
            if (alive.expired())
                return;
            // The cache is dropped at any step, because it outlives a change of step; only the
            // folder list shows cautions that need a repaint.
            trackingSettings_.reset();
            if (step_->listKind == RuleListKind::Folders)
                refreshCells();
        });
}

RuleListModel::~RuleListModel() {
    indexSettingsObserver_.remove();
}

ZMDataModel* RuleListModel::dataModel() const {
    return dataModel_ ? dataModel_ : ZMDataModel::sharedDataModel();
}

void RuleListModel::edit(Filter* filter, std::shared_ptr<platform::ManagedObjectContext> context) {
    // Filter, context and rows change inside one reset, so a view does not read new rows against
    // the old filter.
    beginResetModel();
    filter_ = filter;
    context_ = std::move(context);
    listRows();
    endResetModel();
}

void RuleListModel::clear() {
    // The row vectors go together with the context, since their pointers are to its objects. The
    // step and the rule type stay, so a later `edit` lists the same step again.
    beginResetModel();
    filter_ = nullptr;
    context_.reset();
    rules_.clear();
    types_.clear();
    sourceApplications_.clear();
    endResetModel();
}

void RuleListModel::showStep(const RuleStep& step) {
    beginResetModel();
    // Only the address is kept, so the step must live as long as the model shows it.
    step_ = &step;
    if (step.listKind != RuleListKind::FileTypes)
        attributeType_ = step.attributeType;
    listRows();
    endResetModel();
}

void RuleListModel::listRows() {
    // All three vectors are emptied, though one step fills just one of them. Old rules left behind
    // at the file types step would make `reload` see a difference and reset each time.
    rules_.clear();
    types_.clear();
    sourceApplications_.clear();
    switch (step_->listKind) {
        case RuleListKind::FileTypes:
            types_ = dataTypes();
            break;
        case RuleListKind::SourceApplications:
            loadSourceApplications();
            break;
        default:
            rules_ = rulesOfCurrentType();
    }
}

void RuleListModel::reload() {
    const RuleListKind kind = step_->listKind;
    std::vector<FilterAttribute*> rules;
    std::vector<DataType*> types;
    if (kind == RuleListKind::FileTypes)
        types = dataTypes();
    else if (kind != RuleListKind::SourceApplications)
        rules = rulesOfCurrentType();
    // Pointers are compared in order. A value changed in place that keeps its sorted position
    // leaves the lists equal and only repaints; an added, removed or moved row forces a reset.
    if (kind != RuleListKind::SourceApplications && rules == rules_ && types == types_) {
        refreshCells();
        return;
    }
    beginResetModel();
    rules_ = std::move(rules);
    types_ = std::move(types);
    endResetModel();
}

// This only drops the cache and repaints nothing; the next caution asked for reads the settings
// again.
void RuleListModel::forgetTrackingSettings() {
    trackingSettings_.reset();
}

void RuleListModel::refreshCells() {
    // An empty list has no last row, and `index(-1, 0)` would be invalid, so nothing is emitted.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

void RuleListModel::edited() {
    Q_EMIT rulesEdited();
}

// A row out of range gives null, so callers test the pointer instead of the range. The rule
// returned may already be deleted in the context, because `rules_` catches up only at the next
// listing.
FilterAttribute* RuleListModel::ruleAt(int row) const {
    return row >= 0 && row < int(rules_.size()) ? rules_[size_t(row)] : nullptr;
}

// Compares addresses without reading through `rule`, so a pointer that may be stale can be asked
// about.
int RuleListModel::rowOfRule(const FilterAttribute* rule) const {
    const auto it = std::find(rules_.begin(), rules_.end(), rule);
    return it == rules_.end() ? -1 : int(it - rules_.begin());
}

DataType* RuleListModel::typeAt(int row) const {
    return row >= 0 && row < int(types_.size()) ? types_[size_t(row)] : nullptr;
}

std::vector<FilterAttribute*> RuleListModel::rulesOfCurrentType() const {
    std::vector<FilterAttribute*> rules;
    if (!filter_)
        return rules;
    for (FilterAttribute* rule : filter_->attributes()) {
        if (!rule->isDeleted() && rule->typeValue() == attributeType_)
            rules.push_back(rule);
    }
    // Folder rules "~/Work/alpha" and "~/Beta" sort as "alpha", "Beta"; by whole value "~/Beta"
    // would come first. A path ending in a slash would have an empty last component and sort to
    // the front.
    const bool byLastComponent = step_->listKind != RuleListKind::Text;
    auto key = [byLastComponent](const FilterAttribute* rule) {
        const QString value = rule->value();
        return byLastComponent ? QFileInfo(value).fileName() : value;
    };
    // Rules with equal keys, such as two folders of the same name, keep the order in which the
    // filter returns them.
    std::stable_sort(rules.begin(), rules.end(), [&key](const FilterAttribute* a, const FilterAttribute* b) {
        return QString::compare(key(a), key(b), Qt::CaseInsensitive) < 0;
    });
    return rules;
}

std::vector<DataType*> RuleListModel::dataTypes() const {
    ZMDataModel* model = dataModel();
    if (!context_ || !model)
        return {};
    return model->allDataTypesSortedByTitleInMOC(context_.get());
}

QString RuleListModel::cautionToolTipForRow(int row) const {
    if (step_->number != 1)
        return {};
    FilterAttribute* rule = ruleAt(row);
    // An empty value and the cloud folder get no caution, whatever the tracking settings say.
    if (!rule || rule->value().isEmpty() || rule->value() == kCloudFolderPath)
        return {};
    QString reason;
    if (isFolderTracked(rule->value(), &reason))
        return {};
    return StringTable::format(StringTable::text(QStringLiteral("FILTER FOLDER IS NOT TRACKED. REASON: %@")),
                               {reason});
}

bool RuleListModel::isFolderTracked(const QString& path, QString* reason) const {
    // Filled on first use, as this runs for each folder cell painted. Without a model or UI
    // context the folder counts as tracked, so no caution shows, and the cache stays empty for the
    // next call to try again.
    if (!trackingSettings_) {
        ZMDataModel* model = dataModel();
        if (!model || !model->uiContext())
            return true;
        trackingSettings_ = model->indexSettingsObjectFromMOC(model->uiContext().get());
    }
    if (trackingSettings_->acceptsPath(path, reason))
        return true;
    // A folder that holds a watched folder is tracked in part.
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    // The added slash makes the match end at a folder boundary: "/a/Work/" is a prefix of
    // "/a/Work/app" but not of "/a/Workshop". `reason` may have been filled by the refused check
    // above, so it means something only when the result is false.
    for (const QString& watched : trackingSettings_->includedFolders()) {
        if (watched.startsWith(folder))
            return true;
    }
    return false;
}

// --- edits -------------------------------------------------------------------------------------------

int RuleListModel::addTextRow() {
    if (!filter_ || !context_ || step_->listKind != RuleListKind::Text)
        return -1;
    auto* rule = context_->insert<FilterAttribute>();
    // The type must be the one listed now, or `reload` would not pick the rule up and the row
    // returned would be -1.
    rule->setTypeValue(attributeType_);
    rule->setValue(step_->newRowText);
    filter_->addAttributesObject(rule);
    edited();
    reload();
    // The row is looked up after the reload because sorting decides where the new text lands,
    // which need not be the end.
    return rowOfRule(rule);
}

void RuleListModel::addPaths(const QStringList& paths) {
    ZMDataModel* model = dataModel();
    if (!filter_ || !context_ || !model)
        return;
    QStringList values;
    // Cleaning strips trailing slashes and "." or ".." parts before the home folder is shortened
    // to a tilde, so "/x/docs/" is stored as "/x/docs" and keeps a last component to sort by.
    for (const QString& path : paths)
        values.append(stringByAbbreviatingWithTildeInPathWithRealHome(QDir::cleanPath(path)));
    const std::vector<FilterAttribute*> rows =
        model->insertFilterAttributesOfType(attributeType_, values, context_.get());
    // The list is read from the filter's attributes, so the inserted rules show up only once they
    // are attached to it.
    filter_->addAttributes(rows);
    edited();
    reload();
}

std::function<void(const QStringList&)> RuleListModel::pathAdder() {
    // The list and the context are held weakly, so an answer that comes late keeps neither alive.
    // The filter pointer is only compared, not read through. At the file types step the type is
    // unchanged, so an answer arriving there is still added to the filter.
    return [list = QPointer<RuleListModel>(this), filter = filter_,
            context = std::weak_ptr<platform::ManagedObjectContext>(context_),
            type = attributeType_](const QStringList& paths) {
        if (!list || !filter || list->filter_ != filter || list->context_ != context.lock() ||
            list->attributeType_ != type)
            return;
        list->addPaths(paths);
    };
}

bool RuleListModel::canTakeDrop(const QList<QUrl>& urls) const {
    // The file types and the source applications list no rules of the current type: a drop there would
    // add rows nobody sees.
    const RuleListKind kind = step_->listKind;
    if (!filter_ || kind == RuleListKind::FileTypes || kind == RuleListKind::SourceApplications)
        return false;
    const QList<QUrl> files = localFileURLs(urls);
    if (files.isEmpty())
        return false;
    // One plain file among the folders refuses the whole drop, so a drop is not taken in part
    // here. Rules of another type take files as well.
    if (attributeType_ == FilterAttribute::IncludedFolder) {
        for (const QUrl& url : files) {
            if (!QFileInfo(url.toLocalFile()).isDir())
                return false;
        }
    }
    return true;
}

bool RuleListModel::takeDrop(const QList<QUrl>& urls) {
    if (!canTakeDrop(urls))
        return false;
    QStringList paths;
    for (const QUrl& url : localFileURLs(urls))
        paths.append(url.toLocalFile());
    addPaths(paths);
    return true;
}

void RuleListModel::removeRules(const QModelIndexList& rows) {
    const RuleListKind kind = step_->listKind;
    if (!filter_ || !context_ || (kind != RuleListKind::Text && kind != RuleListKind::Folders))
        return;
    // Rows are turned into rules before anything is deleted, so the later steps work on the
    // objects and not on positions.
    std::vector<FilterAttribute*> doomed;
    for (const QModelIndex& index : rows) {
        if (FilterAttribute* rule = ruleAt(index.row()))
            doomed.push_back(rule);
    }
    if (doomed.empty())
        return;
    for (FilterAttribute* rule : doomed) {
        filter_->removeAttributesObject(rule);
        context_->deleteObject(rule);
    }
    // Until `reload` runs, `rules_` still holds the deleted rules; `data` returns nothing for
    // them, so a repaint set off by this signal is harmless.
    edited();
    reload();
}

void RuleListModel::changeFolder(FilterAttribute* rule, const QString& path) {
    // The rule must still be a row of the filter being edited.
    if (!filter_ || rowOfRule(rule) < 0 || rule->isDeleted())
        return;
    // The comparison uses the stored, tilde-shortened form, so choosing the folder already set
    // makes no edit.
    const QString value = stringByAbbreviatingWithTildeInPathWithRealHome(path);
    if (rule->value() == value)
        return;
    rule->setValue(value);
    edited();
    reload();
}

void RuleListModel::setFileTypeChecked(int row, bool on) {
    DataType* type = typeAt(row);
    if (!filter_ || !type)
        return;
    if (on)
        filter_->addDataTypesObject(type);
    else
        filter_->removeDataTypesObject(type);
    edited();
    // The rows are the same types as before and only a tick changed, so a repaint is enough and
    // the selection stays.
    refreshCells();
}

void RuleListModel::loadSourceApplications() {
    sourceApplications_.clear();
    if (!filter_ || !context_)
        return;
    // Names are matched in lower case: a rule "editor" ticks the row "Editor". Two listed names
    // that differ only in case are both ticked by one rule.
    QSet<QString> chosen;
    for (FilterAttribute* rule : filter_->attributes()) {
        if (!rule->isDeleted() && rule->typeValue() == FilterAttribute::SourceApplication &&
            !rule->value().isEmpty())
            chosen.insert(rule->value().toLower());
    }
    for (const QString& name : FileItem::distinctSourceApplicationNamesInContext(context_.get()))
        sourceApplications_.push_back({name, chosen.contains(name.toLower())});
}

void RuleListModel::setSourceApplicationChecked(int row, bool on) {
    if (!filter_ || row < 0 || row >= int(sourceApplications_.size()))
        return;
    sourceApplications_[size_t(row)].selected = on;
    edited();
    writeSourceApplications();
    refreshCells();
}

void RuleListModel::writeSourceApplications() {
    if (!filter_ || !context_)
        return;
    // The rules become the checked rows; a rule naming an application no longer listed goes.
    for (FilterAttribute* rule : filter_->attributes()) {
        if (rule->typeValue() == FilterAttribute::SourceApplication) {
            filter_->removeAttributesObject(rule);
            context_->deleteObject(rule);
        }
    }
    // Each tick rebuilds the whole set: with A and B ticked, clearing A leaves one newly inserted
    // rule for B. Pointers to the earlier rules of this type must not be kept across a change.
    for (const SourceApplication& application : sourceApplications_) {
        if (!application.selected)
            continue;
        auto* rule = context_->insert<FilterAttribute>();
        rule->setTypeValue(FilterAttribute::SourceApplication);
        rule->setValue(application.name);
        filter_->addAttributesObject(rule);
    }
}

// --- the table's rows --------------------------------------------------------------------------------

int RuleListModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    if (parent.isValid())
        return 0;
    switch (step_->listKind) {
        case RuleListKind::SourceApplications:
            return int(sourceApplications_.size());
        case RuleListKind::FileTypes:
            return int(types_.size());
        default:
            return int(rules_.size());
    }
}

int RuleListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant RuleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return step_->columnTitle;
    return {};
}

Qt::ItemFlags RuleListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows stay selectable without a filter but are not enabled. Folder rows are neither checkable
    // nor editable, as their path changes through `changeFolder`.
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (filter_)
        flags |= Qt::ItemIsEnabled;
    const RuleListKind kind = step_->listKind;
    if (kind == RuleListKind::SourceApplications || kind == RuleListKind::FileTypes)
        flags |= Qt::ItemIsUserCheckable;
    else if (kind == RuleListKind::Text)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant RuleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row();
    const RuleListKind kind = step_->listKind;
    if (kind == RuleListKind::SourceApplications) {
        if (row >= int(sourceApplications_.size()))
            return {};
        const SourceApplication& application = sourceApplications_[size_t(row)];
        if (role == Qt::DisplayRole)
            return application.name;
        if (role == Qt::CheckStateRole)
            return application.selected ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (kind == RuleListKind::FileTypes) {
        DataType* type = typeAt(row);
        if (!type)
            return {};
        if (role == Qt::DisplayRole)
            return StringTable::text(type->title());
        if (role == Qt::CheckStateRole) {
            const std::vector<Filter*> filters = type->filters();
            // The filter is found by address, which works because the types were fetched through
            // the editing context.
            const bool on = filter_ && std::find(filters.begin(), filters.end(), filter_) != filters.end();
            return on ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    }
    FilterAttribute* rule = ruleAt(row);
    if (!rule || rule->isDeleted())
        return {};
    const QString value = rule->value();
    if (kind == RuleListKind::Folders) {
        const bool cloud = value == kCloudFolderPath;
        if (role == CloudRole)
            return cloud;
        // The cloud row gives an invalid variant here, since it appears under a name and not as a
        // path.
        if (role == PathRole)
            return cloud ? QVariant() : QVariant(stringByExpandingTildeInPathWithRealHome(value));
        if (role == Qt::DisplayRole)
            return cloud ? StringTable::text(QStringLiteral("iCloud Drive")) : value;
        if (role == CautionRole || role == Qt::ToolTipRole) {
            // Both roles come from one text: the caution shows exactly when the tool tip is not
            // empty.
            const QString tip = cautionToolTipForRow(row);
            return role == CautionRole ? QVariant(!tip.isEmpty()) : QVariant(tip);
        }
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return value;
    return {};
}

bool RuleListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !filter_)
        return false;
    const RuleListKind kind = step_->listKind;
    if (role == Qt::CheckStateRole && kind == RuleListKind::SourceApplications) {
        // Only a full check counts as on; a partial one clears the tick.
        setSourceApplicationChecked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (role == Qt::CheckStateRole && kind == RuleListKind::FileTypes) {
        setFileTypeChecked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (role == Qt::EditRole && kind == RuleListKind::Text) {
        FilterAttribute* rule = ruleAt(index.row());
        // A rule from another context is refused, so an editor that commits late cannot write
        // outside the scratch context.
        if (rule && !rule->isDeleted() && rule->managedObjectContext() == context_.get()) {
            if (rule->value() != value.toString()) {
                rule->setValue(value.toString());
                // An edit at once, so that a close commits and saves it.
                edited();
            }
            // Sent even when the text is unchanged. The list is not sorted again here, so the row
            // keeps its place until the next reload.
            Q_EMIT dataChanged(index, index);
            return true;
        }
    }
    return false;
}

}  // namespace quenbrook
