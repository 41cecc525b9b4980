/*
 * Builds a `QMenu` tree that mirrors an `ActionMenu` tree and keeps the two in step. `fill` fills
 * a widget menu and registers a listener on the tree, which clears and refills that same widget
 * menu when the entries change. `fillEntries` does the filling and calls `fill` for a submenu, so
 * each level listens for its own changes. A triggered action hands its entry to the handler.
 */
#include "items/ui/ActionMenuRenderer.h"

#include "items/QBItemActionsHandler.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace quenbrook {

namespace {

void fill(QMenu* qmenu, const std::shared_ptr<ActionMenu>& menu,
          const std::shared_ptr<QBItemActionsHandler>& handler);

void fillEntries(QMenu* qmenu, const std::shared_ptr<ActionMenu>& menu,
                 const std::shared_ptr<QBItemActionsHandler>& handler) {
    for (const ActionMenuEntry& entry : menu->entries) {
        if (entry.isSeparator) {
            qmenu->addSeparator();
            continue;
        }
        if (entry.submenu) {
            auto* sub = new QMenu(entry.title, qmenu);
            sub->setIcon(entry.icon);
            sub->setEnabled(entry.enabled);
            fill(sub, entry.submenu, handler);
            qmenu->addMenu(sub);
            continue;
        }
        auto* action = qmenu->addAction(entry.icon, entry.title);
        action->setEnabled(entry.enabled && entry.action != ItemAction::None);
        action->setIconVisibleInMenu(!entry.icon.isNull());
        const auto shortcuts = ActionMenuRenderer::shortcutsFor(entry);
        if (!shortcuts.isEmpty()) {
            action->setShortcuts(shortcuts);
            // Only while the menu is open.
            action->setShortcutContext(Qt::WidgetShortcut);
            action->setShortcutVisibleInContextMenu(true);
        }
        // The entry is captured as a copy, so the action does not depend on the tree's list of
        // entries, which may change while the menu exists.
        QObject::connect(action, &QAction::triggered, qmenu, [handler, entry] { handler->perform(entry); });
    }
}

void fill(QMenu* qmenu, const std::shared_ptr<ActionMenu>& menu,
          const std::shared_ptr<QBItemActionsHandler>& handler) {
    fillEntries(qmenu, menu, handler);
    QPointer<QMenu> guard(qmenu);
    // Weak, because the listener is stored in the tree itself: a strong pointer would make the
    // tree keep itself alive.
    std::weak_ptr<ActionMenu> weakMenu = menu;
    menu->setChangeListener([guard, weakMenu, handler] {
        auto current = weakMenu.lock();
        if (!guard || !current) {
            return;
        }
        guard->clear();
        // Not `fill`, which would register the listener again and add another holder on every
        // change.
        fillEntries(guard, current, handler);
    });
    // The widget menu owns the tree from now on.
    auto* holder = new QObject(qmenu);
    QObject::connect(holder, &QObject::destroyed, [menu] { menu->setChangeListener({}); });
}

}  // namespace

QMenu* ActionMenuRenderer::render(std::shared_ptr<ActionMenu> menu,
                                  std::shared_ptr<QBItemActionsHandler> handler, QWidget* parent) {
    auto* qmenu = new QMenu(parent);
    if (menu) {
        fill(qmenu, menu, handler);
    }
    return qmenu;
}

QList<QKeySequence> ActionMenuRenderer::shortcutsFor(const ActionMenuEntry& entry) {
    if (entry.keyEquivalent.isEmpty()) {
        return {};
    }
    Qt::KeyboardModifiers modifiers;
    if (entry.modifiers & CommandModifier) {
        modifiers |= Qt::ControlModifier;
    }
    if (entry.modifiers & OptionModifier) {
        modifiers |= Qt::AltModifier;
    }
    QList<QKeyCombination> keys;
    const QChar key = entry.keyEquivalent.front();
    if (key == QLatin1Char('\n')) {
        keys = {QKeyCombination(modifiers, Qt::Key_Return),
                QKeyCombination(modifiers | Qt::KeypadModifier, Qt::Key_Enter)};
    } else if (key == QLatin1Char('\b')) {
        keys = {QKeyCombination(modifiers, Qt::Key_Backspace), QKeyCombination(modifiers, Qt::Key_Delete)};
    } else {
        // Only the first character counts. Key `k` with `CommandModifier` becomes `K` with Ctrl,
        // so the menu shows Ctrl+K.
        keys = {QKeyCombination(modifiers, QKeySequence(QString(key.toUpper()))[0].key())};
    }
    QList<QKeySequence> out;
    for (const QKeyCombination& combination : keys) {
        out << QKeySequence(combination);
    }
    return out;
}

}  // namespace quenbrook
