/*
 * Reads a list of recently used files into a map from path to last use and runs a live query over
 * it by folder and date. A reload marks the shared Reader and starts a worker if none is
 * scheduled; the worker reads and parses without a lock and posts the result to the owning
 * object's thread. There apply swaps the map in, and evaluate filters and sorts it into results.
 * Locks guard the map and the Reader's fields, while the query state belongs to the owning thread.
 */
#include "platform/files/RecentlyUsed.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathMatching.h"
#include "platform/files/RegularFile.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QThread>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace quenbrook::platform {

namespace {

Q_LOGGING_CATEGORY(lcRecentlyUsed, "quenbrook.files.recently-used")

// The local path of a file: href, percent escapes decoded; empty for anything else.
QString localPathOfHref(QStringView href) {
    QStringView rest;
    if (href.startsWith(u"file:///")) {
        rest = href.mid(7);
    } else if (href.startsWith(u"file://localhost/")) {
        rest = href.mid(16);
    } else {
        return {};
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(rest.toUtf8());
    if (bytes.contains('\0')) {
        return {};
    }
    return platform::decodePath(bytes);
}

// An invalid candidate changes nothing, so one unreadable date among an entry's several leaves the
// others in force.
void keepLater(QDateTime& current, const QDateTime& candidate) {
    if (candidate.isValid() && (!current.isValid() || candidate > current)) {
        current = candidate;
    }
}

}  // namespace

QDateTime RecentlyUsed::parseDate(const QString& text, bool secondsCount) {
    const QString t = text.trimmed();
    if (secondsCount) {
        bool ok = false;
        const qint64 seconds = t.toLongLong(&ok);
        if (!ok || seconds < 0 || seconds > 253402300799LL) {
            return {};
        }
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    }
    // Dates look like 2024-03-01T09:15:02.123456Z; Qt reads at most milliseconds, so the fraction
    // is taken apart here.
    QString base = t;
    int millis = 0;
    const int dot = t.indexOf(u'.');
    if (dot >= 0) {
        int end = dot + 1;
        while (end < t.size() && t.at(end).isDigit()) {
            ++end;
        }
        const QString digits = t.mid(dot + 1, end - dot - 1);
        if (digits.isEmpty() || digits.size() > 9) {
            return {};
        }
        // Pads, then cuts without rounding: "5" becomes "500", "07" becomes "070" and "123456"
        // becomes "123". Whatever follows the digits, such as "Z", stays in the base so that the
        // zone is still read.
        millis = (digits + QStringLiteral("00")).left(3).toInt();
        base = t.left(dot) + t.mid(end);
    }
    QDateTime result = QDateTime::fromString(base, Qt::ISODate);
    if (!result.isValid()) {
        return {};
    }
    return result.addMSecs(millis).toUTC();
}

// Entries come out in the order their paths first appear, one for each path; a bookmark without a
// local path or a valid date leaves none. The index gives a path's position in the list, so a
// repeated path can only move its date forward: 10:00 followed by 09:00 stays 10:00.
std::vector<RecentlyUsed::Entry> RecentlyUsed::parse(const QByteArray& xbel) {
    std::vector<Entry> entries;
    QHash<QString, std::size_t> index;
    QXmlStreamReader xml(xbel);
    bool inBookmark = false;
    QString path;
    QDateTime latest;

    // Closes the bookmark being collected, at its end tag or when another bookmark starts.
    // Clearing the flag makes a second call do nothing.
    auto finish = [&] {
        if (inBookmark && !path.isEmpty() && latest.isValid()) {
            auto it = index.find(path);
            if (it == index.end()) {
                index.insert(path, entries.size());
                entries.push_back({path, latest});
            } else {
                keepLater(entries[*it].lastUsed, latest);
            }
        }
        inBookmark = false;
    };

    // Counts the elements open at the moment, so siblings never add up to the limit. The 33rd
    // nested level ends the parse, and a bookmark still open then is dropped.
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Deep nesting only comes from a hostile file, and each level that declares a namespace
            // makes every later element dearer to read.
            if (++depth > kMaximumDepth) {
                break;
            }
            const QXmlStreamAttributes attrs = xml.attributes();
            if (xml.name() == u"bookmark" && xml.namespaceUri().isEmpty()) {
                finish();
                inBookmark = true;
                path = localPathOfHref(attrs.value(QLatin1String("href")));
                if (!path.startsWith(u'/')) {
                    path.clear();
                }
                latest = {};
                keepLater(latest, parseDate(attrs.value(QLatin1String("modified")).toString(), false));
                keepLater(latest, parseDate(attrs.value(QLatin1String("visited")).toString(), false));
            } else if (inBookmark && xml.name() == u"application") {
                // The timestamp counts seconds and is consulted only where the modified attribute
                // is absent, not where it fails to parse.
                if (attrs.hasAttribute(QLatin1String("modified"))) {
                    keepLater(latest, parseDate(attrs.value(QLatin1String("modified")).toString(), false));
                } else if (attrs.hasAttribute(QLatin1String("timestamp"))) {
                    keepLater(latest, parseDate(attrs.value(QLatin1String("timestamp")).toString(), true));
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == u"bookmark" && xml.namespaceUri().isEmpty()) {
                finish();
            }
        }
    }
    // A file cut off in the middle still yields the entries read before the cut; an unfinished
    // bookmark is not trusted.
    return entries;
}

