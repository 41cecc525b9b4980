#pragma once

#include <QString>

namespace quenbrook {

// The extension of the last path component: what follows its last dot. A name whose only dot leads
// it (".profile") or ends it ("draft.") has none; "archive.tar.gz" has "gz".
QString pathExtension(const QString& name);
// The name without its extension and that dot ("archive.tar.gz" -> "archive.tar").
QString deletingPathExtension(const QString& name);

// How many UTF-16 units of `displayName` a rename selects at first: a file whose stored extension ends
// the name keeps the extension out of the selection; a web page's title, and anything else, is
// selected whole.
int renameSelectionLength(const QString& displayName, const QString& extension, bool isURLItem);

}  // namespace quenbrook
