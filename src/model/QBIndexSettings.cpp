#include "model/QBIndexSettings.h"

#include "kit/StringUtils.h"
#include "kit/logging/Log.h"
#include "platform/desktop/UserDirectories.h"
#include "platform/files/PathMatching.h"
#include "platform/foundation/StringTable.h"

#include <QStringView>

namespace quenbrook {

using platform::PathMatching;

namespace {

// The text after the last "." of the last component; empty when there is none.
QStringView extensionOfPath(QStringView path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const QStringView name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringView() : name.mid(dot + 1);
}

char16_t foldedAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Whether `text` occurs in `haystack`, both in ASCII, ignoring case: there case folding changes A to
// Z alone, so this answers as the Unicode search does.
bool containsAsciiIgnoringCase(QStringView haystack, QStringView text) {
    const qsizetype length = text.size();
    const char16_t first = foldedAscii(text.front().unicode());
    for (qsizetype at = 0; at + length <= haystack.size(); ++at) {
        if (foldedAscii(haystack[at].unicode()) != first) {
            continue;
        }
        qsizetype i = 1;
        while (i < length && foldedAscii(haystack[at + i].unicode()) == foldedAscii(text[i].unicode())) {
            ++i;
        }
        if (i == length) {
            return true;
        }
    }
    return false;
}

// Whether `text` occurs in `path`, ignoring case. An empty text occurs nowhere, so an empty rule
// neither admits nor excludes anything. Paths and rules are nearly always plain ASCII, which is
// searched without the per-character Unicode folding (the most of a path's whole test otherwise).
bool occursIn(const QString& text, const QString& path) {
    if (text.isEmpty()) {
        return false;
    }
    if (QtPrivate::isAscii(QStringView(text)) && QtPrivate::isAscii(QStringView(path))) {
        return containsAsciiIgnoringCase(path, text);
    }
    return path.contains(text, Qt::CaseInsensitive);
}

// The folder of desktop entries that holds `path` below itself, in the "~" form the path is given in;
// empty when none does.
QString desktopEntryFolderAbove(const QString& abbreviated) {
    using platform::UserDirectories;
    // Made once: every path tested asks.
    static const QString folders[] = {QString(UserDirectories::kApplicationsFolder),
                                      QString(UserDirectories::kSystemApplicationsFolder)};
    for (const QString& value : folders) {
        if (abbreviated != value && PathMatching::folderContains(value, abbreviated)) {
            return value;
        }
    }
    return {};
}

}  // namespace

void QBIndexSettings::addValue(const QString& value, int forType) {
    if (value.isNull()) {
        QB_LOG_DEBUG(QStringLiteral("Warning: nil Index Setting value for type %1").arg(forType));
        return;
    }
    QStringList* list = nullptr;
    switch (forType) {
        case 0:
            list = &includedFolders_;
            break;
        case 1:
            list = &excludedPaths_;
            break;
        case 2:
            list = &excludedExtensions_;
            break;
        case 3:
            list = &excludedSubstrings_;
            break;
        case 4:
            list = &whitelistSubstrings_;
            break;
        default:
            return;
    }
    list->append(value.size() > 1 && value.endsWith(QLatin1Char('/')) ? value.chopped(1) : value);
}

void QBIndexSettings::keepRealHome() {
    home_ = realHomeForAbbreviating();
    homeKept_ = true;
}

QString QBIndexSettings::formatReason(const char* key, const QString& value) {
    QString text = platform::StringTable::text(QString::fromLatin1(key));
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    if (at >= 0) {
        text.replace(at, 2, value);
    }
    return text;
}

bool QBIndexSettings::acceptsPath(const QString& path, QString* reason) const {
    const auto decide = [reason](bool accepted, const char* key, const QString& value) {
        if (reason) {
            *reason = formatReason(key, value);
        }
        return accepted;
    };
    const QString abbreviated = homeKept_ ? stringByAbbreviatingWithTildeInPath(path, home_)
                                          : stringByAbbreviatingWithTildeInPathWithRealHome(path);

    // Folder rules match whole components: a rule for "~/Doc" says nothing about "~/Documents".
    const bool watched =
        std::any_of(includedFolders_.begin(), includedFolders_.end(),
                    [&](const QString& folder) { return PathMatching::folderContains(folder, abbreviated); });
    if (!watched) {
        return decide(false, kReasonNotWatched, abbreviated);
    }
    // The application folders also hold the caches and lists the desktop builds from its entries
    // (mimeinfo.cache, mimeapps.list): none of them is something a person opened.
    if (const QString entries = desktopEntryFolderAbove(abbreviated);
        !entries.isEmpty() && !abbreviated.endsWith(QLatin1String(".desktop"))) {
        return decide(false, kReasonNotDesktopEntry, entries);
    }
    for (const QString& text : whitelistSubstrings_) {
        if (occursIn(text, path)) {
            return decide(true, kReasonWhitelisted, text);
        }
    }
    // The rules are looked at in place, as the folders are.
    const QStringView extension = extensionOfPath(path);
    for (const QString& rule : excludedExtensions_) {
        QStringView bare(rule);
        if (bare.size() > 1 && bare.startsWith(QLatin1Char('.'))) {
            bare = bare.mid(1);
        }
        if (bare.compare(extension, Qt::CaseInsensitive) == 0) {
            return decide(false, kReasonExtensionExcluded, extension.toString());
        }
    }
    for (const QString& folder : excludedPaths_) {
        if (PathMatching::folderContains(folder, abbreviated)) {
            return decide(false, kReasonExcludedPath, folder);
        }
    }
    for (const QString& text : excludedSubstrings_) {
        if (occursIn(text, path)) {
            return decide(false, kReasonExcludedText, text);
        }
    }
    return decide(true, kReasonNotExcluded, QString());
}

}  // namespace quenbrook
