/*
 * Builds the text of the two scripts that ask Hookmark about an item. Both put their lines into a
 * tell block addressed by bundle identifier, and both find the bookmark through the same
 * condition. Text that varies goes through stringLiteral, so a quote in a path cannot end its
 * literal early.
 */
#include "items/HookmarkScripts.h"

#include "model/FileItem.h"

namespace quenbrook {

namespace {

// "address is \"…\"" or "path is \"…\"": how a bookmark of the item is found.
QString bookmarkCondition(const FileItem& item) {
    const QString callback = item.sourceApplicationCallbackURL();
    if (!callback.isEmpty()) {
        return QStringLiteral("address is ") + HookmarkScripts::stringLiteral(callback);
    }
    return QStringLiteral("path is ") + HookmarkScripts::stringLiteral(item.fullpath());
}

QString tellBlock(const QString& bundleID, const QStringList& body) {
    QStringList lines{QStringLiteral("tell application id ") + HookmarkScripts::stringLiteral(bundleID)};
    for (const QString& line : body) {
        lines << QStringLiteral("    ") + line;
    }
    lines << QStringLiteral("end tell");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

QString HookmarkScripts::stringLiteral(const QString& value) {
    QString escaped;
    escaped.reserve(value.size() + 2);
    escaped += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    escaped += QLatin1Char('"');
    return escaped;
}

std::optional<QString> HookmarkScripts::hookmarkCheckScript(const FileItem& item, const QString& bundleID) {
    if (bundleID.isEmpty()) {
        return std::nullopt;
    }
    // With both texts empty, the condition would compare a path with an empty literal, so no
    // script is made.
    if (item.sourceApplicationCallbackURL().isEmpty() && item.fullpath().isEmpty()) {
        return std::nullopt;
    }
    // The try block turns the error raised when no bookmark matches into a plain false.
    return tellBlock(
        bundleID,
        {
            QStringLiteral("try"),
            QStringLiteral("    set theBookmark to first bookmark whose ") + bookmarkCondition(item),
            QStringLiteral("    return (count of hooked bookmarks of theBookmark) > 0"),
            QStringLiteral("on error"),
            QStringLiteral("    return false"),
            QStringLiteral("end try"),
        });
}

std::optional<QString> HookmarkScripts::hookmarkLinksScript(const FileItem& item, const QString& bundleID) {
    if (bundleID.isEmpty()) {
        return std::nullopt;
    }
    return tellBlock(
        bundleID, {
                      QStringLiteral("set theBookmarks to every bookmark whose ") + bookmarkCondition(item),
                      QStringLiteral("if theBookmarks is not {} then"),
                      QStringLiteral("    invoke on (item 1 of theBookmarks)"),
                      QStringLiteral("end if"),
                  });
}

}  // namespace quenbrook
