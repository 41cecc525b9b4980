#pragma once

#include <QObject>

class QMenu;
class QRect;

namespace quenbrook {

class QBPathControl;
class RuleTableView;

// The choices a folder row of the rule table offers: the path menu its arrow opens (the folders that
// hold its path, and "Choose…"; picking one changes the row), and the cloud folder row's button, which
// asks for the cloud folder in a chooser and adds it. One path control, never shown, opens the menu of
// whichever row asks. Main thread.
class RulePathMenu : public QObject {
    Q_OBJECT
  public:
    explicit RulePathMenu(RuleTableView* table);

    // Opens the path menu of a folder row whose path control lies at `control` in the table's viewport.
    void popUp(int row, const QRect& control);
    // The path menu while it is open.
    QMenu* menu() const;
    void chooseCloudFolder();

  private:
    RuleTableView* table_;
    QBPathControl* control_;
};

}  // namespace quenbrook
