/*
 * Splits file names at the extension's dot to tell how much of a name a rename selects.
 */
#include "items/ItemRenameSelection.h"

#include <algorithm>

namespace quenbrook {

QString pathExtension(const QString& name) {
    const qsizetype componentStart = name.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // In "a.d/file" the dot at 1 lies before the component start at 4, so there is no extension.
    if (dot <= componentStart || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot + 1);
}

QString deletingPathExtension(const QString& name) {
    const QString extension = pathExtension(name);
    if (extension.isEmpty()) {
        return name;
    }
    return name.left(name.size() - extension.size() - 1);
}

int renameSelectionLength(const QString& displayName, const QString& extension, bool isURLItem) {
    const int whole = int(displayName.size());
    // "report.pdf" with extension "pdf" gives 6, the length of "report".
    if (isURLItem || extension.isEmpty() || !displayName.endsWith(extension)) {
        return whole;
    }
    return std::min(int(deletingPathExtension(displayName).size()), whole);
}

}  // namespace quenbrook
