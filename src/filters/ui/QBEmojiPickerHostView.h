#pragma once

#include "filters/QBEmoji.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QMenu;
class QTableView;
class QToolButton;
class QStackedWidget;
class QLabel;
class QScrollArea;
class QProgressBar;
class QVariantAnimation;

namespace quenbrook {

class QBFilterIconPickerSelection;
class QBEmojiPickerModel;
class QBEmojiGridModel;

// The emoji picker: a search bar over the category sections (with a category bar) or the search
// results. A click picks (`onSelect`, with the stored skin tone applied), a double click picks and
// confirms; a cell of an emoji that takes tones offers the six tones in a context menu. Every pick
// leaves one emoji use pending on the selection, which the editor commits when it applies the emoji.
class QBEmojiPickerHostView : public QWidget {
    Q_OBJECT

  public:
    // Shows a menu at a global position and returns the chosen action (null when dismissed).
    using MenuPresenter = std::function<QAction*(QMenu& menu, const QPoint& globalPosition)>;

    QBEmojiPickerHostView(QBFilterIconPickerSelection* selection, std::function<void(const QString&)> onSelect,
                          std::function<void()> onConfirm, QWidget* parent = nullptr);
    ~QBEmojiPickerHostView() override;

    // Picks the emoji with its stored tone and leaves one use of it pending.
    void selectEmoji(const QBEmoji& emoji);

    QBEmojiPickerModel* model() const { return model_; }
    bool isSearchFieldFocused() const;

    // The menu presenter of every emoji picker; empty restores `QMenu::exec`.
    static void setMenuPresenter(MenuPresenter presenter);

    // For tests: the parts of the view.
    QLineEdit* searchField() const { return searchField_; }
    QToolButton* clearButton() const { return clearButton_; }
    // "loading", "browser", "results" or "empty".
    QString contentState() const;
    QString emptyStateTitle() const;
    QString emptyStateDescription() const;
    // One grid per visible category, in order.
    QList<QTableView*> sectionViews() const { return sectionViews_; }
    QTableView* resultsView() const { return resultsView_; }
    QList<QToolButton*> categoryButtons() const { return categoryButtons_; }
    QScrollArea* sectionScrollArea() const { return sectionScroll_; }
    // The running scroll to a category, if any (tests wait for its `finished`).
    QVariantAnimation* scrollAnimation() const { return scrollAnimation_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuildBrowser();
    void updateContent();
    void updateCategoryButtons();
    void scrollToCategory(int index);
    QTableView* makeGrid(QBEmojiGridModel* gridModel);
    void showToneMenu(QTableView* grid, const QPoint& position);

    QPointer<QBFilterIconPickerSelection> selection_;
    std::function<void(const QString&)> onSelect_;
    std::function<void()> onConfirm_;
    QBEmojiPickerModel* model_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* browser_ = nullptr;
    QScrollArea* sectionScroll_ = nullptr;
    QWidget* sectionsHolder_ = nullptr;
    QWidget* categoryBar_ = nullptr;
    QList<QTableView*> sectionViews_;
    QList<QBEmojiGridModel*> sectionModels_;
    QList<QToolButton*> categoryButtons_;
    QScrollArea* resultsScroll_ = nullptr;
    QTableView* resultsView_ = nullptr;
    QBEmojiGridModel* resultsModel_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyDescription_ = nullptr;
    QPointer<QVariantAnimation> scrollAnimation_;
};

}  // namespace quenbrook
