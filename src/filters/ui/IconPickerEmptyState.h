#pragma once

#include <QWidget>

class QLabel;

namespace quenbrook {

// A picker's empty state: a magnifier, a title and a description, centred in the space.
class IconPickerEmptyState : public QWidget {
    Q_OBJECT

  public:
    explicit IconPickerEmptyState(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& description);
    QString title() const;
    QString description() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void updateSymbol();

    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
};

}  // namespace quenbrook
