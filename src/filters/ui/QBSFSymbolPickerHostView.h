#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QListView;
class QProgressBar;
class QToolButton;
class QStackedWidget;

namespace quenbrook {

class QBFilterIconPickerSelection;
class QBSFSymbolPickerModel;
class SymbolListModel;
class IconPickerSearchBar;
class IconPickerEmptyState;

// The symbol picker: a search bar over a grid of theme symbols. A click picks (`onSelect`), a double
// click picks and confirms (`onConfirm`); Return in the search field picks the first symbol shown.
// The view makes its own model, which starts loading the symbol names at once.
class QBSFSymbolPickerHostView : public QWidget {
    Q_OBJECT

  public:
    QBSFSymbolPickerHostView(std::shared_ptr<QBFilterIconPickerSelection> selection,
                             std::function<void(const QString&)> onSelect, std::function<void()> onConfirm,
                             QWidget* parent = nullptr);
    ~QBSFSymbolPickerHostView() override;

    QBSFSymbolPickerModel* model() const { return model_; }
    bool isSearchFieldFocused() const;

    // The parts of the view (tests drive them).
    QLineEdit* searchField() const;
    QToolButton* clearButton() const;
    QListView* gridView() const { return gridView_; }
    // The cell rectangle of a name in the grid's viewport; empty when not shown.
    QRect cellRect(const QString& symbolName) const;
    // "loading", "grid" or "empty".
    QString contentState() const;
    QString emptyStateTitle() const;
    QString emptyStateDescription() const;
    // The grid's cell width for a viewport `width` wide: as many columns of 44 to 56 px, 8 px apart, as fit.
    static int columnWidthForViewportWidth(int width);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void pick(const QString& name, bool confirm);
    void updateContent();

    std::shared_ptr<QBFilterIconPickerSelection> selection_;
    std::function<void(const QString&)> onSelect_;
    std::function<void()> onConfirm_;
    QBSFSymbolPickerModel* model_ = nullptr;
    SymbolListModel* listModel_ = nullptr;
    IconPickerSearchBar* searchBar_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QListView* gridView_ = nullptr;
    IconPickerEmptyState* emptyState_ = nullptr;
    // A double click's release would report one more click after the confirm.
    bool swallowNextRelease_ = false;
};

}  // namespace quenbrook
