/*
 * Builds, checks and stores the small map that says which icon a filter shows. The setters change
 * the caller's info map in place and leave it alone when they refuse an input; the bool they
 * return tells the owner templates in the header whether to write their copy back. Reading goes
 * through a check, so a malformed stored value looks the same as none.
 */
#include "model/FilterIconDescriptor.h"

namespace quenbrook {

namespace {

QString key(QLatin1StringView name) {
    return name;
}
QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The type must be exactly a string: a stored number 5 is refused, although toString() would turn
// it into "5".
bool isNonEmptyString(const QVariant& value) {
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

}  // namespace

QVariantMap FilterIconDescriptor::make(const QString& kind, const QString& value,
                                       const QString& renderingMode) {
    return {{key(kKindKey), kind}, {key(kValueKey), value}, {key(kRenderingModeKey), renderingMode}};
}

// The kind is not compared with the known ones and the rendering mode is not looked at, so
// {"kind": "x", "value": "y"} counts.
bool FilterIconDescriptor::counts(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QVariantMap) {
        return false;
    }
    const QVariantMap map = stored.toMap();
    return isNonEmptyString(map.value(key(kKindKey))) && isNonEmptyString(map.value(key(kValueKey)));
}

QVariantMap FilterIconDescriptor::iconDescriptor(const QVariantMap& info) {
    const QVariant stored = info.value(key(kInfoKey));
    return counts(stored) ? stored.toMap() : QVariantMap{};
}

QString FilterIconDescriptor::normalizedRenderingMode(const QString& mode) {
    return key(mode == QLatin1String(kRenderingModeTemplate) ? kRenderingModeTemplate
                                                             : kRenderingModeFullColor);
}

bool FilterIconDescriptor::setBuiltInIconName(QVariantMap& info, QString& iconName, const QString& name) {
    // An empty name selects "c-flag" instead of being refused, which is why this setter has no
    // false result.
    const QString chosen = name.isEmpty() ? key(kDefaultBuiltInIconName) : name;
    iconName = chosen;
    info.insert(key(kInfoKey), make(key(kKindBuiltIn), chosen, key(kRenderingModeTemplate)));
    return true;
}

bool FilterIconDescriptor::setSFSymbolIconName(QVariantMap& info, QString& iconName, const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    iconName = name;
    info.insert(key(kInfoKey), make(key(kKindSFSymbol), name, key(kRenderingModeTemplate)));
    return true;
}

bool FilterIconDescriptor::setEmojiIcon(QVariantMap& info, const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    info.insert(key(kInfoKey), make(key(kKindEmoji), text, key(kRenderingModeFullColor)));
    return true;
}

bool FilterIconDescriptor::setImageIconAssetIdentifier(QVariantMap& info, const QString& identifier,
                                                       const QString& renderingMode) {
    if (identifier.isEmpty()) {
        return false;
    }
    // The comparison is case-sensitive, so "Template" is stored as "fullColor".
    info.insert(key(kInfoKey), make(key(kKindImage), identifier, normalizedRenderingMode(renderingMode)));
    return true;
}

void FilterIconDescriptor::setIconDescriptor(QVariantMap& info, const QVariantMap& descriptor) {
    // Stored unchecked: a descriptor without a kind is kept here, yet iconDescriptor() then
    // answers an empty map.
    info.insert(key(kInfoKey), descriptor);
}

void FilterIconDescriptor::clearIconDescriptor(QVariantMap& info) {
    info.remove(key(kInfoKey));
}

}  // namespace quenbrook
