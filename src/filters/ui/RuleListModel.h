#pragma once

#include "filters/RuleSteps.h"
#include "model/QBIndexSettings.h"
#include "platform/foundation/ObserverToken.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenbrook {

class DataType;
class Filter;
class FilterAttribute;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
}

// The rows the rule editor's table shows for the filter being edited at the current step: its rules of
// the step's type (sorted; folders by their last component), the file kinds or the source applications
// (checked when the filter takes them). One column. Edits made through it go into the filter in the
// scratch context and are told by `rulesEdited`. Main thread.
class RuleListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Role {
        CautionRole = Qt::UserRole + 1,  // a folder row shows its caution: the folder is not tracked
        CloudRole,                       // the cloud folder's row
        PathRole,                        // a folder row's full path
    };
    // The cloud folder as a folder rule holds it.
    static constexpr QLatin1StringView kCloudFolderPath{"~/Library/Mobile Documents"};

    explicit RuleListModel(ZMDataModel* dataModel, QObject* parent = nullptr);
    ~RuleListModel() override;

    // Lists the rows of `filter` (none when null), an object of `context`.
    void edit(Filter* filter, std::shared_ptr<platform::ManagedObjectContext> context);
    // No rows and no filter: open cell editors go without writing into a context that is going away.
    void clear();
    Filter* filter() const { return filter_; }
    const std::shared_ptr<platform::ManagedObjectContext>& context() const { return context_; }

    void showStep(const RuleStep& step);
    const RuleStep& step() const { return *step_; }
    // The rule type rows are added with; the file types step keeps the one of the step before it.
    qint32 attributeType() const { return attributeType_; }
    // Lists the rows anew after the filter changed; the same rows are only repainted, so that an open
    // cell editor and the selection stay.
    void reload();
    // The folders' tracking rules are read again for the cautions.
    void forgetTrackingSettings();

    FilterAttribute* ruleAt(int row) const;
    int rowOfRule(const FilterAttribute* rule) const;
    DataType* typeAt(int row) const;
    // A folder row's caution tool tip; empty when it shows none.
    QString cautionToolTipForRow(int row) const;

    // Edits.
    // A text row with the step's new-row text; its row, or -1.
    int addTextRow();
    // Folder or text rows, one per path.
    void addPaths(const QStringList& paths);
    // For a chooser's answer: adds the paths as rows of the filter, context and rule type listed now,
    // and nothing once the list has gone on to another filter or type meanwhile.
    std::function<void(const QStringList&)> pathAdder();
    // Whether a drop of `urls` would add rows here: local files only, folders only in step 1.
    bool canTakeDrop(const QList<QUrl>& urls) const;
    bool takeDrop(const QList<QUrl>& urls);
    void removeRules(const QModelIndexList& rows);
    // A folder row's path, while `rule` is still one of the rows.
    void changeFolder(FilterAttribute* rule, const QString& path);
    void setFileTypeChecked(int row, bool on);
    void setSourceApplicationChecked(int row, bool on);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  Q_SIGNALS:
    // The filter changed through this list (the edit is pending).
    void rulesEdited();

  private:
    struct SourceApplication {
        QString name;
        bool selected = false;
    };

    // The rows of the filter at the current step, between a begin and an end of a reset.
    void listRows();
    std::vector<FilterAttribute*> rulesOfCurrentType() const;
    std::vector<DataType*> dataTypes() const;
    void loadSourceApplications();
    void writeSourceApplications();
    bool isFolderTracked(const QString& path, QString* reason) const;
    ZMDataModel* dataModel() const;
    void refreshCells();
    void edited();

    ZMDataModel* dataModel_;  // the shared one unless given
    Filter* filter_ = nullptr;
    std::shared_ptr<platform::ManagedObjectContext> context_;
    const RuleStep* step_;
    qint32 attributeType_;
    std::vector<FilterAttribute*> rules_;
    std::vector<DataType*> types_;
    std::vector<SourceApplication> sourceApplications_;
    mutable std::optional<QBIndexSettings> trackingSettings_;
    platform::ObserverToken indexSettingsObserver_;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