QString RecentlyUsed::defaultFilePath() {
    return Paths::dataHome() + QStringLiteral("/recently-used.xbel");
}

RecentlyUsed& RecentlyUsed::shared() {
    static RecentlyUsed* instance = [] {
        auto* created = new RecentlyUsed(defaultFilePath());
        // Whatever thread asked first, the watcher and the query live on the main thread.
        if (QCoreApplication::instance() && created->thread() != QCoreApplication::instance()->thread()) {
            created->moveToThread(QCoreApplication::instance()->thread());
        }
        return created;
    }();
    return *instance;
}

// What the worker and the owning object share. `owner` is cleared under the lock when the object
// goes, so a finished read is never handed to a destroyed object.
struct RecentlyUsed::Reader {
    std::mutex mutex;
    RecentlyUsed* owner = nullptr;
    QString path;
    bool scheduled = false;
    // Asks for one more pass. Requests made during a read merge here: if 2, 3 and 4 come while 1
    // is being read, a single further read answers them all and reports 4.
    bool again = false;
    int latestRequest = 0;
    QByteArray signature;  // of the bytes last handed over
    QString lastRefusal;   // logged once until the file is readable again

    static void run(const std::shared_ptr<Reader>& reader);
};

// Ends with bytes and a signature, with a refusal, or with all fields empty when the path leads to
// nothing. The last counts as an empty list, not as a failure.
RecentlyUsed::FileRead RecentlyUsed::readFile(const QString& path) {
    FileRead result;
    const QByteArray encoded = platform::encodePath(path);
    // Non-blocking, so a named pipe in the file's place cannot hold the reader in open().
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            result.refusal =
                QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        return result;
    }
    struct stat st {};
    // Examines the opened descriptor and not the path, so the checks hold for the very file that
    // is read, even when another is renamed into place meanwhile.
    if (::fstat(fd, &st) != 0) {
        result.refusal =
            QStringLiteral("cannot be examined (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.refusal = QStringLiteral("is %1, not a regular file").arg(RegularFile::kindOf(st.st_mode));
        ::close(fd);
        return result;
    }
    const QString tooLarge = QStringLiteral("is larger than %1 MB").arg(kMaximumFileSize / (1024 * 1024));
    if (st.st_size > kMaximumFileSize) {
        result.refusal = tooLarge;
        ::close(fd);
        return result;
    }
    // Taken before the bytes are read, so a later write that alters size or time gives a different
    // signature on the next pass. A file renamed into place normally differs by its inode number
    // already.
    result.signature =
        QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':' +
        QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) +
        '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.refusal =
                QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return result;
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read.
        if (bytes.size() + n > kMaximumFileSize) {
            result.refusal = tooLarge;
            ::close(fd);
            return result;
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    result.bytes = std::move(bytes);
    return result;
}

