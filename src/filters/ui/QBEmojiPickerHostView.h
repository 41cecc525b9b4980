#pragma once

#include "filters/QBEmoji.h"
#include "filters/ui/IconPickerPage.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTableView;
class QToolButton;

namespace quenbrook {

class QBFilterIconPickerSelection;
class QBEmojiPickerModel;
class EmojiGridModel;

// The emoji picker: a search bar over the category sections (with a category bar) or the search
// results. A click picks (`onSelect`, with the stored skin tone applied), a double click picks and
// confirms; a cell of an emoji that takes tones offers the six tones in a context menu. Every pick
// leaves one emoji use pending on the selection, which the editor commits when it applies the emoji.
// The view makes its own model, which starts reading the definition files at once.
class QBEmojiPickerHostView : public IconPickerPage {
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

    // Test seam: replaces how every emoji picker pops up its tone menu (a test answers at once instead
    // of running a menu). The program keeps the default, `QMenu::exec`; empty restores it.
    static void setMenuPresenter(MenuPresenter presenter);

    // The parts of the view (tests drive them).
    // "loading", "browser", "results" or "empty".
    QString contentState() const;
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
    QPointer<QVariantAnimation> scrollAnimation_;
};

}  // namespace quenbrook
