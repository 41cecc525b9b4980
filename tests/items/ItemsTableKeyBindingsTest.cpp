/*
 * Checks the key map of the items table by giving `handle` a key, its modifiers and a phase and
 * watching which action comes out. Each case runs twice, with an actions object that answers true
 * and with one that answers false, so the choice of the action and the returned answer are checked
 * apart from each other. A case without an expected action demands that nothing runs and that the
 * key counts as not handled. A plain test at the end pins the size of the table and the actions at
 * its two ends.
 */
#include "CaseNames.h"
#include "items/ItemsTableKeyBindings.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quenbrook;
using B = ItemsTableKeyBindings;

namespace {

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
// Qt sets this flag for keys on the numeric pad, so it comes along with Enter, Delete or slash
// pressed there. The keypad cases demand that it does not spoil a match.
constexpr Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;
// Used together with Ctrl in one slash case, which must match just as it does without this flag.
constexpr Qt::KeyboardModifiers kGroup = Qt::GroupSwitchModifier;

// Answers every action with `answer` and records what ran.
class RecordingActions : public B::Actions {
  public:
    explicit RecordingActions(bool answer) : answer_(answer) {}
    // The action is recorded before the answer is returned, so an action that is refused still
    // counts as one that ran.
    bool performKeyBindingAction(B::Action action) override {
        performed.push_back(action);
        return answer_;
    }
    std::vector<B::Action> performed;

  private:
    bool answer_;
};

struct BindingCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    B::Phase phase;
    std::optional<B::Action> expected;  // none: no row matches
};

class KeyBindingTableTest : public ::testing::TestWithParam<BindingCase> {};

TEST_P(KeyBindingTableTest, TheFirstMatchingRowDecides) {
    const BindingCase& c = GetParam();
    // The row's answer is the result, whatever it is.
    for (const bool answer : {true, false}) {
        RecordingActions actions(answer);
        const bool handled = B::handle(c.key, c.modifiers, c.phase, actions);
        if (!c.expected) {
            EXPECT_FALSE(handled);
            EXPECT_TRUE(actions.performed.empty());
            continue;
        }
        // Exactly one action may run even when the answer is false: a refusal must not send the
        // search on to a later row. A refused Ctrl Return, for example, must not end by opening
        // the items. The assertion also guards `front()`, which needs a non-empty vector.
        ASSERT_EQ(actions.performed.size(), 1u) << "answer " << answer;
        EXPECT_EQ(actions.performed.front(), *c.expected);
        EXPECT_EQ(handled, answer);
    }
}

