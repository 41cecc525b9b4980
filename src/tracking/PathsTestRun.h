#pragma once

#include <QString>

#include <vector>

namespace quenbrook {

// The path test of a whole batch whose paths come a slice at a time: the files of a slice are read
// over the cores while the caller works out the next one, and the verdicts are taken at the end.
// In the program: ReadAheadPathsTestRun (tracking/PathTester.cpp) and CollectedPathsTest
// (tracking/QBItemsManager.cpp).
class PathsTestRun {
  public:
    virtual ~PathsTestRun() = default;
    // Appends paths, each forced or not (the two lists are of one length).
    virtual void add(const std::vector<QString>& paths, const std::vector<bool>& forcePass) = 0;
    // The verdict of each path added, in their order; taken once, after the last add().
    virtual std::vector<bool> verdicts() = 0;
};

}  // namespace quenbrook
