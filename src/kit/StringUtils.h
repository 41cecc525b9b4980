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
// The real home as the abbreviation compares against it: without a trailing slash, and empty when it
// is the root folder (which abbreviates nothing). Read once by a caller with many paths to abbreviate.
QString realHomeForAbbreviating();
// The same abbreviation against a home read before by realHomeForAbbreviating.
QString stringByAbbreviatingWithTildeInPath(const QString& path, const QString& home);
// "~" and "~/x" expand against the real home; everything else ("~x" included) is unchanged.
QString stringByExpandingTildeInPathWithRealHome(const QString& path);
// ".pdf" → "pdf"; a lone "." or a text without a leading dot is unchanged.
QString stringByRemovingExtensionDot(const QString& text);

// A name or path as it is drawn: each embedding, override or isolate control in it (U+202A..U+202E,
// U+2066..U+2069) shows as U+FFFD instead of reordering what follows, and the whole is isolated
// (U+2068 … U+2069) so it does not reorder the text around it either. "a\u202Etxt.exe" is drawn in
// its real order, "a?txt.exe", never as "aexe.txt". A byte of a name that is not UTF-8 shows as
// U+FFFD too. Only for drawing: the name itself is unchanged.
QString isolatedForDisplay(const QString& text);

}  // namespace quenbrook
