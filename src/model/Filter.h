#pragma once

#include "model/generated/FilterBase.h"

#include <QIcon>
#include <QUrl>
#include <QVariantMap>

namespace quenbrook {

// A user-visible filter: rule rows, required file kinds, scopes and its current members.
class Filter : public FilterBase {
public:
    // Info keys.
    static constexpr const char* kIncludesFilesKey = "includesFiles";
    static constexpr const char* kIncludesLinksKey = "includesLinks";
    static constexpr const char* kFilterIconKey = "filterIcon";

    // Whether file items may pass; absent means YES.
    bool includesFiles() const;
    void setIncludesFiles(bool includes);
    // Whether web items may pass; absent means NO (filters stored before the key existed).
    bool includesLinks() const;
    void setIncludesLinks(bool includes);

    // The icon: a descriptor in the info dictionary under "filterIcon", else the legacy `iconName`.
    void setBuiltInIconName(const QString& name);
    void setSFSymbolIconName(const QString& name);
    void setEmojiIcon(const QString& text);
    void setImageIconAssetIdentifier(const QString& identifier, const QString& renderingMode);
    void setIconDescriptor(const QVariantMap& descriptor);
    void clearIconDescriptor();
    // The stored descriptor when it counts (a dictionary with a non-empty kind and value), else empty.
    QVariantMap iconDescriptor() const;
    QIcon icon() const;
    QUrl iconURL() const;
    // Whether the icon draws in the surrounding tint; also when there is no icon.
    bool iconUsesTemplateRendering() const;

protected:
    // A new filter is active and admits both files and links.
    void awakeFromInsert() override;
};

}  // namespace quenbrook
