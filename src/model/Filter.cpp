#include "model/Filter.h"

#include "model/FilterIconDescriptor.h"
#include "model/QBFilterIconRenderer.h"

namespace quenbrook {

bool Filter::includesFiles() const {
    const QVariant v = infoForKeyPath(QString::fromLatin1(kIncludesFilesKey));
    return v.isValid() ? v.toBool() : true;
}

void Filter::setIncludesFiles(bool includes) {
    setInfo(includes, QString::fromLatin1(kIncludesFilesKey));
}

bool Filter::includesLinks() const {
    const QVariant v = infoForKeyPath(QString::fromLatin1(kIncludesLinksKey));
    return v.isValid() ? v.toBool() : false;
}

void Filter::setIncludesLinks(bool includes) {
    setInfo(includes, QString::fromLatin1(kIncludesLinksKey));
}

void Filter::setBuiltInIconName(const QString& name) { FilterIconDescriptor::setBuiltInIconName(*this, name); }
void Filter::setSFSymbolIconName(const QString& name) { FilterIconDescriptor::setSFSymbolIconName(*this, name); }
void Filter::setEmojiIcon(const QString& text) { FilterIconDescriptor::setEmojiIcon(*this, text); }
void Filter::setImageIconAssetIdentifier(const QString& identifier, const QString& renderingMode) {
    FilterIconDescriptor::setImageIconAssetIdentifier(*this, identifier, renderingMode);
}
void Filter::setIconDescriptor(const QVariantMap& descriptor) { FilterIconDescriptor::setIconDescriptor(*this, descriptor); }
void Filter::clearIconDescriptor() { FilterIconDescriptor::clearIconDescriptor(*this); }

QVariantMap Filter::iconDescriptor() const { return FilterIconDescriptor::iconDescriptor(info().toMap()); }

QIcon Filter::icon() const { return QBFilterIconRenderer::iconForDescriptor(iconDescriptor(), iconName(), title()); }

QUrl Filter::iconURL() const { return QBFilterIconRenderer::iconURLForDescriptor(iconDescriptor(), iconName()); }

bool Filter::iconUsesTemplateRendering() const {
    const QIcon image = icon();
    return image.isNull() || image.isMask();
}

void Filter::awakeFromInsert() {
    FilterBase::awakeFromInsert();
    setActiveValue(true);
    setIncludesFiles(true);
    setIncludesLinks(true);
}

}  // namespace quenbrook
