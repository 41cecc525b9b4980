/*
 * Translates a hot key between its stored dictionary, Qt's key combinations and the X keysym with
 * modifier bits that the grab uses. One table of keys serves all directions: each conversion finds
 * a row by key code, keysym or Qt key and reads the other columns from it. Modifiers are
 * translated separately, through kModifiers for the stored form and flag by flag for Qt. A key
 * without a row has no translation, which the methods answer with an empty result or
 * Qt::Key_unknown.
 */
#include "platform/desktop/HotKeyTable.h"

#include <QKeySequence>

#include <array>

namespace quenbrook::platform {

namespace {

// The lookups take the first row that matches, so a key code or a keysym must appear in one row
// only. A Qt key may appear twice, once for the main keyboard and once for the keypad, with
// `keypad` telling them apart.
struct KeyRow {
    int keyCode;           // virtual key code of the key on a US keyboard
    std::uint32_t keysym;  // X keysym of the key's label
    int qtKey;             // Qt's key, for its name
    bool keypad;           // a key of the numeric keypad
    char16_t character;    // what the key types without modifiers (a function-key code point otherwise)
};

// The function keys follow one another from here, so a row adds its number less one: F20 is 0xF704
// + 19, or 0xF717.
constexpr char16_t kFunctionKey1 = 0xF704;

// A US keyboard's keys, the keypad and F1-F20.
constexpr KeyRow kRows[] = {
    {0x00, 0x61, Qt::Key_A, false, u'a'},
    {0x01, 0x73, Qt::Key_S, false, u's'},
    {0x02, 0x64, Qt::Key_D, false, u'd'},
    {0x03, 0x66, Qt::Key_F, false, u'f'},
    {0x04, 0x68, Qt::Key_H, false, u'h'},
    {0x05, 0x67, Qt::Key_G, false, u'g'},
    {0x06, 0x7a, Qt::Key_Z, false, u'z'},
    {0x07, 0x78, Qt::Key_X, false, u'x'},
    {0x08, 0x63, Qt::Key_C, false, u'c'},
    {0x09, 0x76, Qt::Key_V, false, u'v'},
    {0x0B, 0x62, Qt::Key_B, false, u'b'},
    {0x0C, 0x71, Qt::Key_Q, false, u'q'},
    {0x0D, 0x77, Qt::Key_W, false, u'w'},
    {0x0E, 0x65, Qt::Key_E, false, u'e'},
    {0x0F, 0x72, Qt::Key_R, false, u'r'},
    {0x10, 0x79, Qt::Key_Y, false, u'y'},
    {0x11, 0x74, Qt::Key_T, false, u't'},
    {0x12, 0x31, Qt::Key_1, false, u'1'},
    {0x13, 0x32, Qt::Key_2, false, u'2'},
    {0x14, 0x33, Qt::Key_3, false, u'3'},
    {0x15, 0x34, Qt::Key_4, false, u'4'},
    {0x16, 0x36, Qt::Key_6, false, u'6'},
    {0x17, 0x35, Qt::Key_5, false, u'5'},
    {0x18, 0x3d, Qt::Key_Equal, false, u'='},
    {0x19, 0x39, Qt::Key_9, false, u'9'},
    {0x1A, 0x37, Qt::Key_7, false, u'7'},
    {0x1B, 0x2d, Qt::Key_Minus, false, u'-'},
    {0x1C, 0x38, Qt::Key_8, false, u'8'},
    {0x1D, 0x30, Qt::Key_0, false, u'0'},
    {0x1E, 0x5d, Qt::Key_BracketRight, false, u']'},
    {0x1F, 0x6f, Qt::Key_O, false, u'o'},
    {0x20, 0x75, Qt::Key_U, false, u'u'},
    {0x21, 0x5b, Qt::Key_BracketLeft, false, u'['},
    {0x22, 0x69, Qt::Key_I, false, u'i'},
    {0x23, 0x70, Qt::Key_P, false, u'p'},
    {0x24, 0xff0d, Qt::Key_Return, false, u'\r'},
    {0x25, 0x6c, Qt::Key_L, false, u'l'},
    {0x26, 0x6a, Qt::Key_J, false, u'j'},
    {0x27, 0x27, Qt::Key_Apostrophe, false, u'\''},
    {0x28, 0x6b, Qt::Key_K, false, u'k'},
    {0x29, 0x3b, Qt::Key_Semicolon, false, u';'},
    {0x2A, 0x5c, Qt::Key_Backslash, false, u'\\'},
    {0x2B, 0x2c, Qt::Key_Comma, false, u','},
    {0x2C, 0x2f, Qt::Key_Slash, false, u'/'},
    {0x2D, 0x6e, Qt::Key_N, false, u'n'},
    {0x2E, 0x6d, Qt::Key_M, false, u'm'},
    {0x2F, 0x2e, Qt::Key_Period, false, u'.'},
    {0x30, 0xff09, Qt::Key_Tab, false, u'\t'},
    {0x31, 0x20, Qt::Key_Space, false, u' '},
    {0x32, 0x60, Qt::Key_QuoteLeft, false, u'`'},
    {0x33, 0xff08, Qt::Key_Backspace, false, 0x7f},
    {0x35, 0xff1b, Qt::Key_Escape, false, 0x1b},
    {0x41, 0xffae, Qt::Key_Period, true, u'.'},
    {0x43, 0xffaa, Qt::Key_Asterisk, true, u'*'},
    {0x45, 0xffab, Qt::Key_Plus, true, u'+'},
    {0x4B, 0xffaf, Qt::Key_Slash, true, u'/'},
    {0x4C, 0xff8d, Qt::Key_Enter, true, 0x03},
    {0x4E, 0xffad, Qt::Key_Minus, true, u'-'},
    {0x51, 0xffbd, Qt::Key_Equal, true, u'='},
    {0x52, 0xffb0, Qt::Key_0, true, u'0'},
    {0x53, 0xffb1, Qt::Key_1, true, u'1'},
    {0x54, 0xffb2, Qt::Key_2, true, u'2'},
    {0x55, 0xffb3, Qt::Key_3, true, u'3'},
    {0x56, 0xffb4, Qt::Key_4, true, u'4'},
    {0x57, 0xffb5, Qt::Key_5, true, u'5'},
    {0x58, 0xffb6, Qt::Key_6, true, u'6'},
    {0x59, 0xffb7, Qt::Key_7, true, u'7'},
    {0x5B, 0xffb8, Qt::Key_8, true, u'8'},
    {0x5C, 0xffb9, Qt::Key_9, true, u'9'},
    {0x72, 0xff63, Qt::Key_Insert, false, 0xF746},  // the Help key sits where PC keyboards have Insert
    {0x73, 0xff50, Qt::Key_Home, false, 0xF729},
    {0x74, 0xff55, Qt::Key_PageUp, false, 0xF72C},
    {0x75, 0xffff, Qt::Key_Delete, false, 0xF728},
    {0x77, 0xff57, Qt::Key_End, false, 0xF72B},
    {0x79, 0xff56, Qt::Key_PageDown, false, 0xF72D},
    {0x7B, 0xff51, Qt::Key_Left, false, 0xF702},
    {0x7C, 0xff53, Qt::Key_Right, false, 0xF703},
    {0x7D, 0xff54, Qt::Key_Down, false, 0xF701},
    {0x7E, 0xff52, Qt::Key_Up, false, 0xF700},
    {0x7A, 0xffbe, Qt::Key_F1, false, kFunctionKey1 + 0},
    {0x78, 0xffbf, Qt::Key_F2, false, kFunctionKey1 + 1},
    {0x63, 0xffc0, Qt::Key_F3, false, kFunctionKey1 + 2},
    {0x76, 0xffc1, Qt::Key_F4, false, kFunctionKey1 + 3},
    {0x60, 0xffc2, Qt::Key_F5, false, kFunctionKey1 + 4},
    {0x61, 0xffc3, Qt::Key_F6, false, kFunctionKey1 + 5},
    {0x62, 0xffc4, Qt::Key_F7, false, kFunctionKey1 + 6},
    {0x64, 0xffc5, Qt::Key_F8, false, kFunctionKey1 + 7},
    {0x65, 0xffc6, Qt::Key_F9, false, kFunctionKey1 + 8},
    {0x6D, 0xffc7, Qt::Key_F10, false, kFunctionKey1 + 9},
    {0x67, 0xffc8, Qt::Key_F11, false, kFunctionKey1 + 10},
    {0x6F, 0xffc9, Qt::Key_F12, false, kFunctionKey1 + 11},
    {0x69, 0xffca, Qt::Key_F13, false, kFunctionKey1 + 12},
    {0x6B, 0xffcb, Qt::Key_F14, false, kFunctionKey1 + 13},
    {0x71, 0xffcc, Qt::Key_F15, false, kFunctionKey1 + 14},
    {0x6A, 0xffcd, Qt::Key_F16, false, kFunctionKey1 + 15},
    {0x40, 0xffce, Qt::Key_F17, false, kFunctionKey1 + 16},
    {0x4F, 0xffcf, Qt::Key_F18, false, kFunctionKey1 + 17},
    {0x50, 0xffd0, Qt::Key_F19, false, kFunctionKey1 + 18},
    {0x5A, 0xffd1, Qt::Key_F20, false, kFunctionKey1 + 19},
};

// Key code 0 is the A key, so "not found" has to be a null pointer and not a zero code.
const KeyRow* rowForKeyCode(int keyCode) {
    for (const KeyRow& row : kRows) {
        if (row.keyCode == keyCode) {
            return &row;
        }
    }
    return nullptr;
}

// Letters are listed by their lower-case keysym: 0x7a finds Z, while 0x5a finds nothing. Keypad
// digits have keysyms of their own, so 0xffb5 and 0x35 lead to different rows for 5.
const KeyRow* rowForKeysym(std::uint32_t keysym) {
    for (const KeyRow& row : kRows) {
        if (row.keysym == keysym) {
            return &row;
        }
    }
    return nullptr;
}

// Ties one flag of the stored form to one modifier bit of HotKeyCombination.
struct ModifierPair {
    std::uint32_t flag;
    std::uint32_t modifier;
};

// Read in both directions, by combinationFromStored and storedFromCombination, so that a stored
// combination comes back with the same modifiers. Note the crossing: the stored Command flag is
// Ctrl here, and the stored Control flag is Super.
constexpr std::array<ModifierPair, 4> kModifiers{{
    {HotKeyTable::kCommandFlag, HotKeyCombination::Ctrl},
    {HotKeyTable::kOptionFlag, HotKeyCombination::Alt},
    {HotKeyTable::kControlFlag, HotKeyCombination::Super},
    {HotKeyTable::kShiftFlag, HotKeyCombination::Shift},
}};

void setProblem(QString* problem, const QString& text) {
    // Callers that do not want the reason pass null.
    if (problem) {
        *problem = text;
    }
}

}  // namespace

std::optional<std::uint32_t> HotKeyTable::keysymForKeyCode(int keyCode) {
    const KeyRow* row = rowForKeyCode(keyCode);
    return row ? std::optional<std::uint32_t>(row->keysym) : std::nullopt;
}

std::optional<int> HotKeyTable::keyCodeForKeysym(std::uint32_t keysym) {
    const KeyRow* row = rowForKeysym(keysym);
    return row ? std::optional<int>(row->keyCode) : std::nullopt;
}

// Each refusal returns nothing and puts its reason in `problem`; on success `problem` is left as
// it was, so the caller must go by the return value.
std::optional<HotKeyCombination> HotKeyTable::combinationFromStored(const QVariant& stored,
                                                                    QString* problem) {
    // A missing value is told apart from one of the wrong kind, so the reason given fits.
    if (!stored.isValid() || stored.isNull()) {
        setProblem(problem, QStringLiteral("no hot key stored"));
        return std::nullopt;
    }
    if (stored.typeId() != QMetaType::QVariantMap) {
        setProblem(problem, QStringLiteral("stored hot key is not a dictionary"));
        return std::nullopt;
    }
    const QVariantMap map = stored.toMap();
    const QVariant keyCodeValue = map.value(QLatin1String(kKeyCodeEntry));
    bool ok = false;
    // A failed conversion also yields 0, which is the valid code of the A key; only `ok` tells the
    // two apart.
    const int keyCode = keyCodeValue.toInt(&ok);
    if (!keyCodeValue.isValid() || !ok) {
        setProblem(problem, QStringLiteral("stored hot key has no key code"));
        return std::nullopt;
    }
    const KeyRow* row = rowForKeyCode(keyCode);
    if (!row) {
        setProblem(problem, QStringLiteral("unknown key code %1").arg(keyCode));
        return std::nullopt;
    }
    // A missing entry reads as 0, a key without modifiers. Flags that kModifiers does not list are
    // dropped by the loop below.
    const auto flags = std::uint32_t(map.value(QLatin1String(kModifierFlagsEntry)).toLongLong());
    HotKeyCombination combination{row->keysym, 0};
    for (const ModifierPair& pair : kModifiers) {
        if (flags & pair.flag) {
            combination.modifiers |= pair.modifier;
        }
    }
    return combination;
}

QVariantMap HotKeyTable::storedFromCombination(const HotKeyCombination& combination) {
    const KeyRow* row = rowForKeysym(combination.keysym);
    // A keysym outside the table gives an empty map, which combinationFromStored would refuse for
    // having no key code.
    if (!row) {
        return {};
    }
    std::uint32_t flags = 0;
    for (const ModifierPair& pair : kModifiers) {
        if (combination.modifiers & pair.modifier) {
            flags |= pair.flag;
        }
    }
    const QString plain(QChar(row->character));
    // Letters are stored capitalised in "characters", as the first-run value has it.
    const QString characters = row->character >= u'a' && row->character <= u'z' ? plain.toUpper() : plain;
    // Super with keysym 0x7a is stored as key code 6, the Control flag, "Z" and "z". The flags are
    // widened to 64 bits so that a set top bit does not turn the number negative.
    return {
        {QLatin1String(kKeyCodeEntry), row->keyCode},
        {QLatin1String(kModifierFlagsEntry), qint64(flags)},
        {QLatin1String(kCharactersEntry), characters},
        {QLatin1String(kCharactersIgnoringModifiersEntry), plain},
    };
}

std::optional<HotKeyCombination> HotKeyTable::combinationFromKey(QKeyCombination key) {
    const Qt::KeyboardModifiers qtModifiers = key.keyboardModifiers();
    const bool keypad = qtModifiers.testFlag(Qt::KeypadModifier);
    const KeyRow* match = nullptr;
    // Keypad 5 first meets the main row for 5, which is kept as a fallback, and the search goes on
    // to the keypad row, which matches exactly. An arrow key flagged as keypad has no such row and
    // ends with the main one.
    for (const KeyRow& row : kRows) {
        if (row.qtKey != int(key.key())) {
            continue;
        }
        // A keypad key is its own row where the keypad has one, else the main key.
        if (row.keypad == keypad) {
            match = &row;
            break;
        }
        // The fallback works in this direction only. Plus, Asterisk and Enter have just a keypad
        // row, so without the keypad flag they match nothing.
        if (!match && !row.keypad) {
            match = &row;
        }
    }
    if (!match) {
        return std::nullopt;
    }
    // Only the four modifiers below are carried over; the keypad flag lives on in the choice of
    // keysym.
    HotKeyCombination combination{match->keysym, 0};
    if (qtModifiers.testFlag(Qt::ControlModifier)) {
        combination.modifiers |= HotKeyCombination::Ctrl;
    }
    if (qtModifiers.testFlag(Qt::AltModifier)) {
        combination.modifiers |= HotKeyCombination::Alt;
    }
    if (qtModifiers.testFlag(Qt::MetaModifier)) {
        combination.modifiers |= HotKeyCombination::Super;
    }
    if (qtModifiers.testFlag(Qt::ShiftModifier)) {
        combination.modifiers |= HotKeyCombination::Shift;
    }
    return combination;
}

// The reverse of combinationFromKey, for handing a combination to Qt.
QKeyCombination HotKeyTable::keyCombination(const HotKeyCombination& combination) {
    const KeyRow* row = rowForKeysym(combination.keysym);
    if (!row) {
        return QKeyCombination(Qt::Key_unknown);
    }
    // Without the keypad flag the way back would pick the main key: 0xffb5 becomes Key_5 with
    // KeypadModifier, and so returns as 0xffb5 and not 0x35.
    Qt::KeyboardModifiers modifiers = row->keypad ? Qt::KeypadModifier : Qt::NoModifier;
    if (combination.modifiers & HotKeyCombination::Ctrl) {
        modifiers |= Qt::ControlModifier;
    }
    if (combination.modifiers & HotKeyCombination::Alt) {
        modifiers |= Qt::AltModifier;
    }
    if (combination.modifiers & HotKeyCombination::Super) {
        modifiers |= Qt::MetaModifier;
    }
    if (combination.modifiers & HotKeyCombination::Shift) {
        modifiers |= Qt::ShiftModifier;
    }
    return QKeyCombination(modifiers, Qt::Key(row->qtKey));
}

bool HotKeyTable::isFunctionKey(std::uint32_t keysym) {
    // F1 to F20 have consecutive keysyms, 0xffbe + 19 being 0xffd1. The range ends where the table
    // does, so F21 (0xffd2) gives false.
    return keysym >= 0xffbe && keysym <= 0xffd1;
}

QString HotKeyTable::displayText(const HotKeyCombination& combination) {
    const KeyRow* row = rowForKeysym(combination.keysym);
    if (!row) {
        // A key without a row has no name, not even its modifiers.
        return {};
    }
    QStringList parts;
    // Qt's own order, with the names users of this desktop know ("Super", never "Meta").
    if (combination.modifiers & HotKeyCombination::Super) {
        parts << QStringLiteral("Super");
    }
    if (combination.modifiers & HotKeyCombination::Ctrl) {
        parts << QStringLiteral("Ctrl");
    }
    if (combination.modifiers & HotKeyCombination::Alt) {
        parts << QStringLiteral("Alt");
    }
    if (combination.modifiers & HotKeyCombination::Shift) {
        parts << QStringLiteral("Shift");
    }
    // Only the key goes through QKeySequence, since Qt would write Super as "Meta". The portable
    // form is not translated. Super and Shift with keysym 0x7a give "Super+Shift+Z"; a keypad key
    // gets Qt's "Num" prefix, as in "Ctrl+Num+5".
    const QKeyCombination key(row->keypad ? Qt::KeypadModifier : Qt::NoModifier, Qt::Key(row->qtKey));
    parts << QKeySequence(key).toString(QKeySequence::PortableText);
    return parts.join(u'+');
}

}  // namespace quenbrook::platform
