#include "filters/ui/IconPickerPage.h"

#include "filters/ui/IconPickerEmptyState.h"
#include "filters/ui/IconPickerSearchBar.h"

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
        swallowNextRelease_ = false;
    } else if (event->type() == QEvent::MouseButtonRelease && swallowNextRelease_) {
        swallowNextRelease_ = false;
        return true;
    }
    return false;
}

void IconPickerPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QPointer<QLineEdit> field = searchBar_->field();
    QTimer::singleShot(kFocusDelayMilliseconds, [field] {
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
        }
    });
}

}  // namespace quenbrook
