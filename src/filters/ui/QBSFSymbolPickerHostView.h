#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QListView;
class QProgressBar;
class QToolButton;
class QStackedWidget;
class QLabel;

namespace quenbrook {

class QBFilterIconPickerSelection;
class QBSFSymbolPickerModel;
class QBSFSymbolListModel;

// The symbol picker: a search bar over a grid of theme symbols. A click picks (`onSelect`), a double
// click picks and confirms (`onConfirm`); Return in the search field picks the first symbol shown.
class QBSFSymbolPickerHostView : public QWidget {
    Q_OBJECT

  public:
    QBSFSymbolPickerHostView(QBFilterIconPickerSelection* selection,
                             std::function<void(const QString&)> onSelect, std::function<void()> onConfirm,
                             QWidget* parent = nullptr);
    ~QBSFSymbolPickerHostView() override;

    QBSFSymbolPickerModel* model() const { return model_; }
    bool isSearchFieldFocused() const;

    // For tests and the editor: the parts of the view.
    QLineEdit* searchField() const { return searchField_; }
    QToolButton* clearButton() const { return clearButton_; }
    QListView* gridView() const { return gridView_; }
    // "loading", "grid" or "empty".
    QString contentState() const;
    QString emptyStateTitle() const;
    QString emptyStateDescription() const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void pick(const QString& name, bool confirm);
    void updateContent();

    QPointer<QBFilterIconPickerSelection> selection_;
    std::function<void(const QString&)> onSelect_;
    std::function<void()> onConfirm_;
    QBSFSymbolPickerModel* model_ = nullptr;
    QBSFSymbolListModel* listModel_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QListView* gridView_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyDescription_ = nullptr;
};

}  // namespace quenbrook
