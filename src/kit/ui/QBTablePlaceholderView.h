#pragma once

#include <QWidget>

class QLabel;

namespace quenbrook {

// The text shown over an empty table (centred, wrapped).
class QBTablePlaceholderView : public QWidget {
    Q_OBJECT

  public:
    explicit QBTablePlaceholderView(QWidget* parent = nullptr);

    QLabel* textField() const { return textField_; }

  private:
    QLabel* textField_;
};

}  // namespace quenbrook
