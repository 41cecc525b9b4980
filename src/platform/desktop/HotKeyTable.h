#pragma once

#include <QKeyCombination>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace quenbrook::platform {

// A global key combination as X11 grabs it: a keysym (the key labelled with it, wherever the layout
// puts it) and modifiers by meaning.
struct HotKeyCombination {
    enum Modifier : std::uint32_t {
        Ctrl = 1u << 0,
        Alt = 1u << 1,
        Super = 1u << 2,
        Shift = 1u << 3,
    };
    std::uint32_t keysym = 0;
    std::uint32_t modifiers = 0;

    friend bool operator==(const HotKeyCombination&, const HotKeyCombination&) = default;
};

// The stored "Hot Key" keeps the shape of the original settings (a virtual key code of a US keyboard
// and device-independent modifier bits); this one fixed table translates it both ways. Command is
// Ctrl, Option is Alt, Control is Super and Shift is Shift, so the first-run Control-Z is Super+Z.
class HotKeyTable {
  public:
    static constexpr const char* kKeyCodeEntry = "keyCode";
    static constexpr const char* kModifierFlagsEntry = "modifierFlags";
    static constexpr const char* kCharactersEntry = "characters";
    static constexpr const char* kCharactersIgnoringModifiersEntry = "charactersIgnoringModifiers";

    static constexpr std::uint32_t kShiftFlag = 0x20000;
    static constexpr std::uint32_t kControlFlag = 0x40000;
    static constexpr std::uint32_t kOptionFlag = 0x80000;
    static constexpr std::uint32_t kCommandFlag = 0x100000;

    // The combination of a stored value; none for an absent value, one that is not a dictionary, or a
    // key code outside the table. `problem` (optional) then says why, for the log.
    static std::optional<HotKeyCombination> combinationFromStored(const QVariant& stored,
                                                                  QString* problem = nullptr);
    // The stored form of a combination (all four entries); an empty map for a keysym outside the table.
    static QVariantMap storedFromCombination(const HotKeyCombination& combination);

    // What the user reads: modifiers with this program's names, then Qt's name of the key
    // ("Super+Z", "Ctrl+Alt+K", "F5"); empty for a keysym outside the table.
    static QString displayText(const HotKeyCombination& combination);

    // The combination of a key press as Qt reports it (a shortcut recorder's); Meta is Super. None for
    // a key outside the table.
    static std::optional<HotKeyCombination> combinationFromKey(QKeyCombination key);
    // The same combination in Qt's terms, for a shortcut editor to hold.
    static QKeyCombination keyCombination(const HotKeyCombination& combination);
    // F1 to F20: the keys that may be a hot key without a modifier.
    static bool isFunctionKey(std::uint32_t keysym);

    static std::optional<std::uint32_t> keysymForKeyCode(int keyCode);
    static std::optional<int> keyCodeForKeysym(std::uint32_t keysym);
};

}  // namespace quenbrook::platform
