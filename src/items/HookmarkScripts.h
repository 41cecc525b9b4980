#pragma once

#include <QString>

#include <optional>

namespace quenbrook {

class FileItem;

// The scripts that ask Hookmark about one item. Both address the running Hookmark edition by its
// bundle identifier and find the item's bookmark by its callback address when it has one, else by
// its path. Main thread (they read the item).
class HookmarkScripts {
  public:
    // `value` as a script string literal: in double quotes, with every backslash and double quote
    // escaped by a backslash.
    static QString stringLiteral(const QString& value);

    // Answers true when Hookmark knows the item and it has at least one hooked bookmark, false when
    // not (or on any error inside Hookmark). None without a bundle identifier, and for an item with
    // neither a callback address nor a path.
    static std::optional<QString> hookmarkCheckScript(const FileItem& item, const QString& bundleID);
    // Shows the item's links in Hookmark when it knows the item. None without a bundle identifier.
    static std::optional<QString> hookmarkLinksScript(const FileItem& item, const QString& bundleID);
};

}  // namespace quenbrook
