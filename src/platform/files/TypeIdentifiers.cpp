#include "platform/files/TypeIdentifiers.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace quenbrook::platform {

namespace {

// The program's identifiers and their direct parents.
const QHash<QString, QStringList>& hierarchy() {
    static const QHash<QString, QStringList> table = {
        {TypeIdentifiers::kItem, {}},
        {TypeIdentifiers::kContent, {}},
        {TypeIdentifiers::kData, {TypeIdentifiers::kItem}},
        {TypeIdentifiers::kDirectory, {TypeIdentifiers::kItem}},
        {TypeIdentifiers::kFolder, {TypeIdentifiers::kDirectory}},
        {TypeIdentifiers::kPackage, {TypeIdentifiers::kDirectory}},
        {TypeIdentifiers::kBundle, {TypeIdentifiers::kDirectory}},
        {TypeIdentifiers::kApplication, {TypeIdentifiers::kItem}},
        {TypeIdentifiers::kApplicationBundle,
         {TypeIdentifiers::kApplication, TypeIdentifiers::kBundle, TypeIdentifiers::kPackage}},
        {TypeIdentifiers::kText, {TypeIdentifiers::kData, TypeIdentifiers::kContent}},
        {TypeIdentifiers::kCompositeContent, {TypeIdentifiers::kContent}},
        {TypeIdentifiers::kPDF, {TypeIdentifiers::kData, TypeIdentifiers::kCompositeContent}},
        {TypeIdentifiers::kImage, {TypeIdentifiers::kData, TypeIdentifiers::kContent}},
        {TypeIdentifiers::kMovie, {TypeIdentifiers::kData, TypeIdentifiers::kContent}},
        {TypeIdentifiers::kAudio, {TypeIdentifiers::kData, TypeIdentifiers::kContent}},
        {TypeIdentifiers::kURL, {TypeIdentifiers::kData}},
        {TypeIdentifiers::kFileURL, {TypeIdentifiers::kURL}},
    };
    return table;
}

// MIME types with an identifier of their own. Whole media-type families are mapped below.
const QHash<QString, QString>& mimeTable() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("inode/directory"), TypeIdentifiers::kFolder},
        {QStringLiteral("application/x-desktop"), TypeIdentifiers::kApplicationBundle},
        {QStringLiteral("text/plain"), TypeIdentifiers::kText},
        {QStringLiteral("application/pdf"), TypeIdentifiers::kPDF},
        {QStringLiteral("application/octet-stream"), TypeIdentifiers::kData},
        // Office documents: text, spreadsheets and presentations.
        {QStringLiteral("application/msword"), TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.ms-excel"), TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.ms-powerpoint"), TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
         TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
         TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
         TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.oasis.opendocument.text"), TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"),
         TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.oasis.opendocument.presentation"),
         TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.apple.pages"), TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.apple.numbers"), TypeIdentifiers::kCompositeContent},
        {QStringLiteral("application/vnd.apple.keynote"), TypeIdentifiers::kCompositeContent},
    };
    return table;
}

QMimeDatabase& mimeDatabase() {
    static QMimeDatabase database;
    return database;
}

