#pragma once

#include <QString>

namespace quenbrook::platform {

// Whether `path` is `folder` itself or lies below it, compared by whole path components (~/Doc does
// not contain ~/Documents/a.txt). The only place the file layers decide this, so it can follow the
// program's shared folder-matching rule.
inline bool pathIsInsideFolder(const QString& path, const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(u'/')) {
        f.chop(1);
    }
    if (f.isEmpty()) {
        return false;
    }
    if (f == QStringLiteral("/")) {
        return path.startsWith(u'/');
    }
    return path == f || (path.size() > f.size() && path.startsWith(f) && path.at(f.size()) == u'/');
}

}  // namespace quenbrook::platform
