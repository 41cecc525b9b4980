/*
 * Builds one checkable button per rule step, reports clicks and marks the current step. Buttons
 * are found by position, so ruleSteps() must list the steps in order, numbered from 1 without
 * gaps.
 */
#include "filters/ui/StepSwitcher.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quenbrook {

StepSwitcher::StepSwitcher(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stepSwitcher"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (const RuleStep& step : ruleSteps()) {
        auto* button =
            new QPushButton(QString::number(step.number) + QStringLiteral(". ") + step.buttonTitle, this);
        button->setObjectName(QStringLiteral("step%1Button").arg(step.number));
        button->setCheckable(true);
        // Keeps Enter in a dialog from pressing a step button.
        button->setAutoDefault(false);
        const int number = step.number;
        // The click has already toggled this button's check, so the listener has to call
        // setCurrent to put the marks right.
        connect(button, &QPushButton::clicked, this, [this, number] { Q_EMIT stepChosen(number); });
        row->addWidget(button);
        buttons_.push_back(button);
    }
}

void StepSwitcher::setCurrent(int number) {
    if (!ruleStep(number))
        return;
    current_ = number;
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setChecked(int(i) + 1 == number);
}

void StepSwitcher::enableForScopes(bool files, bool links) {
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setEnabled(ruleSteps()[i].isForFiles() ? files : links);
}

QPushButton* StepSwitcher::button(int number) const {
    // Step 3 is buttons_[2]; an unknown number gives null.
    return ruleStep(number) ? buttons_[size_t(number - 1)] : nullptr;
}

}  // namespace quenbrook
