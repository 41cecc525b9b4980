#pragma once

#include <QString>

namespace quenbrook {

// At most `limit` UTF-16 units: the text itself when it fits, else its first limit - 1 units and
// "…". A cut that would split a surrogate pair keeps one unit less. `limit` must be at least 1.
QString zm_truncateToLength(const QString& text, int limit);

// The real home folder of the user (the user database's entry, not $HOME).
QString realHomeDirectory();
// "/home/a/x" → "~/x" and "/home/a" → "~" for the real home "/home/a"; other paths unchanged. The
// home must match whole path components, so "/home/ab" stays as it is.
QString stringByAbbreviatingWithTildeInPathWithRealHome(const QString& path);
// "~" and "~/x" expand against the real home; everything else ("~x" included) is unchanged.
QString stringByExpandingTildeInPathWithRealHome(const QString& path);
// ".pdf" → "pdf"; a lone "." or a text without a leading dot is unchanged.
QString stringByRemovingExtensionDot(const QString& text);

}  // namespace quenbrook
