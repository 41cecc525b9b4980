/*
 * Writes a preset hot key into the given settings as one map of key code, modifier flags and
 * characters.
 */
#include "window/DefaultHotKey.h"

#include "kit/SettingKeys.h"
#include "platform/desktop/HotKeyTable.h"
#include "platform/foundation/UserDefaults.h"

namespace quenbrook {

void createDefaultHotKey(platform::UserDefaults& defaults) {
    // Whatever is stored wins, so a hot key the user has chosen is never overwritten here.
    if (defaults.hasStoredValue(kHotKeyKey)) {
        return;
    }
    defaults.set(
        kHotKeyKey,
        QVariantMap{
            {QLatin1String(platform::HotKeyTable::kKeyCodeEntry), 6},
            {QLatin1String(platform::HotKeyTable::kModifierFlagsEntry), 262144},
            {QLatin1String(platform::HotKeyTable::kCharactersIgnoringModifiersEntry), QStringLiteral("z")},
            {QLatin1String(platform::HotKeyTable::kCharactersEntry), QStringLiteral("Z")},
        });
}

}  // namespace quenbrook
