#include "model/Filter.h"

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

void Filter::awakeFromInsert() {
    FilterBase::awakeFromInsert();
    setActiveValue(true);
    setIncludesFiles(true);
    setIncludesLinks(true);
}

}  // namespace quenbrook
