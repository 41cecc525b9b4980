/*
 * Centres a wrapped label in a layout that fills the view, using the palette's placeholder colour
 * so that it follows the theme.
 */
#include "kit/ui/QBTablePlaceholderView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quenbrook {

QBTablePlaceholderView::QBTablePlaceholderView(QWidget* parent)
    : QWidget(parent), textField_(new QLabel(this)) {
    textField_->setAlignment(Qt::AlignCenter);
    textField_->setWordWrap(true);
    textField_->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textField_);
}

}  // namespace quenbrook
