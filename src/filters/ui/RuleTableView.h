#pragma once

#include <QRect>
#include <QTableView>

namespace quenbrook {

class QBTablePlaceholderView;
class RuleListModel;

// The rule editor's table: the rows of a `RuleListModel`, folder rows painted as the kit's path cells
// (with their caution and menu arrow) and the cloud folder's row with its button. It takes drops of
// files the list accepts, removes the selected rules on Backspace or Delete while no cell is edited,
// and shows the step's placeholder text while the list is empty. Main thread.
class RuleTableView : public QTableView {
    Q_OBJECT
  public:
    RuleTableView(RuleListModel* rules, QWidget* parent);

    RuleListModel* rules() const { return rules_; }
    // Commits the open cell editor and closes it: an editor commits on focus-out only.
    void endEditing();
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // Selects `row` and opens its cell editor once the current event is done.
    void startEditing(int row);
    void removeSelectedRules();
    // In the viewport: a folder row's menu arrow, and the cloud row's button (empty otherwise).
    QRect pathMenuArrowRect(int row) const;
    QRect cloudButtonRect(int row) const;

  Q_SIGNALS:
    // A press on a folder row's menu arrow; `control` is its path control's place in the viewport.
    void pathMenuRequested(int row, const QRect& control);
    void cloudButtonClicked();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void showOrHidePlaceholder();

    RuleListModel* rules_;
    QBTablePlaceholderView* placeholder_;
};

}  // namespace quenbrook