// The MIME types of file names, by name alone. The database answers under one lock that every
// thread shares, and a batch of file events asks it for thousands of names from several threads at
// once. A name that only patterns of the form "*.ending" can match gets the same answer as any
// other name with the same text from its first dot on (each such pattern looks at the name's end
// only, and every ending it can match starts at a dot), so those answers are kept per ending. Names a
// pattern of another form could match, whole names ("Makefile") and other wildcards ("README*",
// "*.[1-9]", "*~"), and names without a dot are asked of the database every time. The patterns come
// from the type folders' pattern lists ("globs2", the database's own source); every few seconds, as
// often as the database looks for changed type files, the lists are looked at again and the kept
// answers go when one changed. Where a type folder has no such list nothing is kept.
class NameTypeCache {
  public:
    QMimeType mimeTypeForName(const QString& name) {
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            return mimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        }
        const QString ending = name.mid(dot);
        {
            std::shared_lock lock(mutex_);
            if (checked_.isValid() && checked_.elapsed() < kCheckMilliseconds) {
                if (!otherPatterns_ || otherPatterns_->match(name).hasMatch()) {
                    lock.unlock();
                    return mimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
                }
                const auto found = byEnding_.constFind(ending);
                if (found != byEnding_.constEnd()) {
                    return found.value();
                }
            }
        }
        std::unique_lock lock(mutex_);
        if (!checked_.isValid() || checked_.elapsed() >= kCheckMilliseconds) {
            const QStringList lists = patternLists();
            if (!checked_.isValid() || lists != lists_) {
                lists_ = lists;
                otherPatterns_ = patternsNotByEnding(lists);
                byEnding_.clear();
            }
            checked_.start();
        }
        const QMimeType mime = mimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (otherPatterns_ && !otherPatterns_->match(name).hasMatch()) {
            byEnding_.insert(ending, mime);
        }
        return mime;
    }

  private:
    static constexpr qint64 kCheckMilliseconds = 5000;

    // Each type folder's pattern list with its size and time of change, in the database's order; an
    // entry without a list where a folder has none.
    static QStringList patternLists() {
        QStringList lists;
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                       QStandardPaths::LocateDirectory)) {
            const QFileInfo list(folder + QStringLiteral("/globs2"));
            lists << (list.isFile() ? QStringLiteral("%1|%2|%3")
                                          .arg(list.filePath())
                                          .arg(list.size())
                                          .arg(list.lastModified().toMSecsSinceEpoch())
                                    : QStringLiteral("|") + folder);
        }
        return lists;
    }

    // Every listed pattern not of the form "*.ending", as one expression that matches a whole name,
    // ignoring case (a pattern that minds case then only sends more names to the database); none when
    // a folder has no list. A list line is "weight:type:pattern", and ":flags" after it.
    static std::optional<QRegularExpression> patternsNotByEnding(const QStringList& lists) {
        static const QRegularExpression byEnding(QStringLiteral("^\\*\\.[^*?\\[\\]]+$"));
        QStringList alternatives;
        for (const QString& entry : lists) {
            const QString path = entry.section(QLatin1Char('|'), 0, 0);
            QFile file(path);
            if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
                    continue;
                }
                QString pattern = line.section(QLatin1Char(':'), 2);
                if (pattern.endsWith(QLatin1String(":cs"))) {
                    pattern.chop(3);
                } else if (pattern.endsWith(QLatin1Char(':'))) {
                    pattern.chop(1);
                }
                if (!pattern.isEmpty() && !byEnding.match(pattern).hasMatch()) {
                    alternatives << QRegularExpression::wildcardToRegularExpression(
                        pattern, QRegularExpression::UnanchoredWildcardConversion);
                }
            }
        }
        // With no such pattern, an expression that matches nothing.
        QRegularExpression expression(
            alternatives.isEmpty() ? QStringLiteral("(?!)")
                                   : QStringLiteral("\\A(?:%1)\\z").arg(alternatives.join(QLatin1Char('|'))),
            QRegularExpression::CaseInsensitiveOption);
        // Compiled now: the threads then only read it.
        expression.optimize();
        return expression;
    }

    std::shared_mutex mutex_;
    QElapsedTimer checked_;
    QStringList lists_;
    std::optional<QRegularExpression> otherPatterns_;
    QHash<QString, QMimeType> byEnding_;
};

QMimeType mimeTypeForFileName(const QString& name) {
    static NameTypeCache cache;
    return cache.mimeTypeForName(name);
}

QString mappedIdentifier(const QString& canonicalMime) {
    const auto& table = mimeTable();
    const auto found = table.constFind(canonicalMime);
    if (found != table.constEnd()) {
        return found.value();
    }
    if (canonicalMime.startsWith(QLatin1String("image/"))) {
        return TypeIdentifiers::kImage;
    }
    if (canonicalMime.startsWith(QLatin1String("video/"))) {
        return TypeIdentifiers::kMovie;
    }
    if (canonicalMime.startsWith(QLatin1String("audio/"))) {
        return TypeIdentifiers::kAudio;
    }
    return {};
}

bool looksLikeMimeName(const QString& identifier) {
    return identifier.contains(QLatin1Char('/'));
}

// Everything an identifier conforms to, itself included. Computed once per identifier: filter passes
// ask the same few identifiers for every item.
QSet<QString> computeClosure(const QString& identifier) {
    QSet<QString> result;
    QStringList pending{identifier};
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        if (current.isEmpty() || result.contains(current)) {
            continue;
        }
        result.insert(current);
        const auto& table = hierarchy();
        const auto known = table.constFind(current);
        if (known != table.constEnd()) {
            pending += known.value();
            continue;
        }
        if (!looksLikeMimeName(current)) {
            continue;
        }
        const QMimeType mime = mimeDatabase().mimeTypeForName(current);
        if (!mime.isValid()) {
            continue;
        }
        // Every file type is an item, even those without parents (inode/fifo).
        pending << TypeIdentifiers::kItem << mime.name() << mappedIdentifier(mime.name());
        pending += mime.allAncestors();
    }
    return result;
}

