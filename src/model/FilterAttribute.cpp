/*
 * Converts a folder rule between its stored text, where a tilde stands for the real home folder,
 * and a file URL.
 */
#include "model/FilterAttribute.h"

#include "kit/StringUtils.h"

namespace quenbrook {

QUrl FilterAttribute::pathURL() const {
    return QUrl::fromLocalFile(stringByExpandingTildeInPathWithRealHome(value()));
}

void FilterAttribute::setPathURL(const QUrl& url) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    setValue(stringByAbbreviatingWithTildeInPathWithRealHome(path));
}

}  // namespace quenbrook
