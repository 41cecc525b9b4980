#include "sidebar/ui/FilterMenu.h"

#include <QMenu>

namespace quenbrook {

void populateFilterMenu(QMenu* menu, const std::vector<FilterMenuItems::Entry>& entries) {
    for (const auto& entry : entries) {
        if (entry.role == FilterMenuItems::Role::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (entry.role == FilterMenuItems::Role::destructive) {
            action->setProperty("role", QStringLiteral("destructive"));
        }
        auto run = entry.action;
        QObject::connect(action, &QAction::triggered, menu, [run] {
            if (run) {
                run();
            }
        });
    }
}

}  // namespace quenbrook