const QSet<QString>& closureOf(const QString& identifier) {
    // The last identifier asked on this thread: a pass over many items asks the same few again and
    // again, and is answered without the lock or a hash of the name.
    thread_local QString lastIdentifier;
    thread_local const QSet<QString>* lastClosure = nullptr;
    if (lastClosure && identifier == lastIdentifier) {
        return *lastClosure;
    }
    static std::mutex mutex;
    // A node map: a closure stays where it is while others are added (a QHash moves its values when
    // it grows, under a reader on another thread that holds one). Nothing is ever removed.
    static std::unordered_map<QString, QSet<QString>> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(identifier);
    if (found == cache.end()) {
        found = cache.emplace(identifier, computeClosure(identifier)).first;
    }
    lastIdentifier = identifier;
    lastClosure = &found->second;
    return found->second;
}

}  // namespace

QString TypeIdentifiers::identifierForMimeType(const QString& mimeName) {
    if (mimeName.isEmpty()) {
        return {};
    }
    const QMimeType mime = mimeDatabase().mimeTypeForName(mimeName);
    const QString canonical = mime.isValid() ? mime.name() : mimeName;
    const QString mapped = mappedIdentifier(canonical);
    return mapped.isEmpty() ? canonical : mapped;
}

QString TypeIdentifiers::identifierForPath(const QString& path, Kind kind) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (kind == Kind::Directory) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
        if (isPackageExtension(extension)) {
            const QString lower = extension.toLower();
            if (lower == QLatin1String("app")) {
                return kApplicationBundle;
            }
            if (lower == QLatin1String("bundle") || lower == QLatin1String("framework") ||
                lower == QLatin1String("plugin")) {
                return kBundle;
            }
            return kPackage;
        }
        return kFolder;
    }
    QMimeType mime = mimeTypeForFileName(name);
    if (mime.isDefault()) {
        if (kind != Kind::RegularFile) {
            return kItem;
        }
        mime = mimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    }
    // A type the database gave carries its canonical name already: no second question under the
    // database's lock, which every reading thread shares.
    if (!mime.isValid()) {
        return identifierForMimeType(mime.name());
    }
    const QString mapped = mappedIdentifier(mime.name());
    return mapped.isEmpty() ? mime.name() : mapped;
}

QString TypeIdentifiers::identifierForExtension(const QString& extension) {
    if (extension.isEmpty()) {
        return {};
    }
    const QMimeType mime =
        mimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault()) {
        return {};
    }
    return identifierForMimeType(mime.name());
}

bool TypeIdentifiers::conformsTo(const QString& identifier, const QString& parent) {
    if (identifier.isEmpty() || parent.isEmpty()) {
        return false;
    }
    if (identifier == parent) {
        return true;
    }
    return closureOf(identifier).contains(parent);
}

bool TypeIdentifiers::conformsToAny(const QString& identifier, const QStringList& parents) {
    if (identifier.isEmpty() || parents.isEmpty()) {
        return false;
    }
    const QSet<QString>* closure = nullptr;
    for (const QString& parent : parents) {
        if (parent.isEmpty()) {
            continue;
        }
        if (identifier == parent) {
            return true;
        }
        if (!closure) {
            closure = &closureOf(identifier);
        }
        if (closure->contains(parent)) {
            return true;
        }
    }
    return false;
}

bool TypeIdentifiers::isKnown(const QString& identifier) {
    if (hierarchy().contains(identifier)) {
        return true;
    }
    return looksLikeMimeName(identifier) && mimeDatabase().mimeTypeForName(identifier).isValid();
}

const QStringList& TypeIdentifiers::packageExtensions() {
    // Application and plug-in bundles, and the document packages among the document kinds.
    static const QStringList extensions = {
        QStringLiteral("app"),    QStringLiteral("bundle"), QStringLiteral("framework"),
        QStringLiteral("plugin"), QStringLiteral("pages"),  QStringLiteral("numbers"),
        QStringLiteral("key"),
    };
    return extensions;
}

bool TypeIdentifiers::isPackageExtension(const QString& extension) {
    return !extension.isEmpty() && packageExtensions().contains(extension, Qt::CaseInsensitive);
}

}  // namespace quenbrook::platform
