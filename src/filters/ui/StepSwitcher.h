#pragma once

#include "filters/RuleSteps.h"

#include <QWidget>

#include <vector>

class QPushButton;

namespace quenbrook {

// The row of the nine step buttons above the rule table. The current step's button is checked; the
// file steps are enabled while the filter includes files, the link steps while it includes links.
// A click asks for a step (`stepChosen`); the window decides and sets it. Main thread.
class StepSwitcher : public QWidget {
    Q_OBJECT
  public:
    explicit StepSwitcher(QWidget* parent = nullptr);

    const RuleStep& current() const { return ruleSteps()[size_t(current_ - 1)]; }
    // Checks the button of `number` (1 to 9) and makes it current; other numbers are ignored.
    void setCurrent(int number);
    // No filter: every step is disabled.
    void enableForScopes(bool files, bool links);
    QPushButton* button(int number) const;

  Q_SIGNALS:
    void stepChosen(int number);

  private:
    std::vector<QPushButton*> buttons_;
    int current_ = 1;
};

}  // namespace quenbrook