// Loops until no request is left, reading and parsing between two holds of the lock. Clearing
// scheduled in the same hold that finds again false leaves no gap in which a reload could rely on
// a worker about to end.
void RecentlyUsed::Reader::run(const std::shared_ptr<Reader>& reader) {
    for (;;) {
        int request = 0;
        QString path;
        QByteArray previous;
        {
            std::lock_guard lock(reader->mutex);
            if (!reader->again || !reader->owner) {
                reader->scheduled = false;
                return;
            }
            reader->again = false;
            request = reader->latestRequest;
            path = reader->path;
            previous = reader->signature;
        }
        FileRead read = readFile(path);
        std::optional<QHash<QString, QDateTime>> map;
        // An unchanged signature saves the parse, and the owner keeps its dates. An empty one, for
        // a file that is not there, always yields an empty map, which is how a deleted list clears
        // the old dates.
        if (read.refusal.isEmpty() && (read.signature != previous || read.signature.isEmpty())) {
            map.emplace();
            for (Entry& e : parse(read.bytes)) {
                map->insert(e.path, e.lastUsed);
            }
        }
        std::lock_guard lock(reader->mutex);
        if (!read.refusal.isEmpty()) {
            if (read.refusal != reader->lastRefusal) {
                qCWarning(lcRecentlyUsed, "The recently used list %s %s; it is ignored until it is replaced.",
                          qPrintable(path), qPrintable(read.refusal));
            }
            reader->lastRefusal = read.refusal;
            reader->signature.clear();
        } else {
            reader->lastRefusal.clear();
            reader->signature = read.signature;
        }
        // The check and the posting share one hold of the lock that the destructor also takes, so
        // the owner cannot go in between. Without an owner, the next turn ends the worker.
        if (!reader->owner) {
            continue;
        }
        QMetaObject::invokeMethod(
            reader->owner,
            [owner = reader->owner, request, map = std::move(map)]() mutable {
                if (map) {
                    owner->apply(std::move(*map));
                }
                // This is the newest request known when the read began. A reload made since still
                // counts as loading and holds the gathering back for its own result.
                owner->appliedLoads_ = std::max(owner->appliedLoads_, request);
                if (owner->gatherAfterLoad_ && owner->started_ && !owner->isLoading()) {
                    owner->gather();
                }
                Q_EMIT owner->loaded();
            },
            Qt::QueuedConnection);
    }
}

RecentlyUsed::RecentlyUsed(QString filePath, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), reader_(std::make_shared<Reader>()) {
    reader_->owner = this;
    reader_->path = filePath_;
    reload();
    // Queued so that the watcher is created on the thread the object ends up on: shared may still
    // move it, and pending calls move along.
    QMetaObject::invokeMethod(this, &RecentlyUsed::setUpWatcher, Qt::QueuedConnection);
}

RecentlyUsed::~RecentlyUsed() {
    std::lock_guard lock(reader_->mutex);
    reader_->owner = nullptr;
}

void RecentlyUsed::setUpWatcher() {
    watcher_ = std::make_unique<QFileSystemWatcher>();
    const QString folder = QFileInfo(filePath_).absolutePath();
    watcher_->addPath(folder);
    auto changed = [this] { reload(); };
    connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, changed);
    connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, changed);
    watchFileIfRegular();
    // A change between the first read and the watch would otherwise go unseen.
    reload();
}

