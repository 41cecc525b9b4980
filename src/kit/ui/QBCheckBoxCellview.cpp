/*
 * Puts a check box into a table cell through a layout with narrow side margins and no vertical
 * ones.
 */
#include "kit/ui/QBCheckBoxCellview.h"

#include <QCheckBox>
#include <QHBoxLayout>

namespace quenbrook {

QBCheckBoxCellview::QBCheckBoxCellview(QWidget* parent) : QWidget(parent), checkBox_(new QCheckBox(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(checkBox_);
}

}  // namespace quenbrook
