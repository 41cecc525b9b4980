#pragma once

#include <QString>
#include <QWidget>

class QEvent;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace quenbrook {

class IconPickerEmptyState;
class IconPickerSearchBar;

// What the emoji and symbol pickers share: a search bar over a stack of pages whose first page is a
// busy indicator (shown while the picker's data loads) and whose last is the empty state. The search
// field takes the keyboard a moment after the picker is shown, once the popover around it has settled.
// A double click on a cell picks and confirms; the release that follows it is swallowed, so that it
// does not count as one more click.
class IconPickerPage : public QWidget {
    Q_OBJECT

  public:
    IconPickerPage(const QString& searchPlaceholder, QWidget* parent);

    QLineEdit* searchField() const;
    QToolButton* clearButton() const;
    bool isSearchFieldFocused() const;
    QString emptyStateTitle() const;
    QString emptyStateDescription() const;

  protected:
    // A page of the picker's own, shown between the busy indicator and the empty state.
    void addPage(QWidget* page);
    void showLoading();
    bool isShowingLoading() const;

    // The next mouse release in a grid is the end of a double click's pick.
    void swallowNextRelease() { swallowNextRelease_ = true; }
    // For a grid's event filter: whether the event is that release (and is to be dropped).
    bool takesSwallowedRelease(const QEvent* event);

    void showEvent(QShowEvent* event) override;

    IconPickerSearchBar* searchBar() const { return searchBar_; }
    QStackedWidget* content() const { return content_; }
    IconPickerEmptyState* emptyState() const { return emptyState_; }

  private:
    IconPickerSearchBar* searchBar_ = nullptr;
    QStackedWidget* content_ = nullptr;
    IconPickerEmptyState* emptyState_ = nullptr;
    bool swallowNextRelease_ = false;
};

}  // namespace quenbrook
