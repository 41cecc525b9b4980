#include "platform/files/PathMatching.h"

namespace quenbrook::platform {

QString PathMatching::normalizedFolder(const QString& folder) {
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        return folder.chopped(1);
    }
    return folder;
}

bool PathMatching::folderContains(const QString& folder, const QString& path) {
    // Looked at in place: the rules' folders are shared by the threads that test paths, and a copy
    // of one (even a shared one) makes each of them write to its count of holders.
    QStringView base(folder);
    if (base.size() > 1 && base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (base.isEmpty() || path.isEmpty()) {
        return false;
    }
    if (base == QLatin1String("/")) {
        // The root holds everything, also a path the caller wrote in its "~" form.
        return true;
    }
    if (!path.startsWith(base)) {
        return false;
    }
    // Equal, or the next character starts a new component. A path written with a trailing "/"
    // ("~/Work/") is the folder itself and passes through the second test.
    return path.size() == base.size() || path.at(base.size()) == QLatin1Char('/');
}

}  // namespace quenbrook::platform
