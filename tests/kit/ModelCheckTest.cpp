// The model checker the item models' tests run under: a model that breaks Qt's rules fails the test
// that drives it, and one that keeps them passes.
#include "ModelCheck.h"

#include <QAbstractListModel>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace quenbrook {
namespace {

// Rows that grow by one on `grow`, announced as they are or as one fewer than came in.
class GrowingModel : public QAbstractListModel {
  public:
    explicit GrowingModel(bool countsRight) : countsRight_(countsRight) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override {
        return index.isValid() && role == Qt::DisplayRole ? QVariant(QString::number(index.row()))
                                                          : QVariant();
    }

    void grow() {
        beginInsertRows({}, rows_, rows_);
        rows_ += countsRight_ ? 1 : 2;
        endInsertRows();
    }

  private:
    bool countsRight_;
    int rows_ = 2;
};

void growMiscounted() {
    GrowingModel model(false);
    test::ModelCheck check(&model);
    model.grow();
}

TEST(ModelCheck, AModelThatBreaksQtsRulesFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(growMiscounted(), "model check");
}

TEST(ModelCheck, AModelThatKeepsThemPasses) {
    GrowingModel model(true);
    test::ModelCheck check(&model);
    model.grow();
    EXPECT_EQ(model.rowCount(), 3);
}

}  // namespace
}  // namespace quenbrook
