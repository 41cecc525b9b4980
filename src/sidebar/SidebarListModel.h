#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace quenbrook {

class Filter;
class FilterManagerWrapper;

// The rows of the filter sidebar: "All Files", one row per filter in order, then the drop zone after
// the last filter. Follows the filter model; every row's key is stable across reloads ("allFiles",
// the filter's object URI, "dropZone"). Main thread only.
class SidebarListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role { KeyRole = Qt::UserRole + 1 };
    enum class RowKind { allFiles, filter, dropZone };
    static constexpr QLatin1StringView kAllFilesKey{"allFiles"};
    static constexpr QLatin1StringView kDropZoneKey{"dropZone"};

    explicit SidebarListModel(FilterManagerWrapper* filters, QObject* parent = nullptr);
    ~SidebarListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    RowKind kind(int row) const;
    // The filter of a filter row, else null.
    Filter* filter(int row) const;
    // The row of a filter (null: All Files); -1 when it is not listed.
    int rowOf(Filter* filter) const;
    int rowOfKey(const QString& key) const;
    QString key(int row) const;

  private:
    QPointer<FilterManagerWrapper> filters_;
};

}  // namespace quenbrook