void RecentlyUsed::reload() {
    ++requestedLoads_;
    bool start = false;
    {
        std::lock_guard lock(reader_->mutex);
        reader_->again = true;
        reader_->latestRequest = requestedLoads_;
        start = !reader_->scheduled;
        reader_->scheduled = true;
    }
    if (start) {
        DispatchQueue::global().async([reader = reader_] { Reader::run(reader); });
    }
}

// Watching the folder alone can miss writes made in place, and the watcher drops a file that is
// removed or renamed over. Each applied map therefore tries to add the file again.
void RecentlyUsed::watchFileIfRegular() {
    if (watcher_ && QFileInfo(filePath_).isFile() && !watcher_->files().contains(filePath_)) {
        watcher_->addPath(filePath_);
    }
}

void RecentlyUsed::apply(QHash<QString, QDateTime> map) {
    watchFileIfRegular();
    {
        std::unique_lock lock(mapMutex_);
        lastUsed_.swap(map);
    }
    // Before the first gathering there is nothing to compare with, and gather will evaluate this
    // map itself. Afterwards a use outside the scopes leaves the results equal and sends no
    // signal.
    if (started_ && gathered_) {
        std::vector<Entry> fresh = evaluate();
        if (fresh != results_) {
            results_ = std::move(fresh);
            Q_EMIT updated();
        }
    }
}

std::optional<QDateTime> RecentlyUsed::lastUsedDate(const QString& path) const {
    std::shared_lock lock(mapMutex_);
    auto it = lastUsed_.constFind(path);
    if (it == lastUsed_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void RecentlyUsed::setSearchScopes(const QStringList& folders) {
    scopes_ = folders;
}
QStringList RecentlyUsed::searchScopes() const {
    return scopes_;
}
void RecentlyUsed::setPredicateDate(const QDateTime& laterThan) {
    predicateDate_ = laterThan;
}

// An invalid predicate date lets every date through, while an empty scope list lets nothing
// through.
std::vector<RecentlyUsed::Entry> RecentlyUsed::evaluate() const {
    std::vector<Entry> found;
    std::shared_lock lock(mapMutex_);
    for (auto it = lastUsed_.constBegin(); it != lastUsed_.constEnd(); ++it) {
        if (predicateDate_.isValid() && !(it.value() > predicateDate_)) {
            continue;
        }
        const bool inScope = std::any_of(scopes_.cbegin(), scopes_.cend(), [&](const QString& scope) {
            return PathMatching::folderContains(scope, it.key());
        });
        if (inScope) {
            found.push_back({it.key(), it.value()});
        }
    }
    // The hash has no fixed order, so equal dates are ordered by path; otherwise apply could
    // report a change where only the order differed.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        return a.lastUsed != b.lastUsed ? a.lastUsed > b.lastUsed : a.path < b.path;
    });
    return found;
}

// Starting a running query begins it anew with empty results. The generation voids earlier queued
// calls: after a first start, a stop and a start it is 3, so the call carrying 1 does nothing.
bool RecentlyUsed::startQuery() {
    if (scopes_.isEmpty()) {
        return false;
    }
    started_ = true;
    gathered_ = false;
    gatherAfterLoad_ = false;
    results_.clear();
    const std::uint64_t generation = ++generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (!started_ || generation != generation_) {
                return;
            }
            // The gathering reports what the file holds, so a read still on its way comes first.
            if (isLoading()) {
                gatherAfterLoad_ = true;
                return;
            }
            gather();
        },
        Qt::QueuedConnection);
    return true;
}

void RecentlyUsed::gather() {
    gatherAfterLoad_ = false;
    results_ = evaluate();
    gathered_ = true;
    Q_EMIT gatheringFinished();
}

// The last results stay readable until the next start. Raising the generation voids a gathering
// that is still queued.
void RecentlyUsed::stopQuery() {
    started_ = false;
    gatherAfterLoad_ = false;
    gathered_ = false;
    ++generation_;
}

}  // namespace quenbrook::platform
