/*
 * Builds the frame around a picker's grid and handles two matters of timing. Pages sit in a stack
 * between a fixed first and last page, so showLoading can rely on index 0 however many pages are
 * added. On each show a short-lived watch and a timer decide together whether the search field
 * takes the keyboard. The release flag is set by a picker on a double click and used up by its
 * grid's event filter.
 */
#include "filters/ui/IconPickerPage.h"

#include "filters/ui/IconPickerEmptyState.h"
#include "filters/ui/IconPickerSearchBar.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quenbrook {

namespace {

constexpr int kFocusDelayMilliseconds = 200;

// Whether a mouse button or a key was pressed in one window since this watch began.
class PersonActionWatch : public QObject {
  public:
    PersonActionWatch(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
        qApp->installEventFilter(this);
    }
    bool personActed() const { return personActed_; }

  protected:
    // Installed on the application, so it sees events for other windows and for objects that are
    // not widgets; the cast and the window comparison leave those out. Once set, the answer stays
    // true.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
            auto* widget = qobject_cast<QWidget*>(watched);
            personActed_ = personActed_ || (widget && window_ && widget->window() == window_);
        }
        return false;
    }

  private:
    QPointer<QWidget> window_;
    bool personActed_ = false;
};

}  // namespace

IconPickerPage::IconPickerPage(const QString& searchPlaceholder, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    searchBar_ = new IconPickerSearchBar(searchPlaceholder, this);
    layout->addWidget(searchBar_);

    content_ = new QStackedWidget(this);
    layout->addWidget(content_, 1);

    auto* progressHolder = new QWidget(content_);
    auto* progressLayout = new QVBoxLayout(progressHolder);
    auto* progress = new QProgressBar(progressHolder);
    // An equal minimum and maximum make the bar a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    progressLayout->addStretch(1);
    progressLayout->addWidget(progress, 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    content_->addWidget(progressHolder);

    emptyState_ = new IconPickerEmptyState(content_);
    content_->addWidget(emptyState_);
}

QLineEdit* IconPickerPage::searchField() const {
    return searchBar_->field();
}

QToolButton* IconPickerPage::clearButton() const {
    return searchBar_->clearButton();
}

bool IconPickerPage::isSearchFieldFocused() const {
    return searchBar_->field()->hasFocus();
}

QString IconPickerPage::emptyStateTitle() const {
    return emptyState_->title();
}

QString IconPickerPage::emptyStateDescription() const {
    return emptyState_->description();
}

void IconPickerPage::addPage(QWidget* page) {
    // Inserting at the empty state's index pushes that page to the end. The first added page gets
    // index 1 and moves the empty state to 2; the next gets 2 and moves it to 3.
    content_->insertWidget(content_->indexOf(emptyState_), page);
}

void IconPickerPage::showLoading() {
    content_->setCurrentIndex(0);
}

bool IconPickerPage::isShowingLoading() const {
    return content_->currentIndex() == 0;
}

bool IconPickerPage::takesSwallowedRelease(const QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // A new press starts another click, so a flag left by a release that never arrived is
        // dropped. The second press of a double click comes as MouseButtonDblClick and does not
        // clear it.
        swallowNextRelease_ = false;
    } else if (event->type() == QEvent::MouseButtonRelease && swallowNextRelease_) {
        swallowNextRelease_ = false;
        return true;
    }
    return false;
}

void IconPickerPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A click or key of the person's in this window before the delay ends says where the keyboard is
    // wanted (the name field of the sheet around the picker, say): the search field then leaves it there.
    auto* watch = new PersonActionWatch(window(), this);
    QPointer<QLineEdit> field = searchBar_->field();
    // The watch is the timer's context and a child of the page: if the page is destroyed within
    // the 200 ms, the call is cancelled.
    QTimer::singleShot(kFocusDelayMilliseconds, watch, [watch, field] {
        if (field && !watch->personActed()) {
            field->setFocus(Qt::OtherFocusReason);
        }
        // Each show makes its own watch, so each must go, or filters would pile up on the
        // application.
        watch->deleteLater();
    });
}

}  // namespace quenbrook