// Neighbouring cases differ in a modifier or in the phase, which shows how strict each match is.
// Shift may join Ctrl Return but not Ctrl K. Alt Return opens directly in both phases; with Shift
// added, key down gives the same action as plain Return, while the key equivalent matches nothing.
const BindingCase kCases[] = {
    {"Ctrl Return reveals", Qt::Key_Return, kCtrl, B::KeyDown, B::Action::RevealSelectedItems},
    {"Ctrl Return reveals as key equivalent", Qt::Key_Return, kCtrl, B::KeyEquivalent,
     B::Action::RevealSelectedItems},
    {"Ctrl Shift Return reveals too", Qt::Key_Return, kCtrl | kShift, B::KeyEquivalent,
     B::Action::RevealSelectedItems},
    {"Ctrl Alt Return reveals", Qt::Key_Return, kCtrl | kAlt, B::KeyDown, B::Action::RevealSelectedItems},
    {"Ctrl keypad Enter reveals", Qt::Key_Enter, kCtrl | kKeypad, B::KeyDown, B::Action::RevealSelectedItems},
    {"Alt Return opens directly", Qt::Key_Return, kAlt, B::KeyDown, B::Action::OpenSelectedItemsDirectly},
    {"Alt Return opens directly as key equivalent", Qt::Key_Return, kAlt, B::KeyEquivalent,
     B::Action::OpenSelectedItemsDirectly},
    {"Alt Shift Return opens the ordinary way", Qt::Key_Return, kAlt | kShift, B::KeyDown,
     B::Action::OpenSelectedItems},
    {"Alt Shift Return as key equivalent matches nothing", Qt::Key_Return, kAlt | kShift, B::KeyEquivalent,
     std::nullopt},
    {"Ctrl K renames", Qt::Key_K, kCtrl, B::KeyDown, B::Action::RenameSelectedItem},
    {"Ctrl K renames as key equivalent", Qt::Key_K, kCtrl, B::KeyEquivalent, B::Action::RenameSelectedItem},
    {"Ctrl Shift K matches nothing", Qt::Key_K, kCtrl | kShift, B::KeyEquivalent, std::nullopt},
    {"plain K matches nothing", Qt::Key_K, kNone, B::KeyDown, std::nullopt},
    {"Ctrl slash focuses search as key equivalent", Qt::Key_Slash, kCtrl, B::KeyEquivalent,
     B::Action::FocusSearchField},
    {"Ctrl slash on a group switched layout", Qt::Key_Slash, kCtrl | kGroup, B::KeyEquivalent,
     B::Action::FocusSearchField},
    {"Ctrl keypad slash focuses search", Qt::Key_Slash, kCtrl | kKeypad, B::KeyEquivalent,
     B::Action::FocusSearchField},
    {"Ctrl slash in key down matches nothing", Qt::Key_Slash, kCtrl, B::KeyDown, std::nullopt},
    {"Ctrl Backspace trashes", Qt::Key_Backspace, kCtrl, B::KeyDown, B::Action::MoveSelectedItemsToTrash},
    {"Ctrl Delete trashes", Qt::Key_Delete, kCtrl, B::KeyDown, B::Action::MoveSelectedItemsToTrash},
    {"Ctrl Backspace as key equivalent matches nothing", Qt::Key_Backspace, kCtrl, B::KeyEquivalent,
     std::nullopt},
    {"Alt Backspace removes folder contents", Qt::Key_Backspace, kAlt, B::KeyDown,
     B::Action::RemoveFolderContentsOfSelectedItems},
    {"Backspace removes from the list", Qt::Key_Backspace, kNone, B::KeyDown,
     B::Action::RemoveSelectedItemsFromList},
    {"Delete removes from the list", Qt::Key_Delete, kNone, B::KeyDown,
     B::Action::RemoveSelectedItemsFromList},
    {"keypad Delete removes from the list", Qt::Key_Delete, kKeypad, B::KeyDown,
     B::Action::RemoveSelectedItemsFromList},
    {"Shift Delete matches nothing", Qt::Key_Delete, kShift, B::KeyDown, std::nullopt},
    {"Ctrl Alt Delete matches nothing", Qt::Key_Delete, kCtrl | kAlt, B::KeyDown, std::nullopt},
    {"Ctrl N selects the next row", Qt::Key_N, kCtrl, B::KeyDown, B::Action::SelectNextRow},
    {"Ctrl P selects the previous row", Qt::Key_P, kCtrl, B::KeyDown, B::Action::SelectPreviousRow},
    {"Ctrl N as key equivalent matches nothing", Qt::Key_N, kCtrl, B::KeyEquivalent, std::nullopt},
    {"Ctrl Shift N matches nothing", Qt::Key_N, kCtrl | kShift, B::KeyDown, std::nullopt},
    {"Return opens", Qt::Key_Return, kNone, B::KeyDown, B::Action::OpenSelectedItems},
    {"keypad Enter opens", Qt::Key_Enter, kKeypad, B::KeyDown, B::Action::OpenSelectedItems},
    {"Shift Return opens", Qt::Key_Return, kShift, B::KeyDown, B::Action::OpenSelectedItems},
    {"Return as key equivalent matches nothing", Qt::Key_Return, kNone, B::KeyEquivalent, std::nullopt},
    {"Space toggles the preview", Qt::Key_Space, kNone, B::KeyDown, B::Action::ToggleQuickLook},
    {"Shift Space toggles the preview", Qt::Key_Space, kShift, B::KeyDown, B::Action::ToggleQuickLook},
    {"Space as key equivalent matches nothing", Qt::Key_Space, kCtrl, B::KeyEquivalent, std::nullopt},
    {"Escape matches nothing", Qt::Key_Escape, kNone, B::KeyDown, std::nullopt},
};

// GoogleTest needs a distinct name for each parameter, so two cases must still differ after
// `caseName` has converted their names.
INSTANTIATE_TEST_SUITE_P(Rows, KeyBindingTableTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST(KeyBindingTableTest, HasElevenRowsInTheirOrder) {
    // Asserted, not just expected, because index 10 below is out of range in a shorter table.
    // Adding a row means changing this count, and the last index too if the row goes at the end.
    ASSERT_EQ(B::bindings().size(), 11u);
    EXPECT_EQ(B::bindings()[0].action, B::Action::RevealSelectedItems);
    EXPECT_EQ(B::bindings()[10].action, B::Action::ToggleQuickLook);
}

}  // namespace
