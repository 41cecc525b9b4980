#include "window/DefaultHotKey.h"

#include "kit/SharedConstants.h"
#include "platform/desktop/HotKeyTable.h"
#include "platform/foundation/UserDefaults.h"

namespace quenbrook {

void createDefaultHotKey(platform::UserDefaults& defaults) {
    const QString key = QString(kHotKeyKey);
    if (defaults.hasStoredValue(key)) {
        return;
    }
    defaults.setValue(key, QVariantMap{
                               {QLatin1String(platform::HotKeyTable::kKeyCodeEntry), 6},
                               {QLatin1String(platform::HotKeyTable::kModifierFlagsEntry), 262144},
                               {QLatin1String(platform::HotKeyTable::kCharactersIgnoringModifiersEntry),
                                QStringLiteral("z")},
                               {QLatin1String(platform::HotKeyTable::kCharactersEntry), QStringLiteral("Z")},
                           });
}

}  // namespace quenbrook
