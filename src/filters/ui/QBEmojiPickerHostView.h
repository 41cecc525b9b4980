#pragma once

#include "filters/QBEmoji.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace quenbrook {

class QBFilterIconPickerSelection;
class QBEmojiPickerModel;
class EmojiGridModel;
class IconPickerSearchBar;
class IconPickerEmptyState;

// The emoji picker: a search bar over the category sections (with a category bar) or the search
// results. A click picks (`onSelect`, with the stored skin tone applied), a double click picks and
// confirms; a cell of an emoji that takes tones offers the six tones in a context menu. Every pick
// leaves one emoji use pending on the selection, which the editor commits when it applies the emoji.
// The view makes its own model, which starts reading the definition files at once.
class QBEmojiPickerHostView : public QWidget {
    Q_OBJECT

  public:
    // Shows a menu at a global position and returns the chosen action (null when dismissed).
    using MenuPresenter = std::function<QAction*(QMenu& menu, const QPoint& globalPosition)>;

    QBEmojiPickerHostView(std::shared_ptr<QBFilterIconPickerSelection> selection,
                          std::function<void(const QString&)> onSelect, std::function<void()> onConfirm,
                          QWidget* parent = nullptr);
    ~QBEmojiPickerHostView() override;

    // Picks the emoji with its stored tone and leaves one use of it pending.
    void selectEmoji(const QBEmoji& emoji);

    QBEmojiPickerModel* model() const { return model_; }
    bool isSearchFieldFocused() const;

    // Test seam: replaces how every emoji picker pops up its tone menu (a test answers at once instead
    // of running a menu). The program keeps the default, `QMenu::exec`; empty restores it.
    static void setMenuPresenter(MenuPresenter presenter);

    // The parts of the view (tests drive them).
    QLineEdit* searchField() const;
    QToolButton* clearButton() const;
    // "loading", "browser", "results" or "empty".
    QString contentState() const;
    QString emptyStateTitle() const;
    QString emptyStateDescription() const;
    // One grid per visible category, in order, and the grid of the search results.
    QList<QTableView*> sectionViews() const { return sectionViews_; }
    QTableView* resultsView() const { return resultsView_; }
    QList<QToolButton*> categoryButtons() const { return categoryButtons_; }
    QScrollArea* sectionScrollArea() const { return sectionScroll_; }
    // The section header of a visible category's index.
    QLabel* sectionHeader(int index) const;
    // The running scroll to a category, if any (tests wait for its `finished`).
    QVariantAnimation* scrollAnimation() const { return scrollAnimation_; }
    // Where an emoji's cell is in a grid (its viewport's coordinates); empty when the grid lacks it.
    static QRect cellRect(QTableView* grid, const QString& emojiID);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuildBrowser();
    void updateContent();
    void updateCategoryButtons();
    void updateResults();
    void scrollToCategory(int index);
    void repaintGrids();
    QTableView* makeGrid(EmojiGridModel* gridModel, QWidget* parent);
    void showToneMenu(QTableView* grid, const QPoint& position);

    std::shared_ptr<QBFilterIconPickerSelection> selection_;
    std::function<void(const QString&)> onSelect_;
    std::function<void()> onConfirm_;
    QBEmojiPickerModel* model_ = nullptr;
    IconPickerSearchBar* searchBar_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* browser_ = nullptr;
    QScrollArea* sectionScroll_ = nullptr;
    QWidget* sectionsHolder_ = nullptr;
    QWidget* categoryBar_ = nullptr;
    QList<QLabel*> sectionHeaders_;
    QList<QTableView*> sectionViews_;
    QList<QToolButton*> categoryButtons_;
    QWidget* resultsHolder_ = nullptr;
    QTableView* resultsView_ = nullptr;
    EmojiGridModel* resultsModel_ = nullptr;
    IconPickerEmptyState* emptyState_ = nullptr;
    QPointer<QVariantAnimation> scrollAnimation_;
    // A double click's release would report one more click after the confirm.
    bool swallowNextRelease_ = false;
};

}  // namespace quenbrook
