/*
 * Turns a list of filter entries into the actions of a menu and colours the destructive ones when
 * the menu is drawn. The two halves meet only in the action's "role" property: populateFilterMenu
 * writes it and FilterContextMenu::initStyleOption reads it back for each item, so a plain QMenu
 * filled the same way shows no red.
 */
#include "sidebar/ui/FilterMenu.h"

#include <QStyleOptionMenuItem>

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
        // Copied so that the lambda owns its callback: the entries may be gone by the time the
        // action is triggered.
        auto run = entry.action;
        QObject::connect(action, &QAction::triggered, menu, [run] {
            if (run) {
                run();
            }
        });
    }
}

QColor FilterContextMenu::destructiveColor() const {
    // Lighter on a dark menu, so the entry stays readable.
    return palette().color(QPalette::Window).lightness() < 128 ? QColor(0xff, 0x6b, 0x6b)
                                                               : QColor(0xc0, 0x1c, 0x28);
}

void FilterContextMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (action == nullptr || !action->isEnabled() ||
        action->property("role").toString() != QLatin1String("destructive")) {
        return;
    }
    const QColor color = destructiveColor();
    // Set for three roles, since styles differ in which one they draw menu text with.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        option->palette.setColor(QPalette::Active, role, color);
        option->palette.setColor(QPalette::Inactive, role, color);
    }
}

}  // namespace quenbrook
