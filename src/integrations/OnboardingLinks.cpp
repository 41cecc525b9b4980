/*
 * Produces the newsletter address and the hot-key wording for onboarding. The hot-key text flows
 * from the settings value through the hot-key table, which decides whether it is a usable
 * combination, and then into the panel icon hint. An absent or unreadable key travels as an empty
 * optional, which the hint turns into its shorter sentence.
 */
#include "integrations/OnboardingLinks.h"

#include "QuenbrookVersion.h"
#include "kit/SettingKeys.h"
#include "platform/desktop/HotKeyTable.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QUrlQuery>

#include <algorithm>

namespace quenbrook {

QUrl OnboardingLinks::newsletterURL(const QString& campaign) {
    QUrl url(QStringLiteral(QUENBROOK_WEBSITE_ORIGIN) + kNewsletterPath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("utm_source"), QString(kSourceValue));
    query.addQueryItem(QStringLiteral("utm_medium"), QString(kMediumValue));
    query.addQueryItem(QStringLiteral("utm_campaign"), campaign);
    url.setQuery(query);
    return url;
}

std::optional<QString> OnboardingLinks::hotKeyDisplayText(const platform::UserDefaults& defaults) {
    return hotKeyDisplayTextForStored(defaults.value(kHotKeyKey.key()));
}

// Builds the text from the stored characters when they contain a letter or digit, and otherwise
// uses the table's own text. Super with a stored "z" becomes "Super+Z".
std::optional<QString> OnboardingLinks::hotKeyDisplayTextForStored(const QVariant& stored) {
    using platform::HotKeyCombination;
    using platform::HotKeyTable;
    const std::optional<HotKeyCombination> combination = HotKeyTable::combinationFromStored(stored);
    if (!combination) {
        return std::nullopt;
    }
    // An empty table text means the key has no readable form, so it counts as no hot key even
    // though the combination was decoded.
    const QString readable = HotKeyTable::displayText(*combination);
    if (readable.isEmpty()) {
        return std::nullopt;
    }
    // The modifiers with this program's names, in the table's order.
    QString modifiers;
    const std::pair<std::uint32_t, const char*> names[] = {{HotKeyCombination::Super, "Super+"},
                                                           {HotKeyCombination::Ctrl, "Ctrl+"},
                                                           {HotKeyCombination::Alt, "Alt+"},
                                                           {HotKeyCombination::Shift, "Shift+"}};
    for (const auto& [flag, name] : names) {
        if (combination->modifiers & flag) {
            modifiers += QLatin1String(name);
        }
    }
    const QString characters =
        stored.toMap().value(QLatin1String(HotKeyTable::kCharactersIgnoringModifiersEntry)).toString();
    // Characters such as a space or a control code would be invisible or meaningless after
    // "Ctrl+"; for those the table's text is returned.
    const bool hasLetterOrDigit =
        std::any_of(characters.begin(), characters.end(), [](QChar c) { return c.isLetterOrNumber(); });
    if (hasLetterOrDigit) {
        return modifiers + characters.toUpper();
    }
    return readable;
}

QString OnboardingLinks::menuBarOpenHint() {
    return menuBarOpenHint(hotKeyDisplayText(platform::UserDefaults::standard()));
}

// Takes the text as an argument so that the wording does not depend on the standard settings.
QString OnboardingLinks::menuBarOpenHint(const std::optional<QString>& hotKeyText) {
    if (!hotKeyText) {
        return platform::StringTable::text(QStringLiteral("Click to open Quenbrook"));
    }
    return platform::StringTable::formatted(
        QStringLiteral("Click to open Quenbrook, or press %@ from anywhere"), {*hotKeyText});
}

}  // namespace quenbrook
