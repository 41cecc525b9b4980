/*
 * Builds a row of checkable tool buttons and leaves the one-of-many rule to an exclusive button
 * group. A button's place in segments_ is also its id in the group, so lookups, the checked id and
 * the emitted signal share the same numbers. Replacing the segments rebuilds both lists together,
 * which keeps that match.
 */
#include "kit/ui/ZMSegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace quenbrook {

ZMSegmentedControl::ZMSegmentedControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_->setExclusive(true);
    // idClicked comes from clicks only, so setSelectedSegment changes the selection without
    // emitting selectedSegmentChanged.
    connect(group_, &QButtonGroup::idClicked, this, &ZMSegmentedControl::selectedSegmentChanged);
}

void ZMSegmentedControl::setSegments(const QStringList& labels, const QStringList& toolTips) {
    for (QToolButton* button : segments_) {
        group_->removeButton(button);
        delete button;
    }
    segments_.clear();
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setText(labels.at(i));
        button->setToolTip(toolTips.value(i));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The explicit id keeps group and list in step; without it the group would hand out
        // negative ids of its own.
        group_->addButton(button, i);
        layout()->addWidget(button);
        segments_.append(button);
    }
    updateAXDescriptionsFromTooltips();
}

int ZMSegmentedControl::segmentCount() const {
    return static_cast<int>(segments_.size());
}

QToolButton* ZMSegmentedControl::segment(int index) const {
    // An index outside the list gives null, which the callers here test for.
    return segments_.value(index);
}

int ZMSegmentedControl::selectedSegment() const {
    // The group answers -1 while no segment is checked, as after setSegments.
    return group_->checkedId();
}

void ZMSegmentedControl::setSelectedSegment(int index) {
    if (QToolButton* button = segment(index))
        button->setChecked(true);
}

QString ZMSegmentedControl::toolTipForSegment(int index) const {
    const QToolButton* button = segment(index);
    return button != nullptr ? button->toolTip() : QString();
}

void ZMSegmentedControl::setToolTipForSegment(const QString& toolTip, int index) {
    if (QToolButton* button = segment(index))
        button->setToolTip(toolTip);
}

void ZMSegmentedControl::updateAXDescriptionsFromTooltips() {
    for (QToolButton* button : segments_) {
        // A segment without a tool tip keeps the accessible name it already has.
        if (!button->toolTip().isEmpty())
            button->setAccessibleName(button->toolTip());
    }
}

void ZMSegmentedControl::setSegmentAXDescriptions(const QStringList& descriptions) {
    for (int i = 0; i < segments_.size(); ++i) {
        if (i >= descriptions.size())
            break;
        segments_.at(i)->setAccessibleName(descriptions.at(i));
    }
}

}  // namespace quenbrook
