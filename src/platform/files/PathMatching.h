#pragma once

#include <QString>

namespace quenbrook::platform {

// Folder tests by path component. A plain string prefix would let a rule for "~/Doc" reach
// "~/Documents"; every folder rule, folder removal and scope test goes through here instead.
class PathMatching {
  public:
    // Whether `path` is the folder `folder` itself or lies inside it:
    // - "P" matches "P" and every path under "P/", never "Px";
    // - a folder value ending in "/" matches as the folder itself ("~/Work/" matches "~/Work");
    // - "/" matches every path (also one written in its "~" form);
    // - an empty folder matches nothing.
    // Both are compared as written (no tilde expansion, no case folding, no symbolic links), so
    // callers compare values of the same form ("~/…" with "~/…").
    static bool folderContains(const QString& folder, const QString& path);

    // The folder value without the one trailing "/" that a rule may carry; "/" stays "/".
    static QString normalizedFolder(const QString& folder);
};

}  // namespace quenbrook::platform
