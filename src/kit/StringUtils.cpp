/*
 * Shortens text, converts paths to and from their tilde form, and prepares names for drawing. The
 * tilde functions compare plain text, so case and doubled slashes count. They share one normalized
 * home, which lets a path's remainder be joined to it without doubling the slash.
 */
#include "kit/StringUtils.h"

#include "platform/foundation/LosslessUtf8.h"
#include "platform/foundation/Paths.h"

#include <algorithm>

namespace quenbrook {

QString zm_truncateToLength(const QString& text, int limit) {
    if (limit < 1) {
        limit = 1;
    }
    if (text.size() <= limit) {
        return text;
    }
    // One unit is reserved for the ellipsis. For "ab😀c" (5 units) and limit 4, keep starts at 3,
    // but unit 2 is the emoji's first half, so keep drops to 2 and the result is "ab…".
    qsizetype keep = limit - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return text.left(keep) + QChar(0x2026);
}

QString realHomeDirectory() {
    return platform::Paths::realHomeDirectory();
}

namespace {

// The real home without a trailing slash; empty when it is the root folder, which abbreviates nothing.
QString normalizedHome() {
    QString home = realHomeDirectory();
    // The size test stops at a single character, so "/" survives the loop and is recognized below.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) {
        home.chop(1);
    }
    return home == QLatin1String("/") ? QString() : home;
}

}  // namespace

QString stringByAbbreviatingWithTildeInPathWithRealHome(const QString& path) {
    return stringByAbbreviatingWithTildeInPath(path, normalizedHome());
}

QString realHomeForAbbreviating() {
    return normalizedHome();
}

QString stringByAbbreviatingWithTildeInPath(const QString& path, const QString& home) {
    if (home.isEmpty() || !path.startsWith(home)) {
        return path;
    }
    if (path.size() == home.size()) {
        return QStringLiteral("~");
    }
    // The path is longer than the home here, so this index is in range.
    if (path.at(home.size()) != QLatin1Char('/')) {
        return path;
    }
    // Made in one piece: built up, the text grew into a second block.
    QString abbreviated(path.size() - home.size() + 1, Qt::Uninitialized);
    abbreviated[0] = QLatin1Char('~');
    // For home "/home/a" and path "/home/a/x" the result has 9 - 7 + 1 = 3 units, "~/x"; the copy
    // starts at the slash.
    std::copy(path.cbegin() + home.size(), path.cend(), abbreviated.begin() + 1);
    return abbreviated;
}

QString stringByExpandingTildeInPathWithRealHome(const QString& path) {
    if (path == QLatin1String("~")) {
        return realHomeDirectory();
    }
    if (path.startsWith(QLatin1String("~/"))) {
        // With the root folder as home this is empty, so "~/x" becomes "/x" and not "//x".
        const QString home = normalizedHome();
        return home + path.mid(1);
    }
    return path;
}

QString isolatedForDisplay(const QString& text) {
    QString shown;
    shown.reserve(text.size() + 2);
    shown.append(QChar(0x2068));
    // The enclosing isolate marks are appended outside this loop, because the loop would replace
    // them too.
    for (const QChar c : platform::withReplacementCharacters(text)) {
        const char16_t u = c.unicode();
        const bool control = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        shown.append(control ? QChar(QChar::ReplacementCharacter) : c);
    }
    shown.append(QChar(0x2069));
    return shown;
}

QString stringByRemovingExtensionDot(const QString& text) {
    if (text.size() > 1 && text.startsWith(QLatin1Char('.'))) {
        return text.mid(1);
    }
    return text;
}

}  // namespace quenbrook
