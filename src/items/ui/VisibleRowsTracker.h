#pragma once

#include "items/FileIconView.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include <memory>
#include <unordered_map>

class QAbstractItemModel;
class QAbstractItemView;

namespace quenbrook {

class FileItem;
class FileItemIcons;

namespace platform {
class UserDefaults;
}

// Which items have rows in view, for the integrations that follow them: a row appears when it is first
// painted in view and goes away when it is scrolled out, removed or reset. Each row in view keeps its
// icon, so an icon loads once while its row stays in view.
class VisibleRowsTracker : public QObject {
    Q_OBJECT

  public:
    explicit VisibleRowsTracker(QAbstractItemView* view, QObject* parent);
    // Lets go of the view for good: no more viewport events or scroll signals.
    void detachView();

    // Where the row icons load from; null takes the program's shared ones.
    void setIconSources(FileItemIcons* icons, platform::UserDefaults* defaults);

    // The row of `item` at `index` was painted: it appears unless it is in view already. Returns the
    // row's icon. Also starts following `index`'s model.
    FileIconView* rowPainted(FileItem* item, const QModelIndex& index);
    // Items whose rows are in view.
    int count() const { return int(rows_.size()); }

  Q_SIGNALS:
    void rowAppeared(FileItem* item);
    void rowWentAway(FileItem* item);
    // A row's icon arrived late: the row at `index` is to be painted again.
    void rowIconChanged(const QModelIndex& index);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Row {
        QPersistentModelIndex index;
        std::unique_ptr<FileIconView> icon;
    };

    void watchModel(QAbstractItemModel* model);
    void checkRowsStillInView();
    void dropAllRows();
    void dropRowsIn(int first, int last);
    void iconApplied(const platform::ManagedObjectID& objectID);

    QAbstractItemView* view_;
    FileItemIcons* icons_ = nullptr;
    platform::UserDefaults* defaults_ = nullptr;
    std::unordered_map<FileItem*, Row> rows_;
    QPointer<QAbstractItemModel> watchedModel_;
};

}  // namespace quenbrook
