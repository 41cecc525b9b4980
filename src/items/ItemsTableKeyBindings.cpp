/*
 * Turns a key press into one of the items table's commands by scanning a constant, ordered table.
 * handle() asks match() for a row, which first maps the Qt key to a table key and strips the
 * modifiers, then tests key, phase and modifiers row by row. The first hit wins, so the order of
 * the rows is part of the behavior. The only thing that acts is the Actions object passed in;
 * nothing is remembered between presses.
 */
#include "items/ItemsTableKeyBindings.h"

#include <array>

namespace quenbrook {

namespace {
using B = ItemsTableKeyBindings;

// Specific rows must stand above the catch-all ones for the same key. Ctrl+Return and Alt+Return
// hit the first two rows and plain Return falls through to the Any row; were that row on top, it
// would take all three in the key-down phase. Ctrl+Alt+Return reveals, because Held ignores the
// extra Alt.
constexpr std::array<B::Binding, 11> kBindings{{
    {B::Key::Return, B::BothPhases, B::ModifierTest::Held, Qt::ControlModifier,
     B::Action::RevealSelectedItems},
    {B::Key::Return, B::BothPhases, B::ModifierTest::Alone, Qt::AltModifier,
     B::Action::OpenSelectedItemsDirectly},
    {B::Key::K, B::BothPhases, B::ModifierTest::Alone, Qt::ControlModifier, B::Action::RenameSelectedItem},
    {B::Key::Slash, B::KeyEquivalent, B::ModifierTest::Alone, Qt::ControlModifier,
     B::Action::FocusSearchField},
    {B::Key::Delete, B::KeyDown, B::ModifierTest::Alone, Qt::ControlModifier,
     B::Action::MoveSelectedItemsToTrash},
    {B::Key::Delete, B::KeyDown, B::ModifierTest::Alone, Qt::AltModifier,
     B::Action::RemoveFolderContentsOfSelectedItems},
    {B::Key::Delete, B::KeyDown, B::ModifierTest::None, Qt::NoModifier,
     B::Action::RemoveSelectedItemsFromList},
    {B::Key::N, B::KeyDown, B::ModifierTest::Alone, Qt::ControlModifier, B::Action::SelectNextRow},
    {B::Key::P, B::KeyDown, B::ModifierTest::Alone, Qt::ControlModifier, B::Action::SelectPreviousRow},
    {B::Key::Return, B::KeyDown, B::ModifierTest::Any, Qt::NoModifier, B::Action::OpenSelectedItems},
    {B::Key::Space, B::KeyDown, B::ModifierTest::Any, Qt::NoModifier, B::Action::ToggleQuickLook},
}};

// Expects modifiers already cut down by reducedModifiers(), since Alone and None compare for
// equality: a leftover keypad bit would make them fail. Ctrl+Shift passes Held for Ctrl but not
// Alone.
bool passes(const B::Binding& binding, Qt::KeyboardModifiers reduced) {
    switch (binding.test) {
        case B::ModifierTest::Held:
            return (reduced & binding.modifier) == binding.modifier;
        case B::ModifierTest::Alone:
            return reduced == binding.modifier;
        case B::ModifierTest::None:
            return reduced == Qt::NoModifier;
        case B::ModifierTest::Any:
            return true;
    }
    return false;
}
}  // namespace

std::span<const ItemsTableKeyBindings::Binding> ItemsTableKeyBindings::bindings() {
    return kBindings;
}

Qt::KeyboardModifiers ItemsTableKeyBindings::reducedModifiers(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

std::optional<ItemsTableKeyBindings::Key> ItemsTableKeyBindings::keyForQtKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return Key::Return;
        case Qt::Key_K:
            return Key::K;
        case Qt::Key_Slash:
            return Key::Slash;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return Key::Delete;
        case Qt::Key_N:
            return Key::N;
        case Qt::Key_P:
            return Key::P;
        case Qt::Key_Space:
            return Key::Space;
        default:
            return std::nullopt;
    }
}

// Phases are bit masks: Ctrl+Slash in the key-down phase gives 2 & 1 = 0 and finds no row.
// Shift+Delete finds none either, as Shift survives the reduction.
std::optional<int> ItemsTableKeyBindings::match(int qtKey, Qt::KeyboardModifiers modifiers, Phase phase) {
    const auto key = keyForQtKey(qtKey);
    if (!key) {
        return std::nullopt;
    }
    const Qt::KeyboardModifiers reduced = reducedModifiers(modifiers);
    for (size_t i = 0; i < kBindings.size(); ++i) {
        const Binding& binding = kBindings[i];
        if (binding.key == *key && (binding.phases & phase) != 0 && passes(binding, reduced)) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// False means either that no row matched or that the action itself declined; the caller cannot
// tell which.
bool ItemsTableKeyBindings::handle(int qtKey, Qt::KeyboardModifiers modifiers, Phase phase,
                                   Actions& actions) {
    const auto row = match(qtKey, modifiers, phase);
    if (!row) {
        return false;
    }
    return actions.performKeyBindingAction(kBindings[static_cast<size_t>(*row)].action);
}

}  // namespace quenbrook
