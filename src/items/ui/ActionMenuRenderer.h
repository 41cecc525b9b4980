#pragma once

#include "items/ActionMenu.h"

#include <QKeySequence>
#include <QList>

#include <memory>

class QMenu;
class QWidget;

namespace quenbrook {

class QBItemActionsHandler;

// Turns an item action menu into a widget menu whose entries run on the handler. The menu keeps the
// tree and the handler alive while it exists; a submenu whose entries arrive later (Open With) is
// filled in, also while it is open.
class ActionMenuRenderer {
  public:
    static QMenu* render(std::shared_ptr<ActionMenu> menu, std::shared_ptr<QBItemActionsHandler> handler,
                         QWidget* parent = nullptr);

    // The shortcuts of an entry: Command is Ctrl, Option Alt; Return also takes the keypad Enter,
    // Backspace also the Delete key.
    static QList<QKeySequence> shortcutsFor(const ActionMenuEntry& entry);
};

}  // namespace quenbrook
