#pragma once

#include <QString>

#include <vector>

namespace quenbrook {

// What the rule editor's table lists at a step.
enum class RuleListKind {
    Text,                // editable text rows
    Folders,             // folder (or, for excluded paths, file) rows shown as paths
    SourceApplications,  // the applications links came from, checked when the filter names them
    FileTypes,           // the file kinds, checked when the filter requires them
};

// One of the rule editor's nine steps: the rule type its table lists and the texts it shows. Steps 1 to
// 6 are about files, 7 to 9 about links.
struct RuleStep {
    int number;
    qint32 attributeType;  // -1 for the file types
    RuleListKind listKind;
    QString buttonTitle;
    QString columnTitle;
    QString placeholder;
    QString newRowText;  // text lists
    QString prompt;      // folder lists

    bool isForFiles() const { return number <= 6; }
    bool isForLinks() const { return number >= 7; }
};

// The nine steps in order; step n is at index n - 1.
const std::vector<RuleStep>& ruleSteps();
// The step numbered `number` (1 to 9), or null.
const RuleStep* ruleStep(int number);

}  // namespace quenbrook
