#pragma once

#include <QWidget>

class QLabel;

namespace quenbrook {

// The table cell of the cloud drive's row among the watched folders: its name and a caution image.
class QBiCloudTableCellView : public QWidget {
    Q_OBJECT

  public:
    explicit QBiCloudTableCellView(QWidget* parent = nullptr);

    QLabel* textField() const { return textField_; }
    QLabel* cautionImageView() const { return cautionImageView_; }

  private:
    QLabel* textField_;
    QLabel* cautionImageView_;
};

// The 18-point caution image the cells show.
QPixmap cautionImage(const QWidget* widget);

}  // namespace quenbrook
