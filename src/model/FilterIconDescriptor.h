#pragma once

#include <QString>
#include <QVariantMap>

namespace quenbrook {

// The filter icon descriptor kept in a filter's info dictionary under "filterIcon": which of the four
// kinds of icon the filter shows and its value. The setters work on the info dictionary and the legacy
// icon name as values, so `Filter` forwards each of its setters in one call (see the templates below).
class FilterIconDescriptor {
  public:
    static constexpr const char* kInfoKey = "filterIcon";
    static constexpr QLatin1StringView kKindKey{"kind"};
    static constexpr QLatin1StringView kValueKey{"value"};
    static constexpr const char* kRenderingModeKey = "renderingMode";

    static constexpr const char* kKindBuiltIn = "builtIn";
    static constexpr const char* kKindSFSymbol = "sfSymbol";
    static constexpr const char* kKindEmoji = "emoji";
    static constexpr QLatin1StringView kKindImage{"image"};

    static constexpr const char* kRenderingModeTemplate = "template";
    static constexpr const char* kRenderingModeFullColor = "fullColor";

    static constexpr const char* kDefaultBuiltInIconName = "c-flag";

    // {"kind", "value", "renderingMode"}.
    static QVariantMap make(const QString& kind, const QString& value, const QString& renderingMode);

    // True when the stored value is a dictionary whose "kind" and "value" are non-empty strings.
    static bool counts(const QVariant& stored);

    // The descriptor stored in the info dictionary when it counts, else an empty map.
    static QVariantMap iconDescriptor(const QVariantMap& info);

    // "template" only for exactly "template"; anything else draws in full colour.
    static QString normalizedRenderingMode(const QString& mode);

    // Each returns true when it changed `info` (and, where it applies, `iconName`).
    static bool setBuiltInIconName(QVariantMap& info, QString& iconName, const QString& name);
    static bool setSFSymbolIconName(QVariantMap& info, QString& iconName, const QString& name);
    static bool setEmojiIcon(QVariantMap& info, const QString& text);
    static bool setImageIconAssetIdentifier(QVariantMap& info, const QString& identifier,
                                            const QString& renderingMode);
    static void setIconDescriptor(QVariantMap& info, const QVariantMap& descriptor);
    static void clearIconDescriptor(QVariantMap& info);

    // One-line forms for an owner with `info()`/`setInfo(QVariantMap)` and
    // `iconName()`/`setIconName(QString)` (the `Filter` entity). The owner's attributes are written only when
    // something changed, each as a whole new value.
    template <typename Owner>
    static void setBuiltInIconName(Owner& owner, const QString& name) {
        updateInfoAndIconName(owner, [&](QVariantMap& info, QString& iconName) {
            return setBuiltInIconName(info, iconName, name);
        });
    }
    template <typename Owner>
    static void setSFSymbolIconName(Owner& owner, const QString& name) {
        updateInfoAndIconName(owner, [&](QVariantMap& info, QString& iconName) {
            return setSFSymbolIconName(info, iconName, name);
        });
    }
    template <typename Owner>
    static void setEmojiIcon(Owner& owner, const QString& text) {
        updateInfo(owner, [&](QVariantMap& info) { return setEmojiIcon(info, text); });
    }
    template <typename Owner>
    static void setImageIconAssetIdentifier(Owner& owner, const QString& identifier,
                                            const QString& renderingMode) {
        updateInfo(owner, [&](QVariantMap& info) {
            return setImageIconAssetIdentifier(info, identifier, renderingMode);
        });
    }
    template <typename Owner>
    static void setIconDescriptor(Owner& owner, const QVariantMap& descriptor) {
        updateInfo(owner, [&](QVariantMap& info) {
            setIconDescriptor(info, descriptor);
            return true;
        });
    }
    template <typename Owner>
    static void clearIconDescriptor(Owner& owner) {
        updateInfo(owner, [](QVariantMap& info) {
            clearIconDescriptor(info);
            return true;
        });
    }

  private:
    template <typename Owner, typename Change>
    static void updateInfo(Owner& owner, Change change) {
        QVariantMap info = QVariant(owner.info()).toMap();
        if (change(info)) {
            owner.setInfo(info);
        }
    }
    template <typename Owner, typename Change>
    static void updateInfoAndIconName(Owner& owner, Change change) {
        QVariantMap info = QVariant(owner.info()).toMap();
        QString iconName = owner.iconName();
        if (change(info, iconName)) {
            owner.setInfo(info);
            owner.setIconName(iconName);
        }
    }
};

}  // namespace quenbrook
