#pragma once

#include "filters/ui/IconPickerPage.h"

#include <QString>

#include <functional>
#include <memory>

class QListView;

namespace quenbrook {

class QBFilterIconPickerSelection;
class QBSFSymbolPickerModel;
class SymbolListModel;

// The symbol picker: a search bar over a grid of theme symbols. A click picks (`onSelect`), a double
// click picks and confirms (`onConfirm`); Return in the search field picks the first symbol shown.
// The view makes its own model, which starts loading the symbol names at once.
class QBSFSymbolPickerHostView : public IconPickerPage {
    Q_OBJECT

  public:
    QBSFSymbolPickerHostView(std::shared_ptr<QBFilterIconPickerSelection> selection,
                             std::function<void(const QString&)> onSelect, std::function<void()> onConfirm,
                             QWidget* parent = nullptr);
    ~QBSFSymbolPickerHostView() override;

    QBSFSymbolPickerModel* model() const { return model_; }

    // The parts of the view (tests drive them).
    QListView* gridView() const { return gridView_; }
    // The cell rectangle of a name in the grid's viewport; empty when not shown.
    QRect cellRect(const QString& symbolName) const;
    // "loading", "grid" or "empty".
    QString contentState() const;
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
    QListView* gridView_ = nullptr;
};

}  // namespace quenbrook
