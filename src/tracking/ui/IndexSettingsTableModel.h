#pragma once

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

namespace quenbrook {

namespace platform {
class ManagedObjectContext;
}
class IndexSettings;

// The tracking-rule rows of one type in a context, in one column: sorted by value, either as text or
// by the last path component, both case-insensitively. The owner refetches it after its own changes
// and on the context's changes.
class IndexSettingsTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum class Order { Text, LastPathComponent };

    explicit IndexSettingsTableModel(QObject* parent = nullptr);

    void setContext(std::shared_ptr<platform::ManagedObjectContext> context);
    void setType(int type, Order order);
    int type() const { return type_; }
    void setHeaderTitle(const QString& title);
    // Non-editable rows show no text of their own: the view puts a cell widget over each.
    void setEditable(bool editable) { editable_ = editable; }
    // Reads the rows again; the view's rows change only when the list did.
    void refetch();

    const std::vector<IndexSettings*>& rows() const { return rows_; }
    IndexSettings* rowAt(int row) const;
    int rowOf(const IndexSettings* setting) const;
    // Called after an edit of a value through the view.
    void setValueEdited(std::function<void(IndexSettings*)> edited) { edited_ = std::move(edited); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // How two values compare in each order.
    static bool lessThan(const QString& a, const QString& b, Order order);

  private:
    std::shared_ptr<platform::ManagedObjectContext> context_;
    int type_ = 0;
    Order order_ = Order::Text;
    bool editable_ = true;
    QString headerTitle_;
    std::vector<IndexSettings*> rows_;
    std::function<void(IndexSettings*)> edited_;
};

}  // namespace quenbrook
