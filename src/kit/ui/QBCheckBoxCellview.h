#pragma once

#include <QWidget>

class QCheckBox;

namespace quenbrook {

// A table cell holding one check box.
class QBCheckBoxCellview : public QWidget {
    Q_OBJECT

  public:
    explicit QBCheckBoxCellview(QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return checkBox_; }

  private:
    QCheckBox* checkBox_;
};

}  // namespace quenbrook
