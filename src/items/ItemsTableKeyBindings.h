#pragma once

#include <Qt>
#include <QtGlobal>

#include <optional>
#include <span>

namespace quenbrook {

// The items table's keyboard commands: one fixed table shared by every table. A key is looked up in
// one of two phases: the key-down phase (the table has the focus) and the key-equivalent phase (a
// Ctrl press anywhere in the main window, seen before the focused widget).
// In the program: ItemsTableCoordinator (items/ui/ItemsTableCoordinator.h) and MissingCoordinator
// (items/ui/ItemsTableView.cpp).
class ItemsTableKeyBindings {
  public:
    enum Phase : unsigned {
        KeyDown = 1u << 0,
        KeyEquivalent = 1u << 1,
        BothPhases = KeyDown | KeyEquivalent,
    };

    enum class Action {
        RevealSelectedItems,
        OpenSelectedItemsDirectly,
        RenameSelectedItem,
        FocusSearchField,
        MoveSelectedItemsToTrash,
        RemoveFolderContentsOfSelectedItems,
        RemoveSelectedItemsFromList,
        SelectNextRow,
        SelectPreviousRow,
        OpenSelectedItems,
        ToggleQuickLook,
    };

    enum class ModifierTest {
        Held,   // the modifier is set, whatever else is
        Alone,  // the reduced modifiers are exactly this one
        None,   // no modifier at all
        Any,    // always passes
    };

    // The program's key names: Return takes the keypad Enter too, Delete the Backspace and the PC
    // Delete key.
    enum class Key { Return, K, Slash, Delete, N, P, Space };

    struct Binding {
        Key key;
        unsigned phases;
        ModifierTest test;
        Qt::KeyboardModifiers modifier;  // for Held and Alone
        Action action;
    };

    // The receiver of a matched binding; each answers whether the key was handled.
    class Actions {
      public:
        virtual ~Actions() = default;
        virtual bool performKeyBindingAction(Action action) = 0;
    };

    static std::span<const Binding> bindings();

    // Shift, Ctrl and Alt only: keypad, group switch and the rest are masked away.
    static Qt::KeyboardModifiers reducedModifiers(Qt::KeyboardModifiers modifiers);
    static std::optional<Key> keyForQtKey(int qtKey);

    // The index of the first row that matches, or none.
    static std::optional<int> match(int qtKey, Qt::KeyboardModifiers modifiers, Phase phase);

    // Looks the key up and runs the first matching row's action: its answer is the result, and no
    // later row is tried. No match: not handled.
    static bool handle(int qtKey, Qt::KeyboardModifiers modifiers, Phase phase, Actions& actions);
};

}  // namespace quenbrook
