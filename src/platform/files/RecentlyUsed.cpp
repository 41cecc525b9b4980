#include "platform/files/RecentlyUsed.h"

#include "platform/files/PathMatching.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace quenbrook::platform {

namespace {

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
    return QFile::decodeName(bytes);
}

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
        millis = (digits + QStringLiteral("00")).left(3).toInt();
        base = t.left(dot) + t.mid(end);
    }
    QDateTime result = QDateTime::fromString(base, Qt::ISODate);
    if (!result.isValid()) {
        return {};
    }
    return result.addMSecs(millis).toUTC();
}

std::vector<RecentlyUsed::Entry> RecentlyUsed::parse(const QByteArray& xbel) {
    std::vector<Entry> entries;
    QHash<QString, std::size_t> index;
    QXmlStreamReader xml(xbel);
    bool inBookmark = false;
    QString path;
    QDateTime latest;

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

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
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
                if (attrs.hasAttribute(QLatin1String("modified"))) {
                    keepLater(latest, parseDate(attrs.value(QLatin1String("modified")).toString(), false));
                } else if (attrs.hasAttribute(QLatin1String("timestamp"))) {
                    keepLater(latest, parseDate(attrs.value(QLatin1String("timestamp")).toString(), true));
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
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

RecentlyUsed::RecentlyUsed(QString filePath, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)) {
    reload();
    QMetaObject::invokeMethod(this, &RecentlyUsed::setUpWatcher, Qt::QueuedConnection);
}

RecentlyUsed::~RecentlyUsed() = default;

void RecentlyUsed::setUpWatcher() {
    watcher_ = std::make_unique<QFileSystemWatcher>();
    const QString folder = QFileInfo(filePath_).absolutePath();
    watcher_->addPath(folder);
    if (QFileInfo::exists(filePath_)) {
        watcher_->addPath(filePath_);
    }
    auto changed = [this] {
        reload();
        if (QFileInfo::exists(filePath_) && !watcher_->files().contains(filePath_)) {
            watcher_->addPath(filePath_);
        }
    };
    connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, changed);
    connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, changed);
    // A change between the first read and the watch would otherwise go unseen.
    reload();
}

void RecentlyUsed::reload() {
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(filePath_);
    QByteArray signature;
    if (::stat(encoded.constData(), &st) == 0) {
        signature = QByteArray::number(qulonglong(st.st_ino)) + ':' +
                    QByteArray::number(qlonglong(st.st_size)) + ':' +
                    QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
                    QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
    }
    if (signature == fileSignature_ && !signature.isEmpty()) {
        return;
    }
    fileSignature_ = signature;
    QHash<QString, QDateTime> map;
    QFile file(filePath_);
    if (file.open(QIODevice::ReadOnly)) {
        for (Entry& e : parse(file.readAll())) {
            map.insert(e.path, e.lastUsed);
        }
    }
    {
        std::unique_lock lock(mapMutex_);
        lastUsed_.swap(map);
    }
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
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        return a.lastUsed != b.lastUsed ? a.lastUsed > b.lastUsed : a.path < b.path;
    });
    return found;
}

bool RecentlyUsed::startQuery() {
    if (scopes_.isEmpty()) {
        return false;
    }
    started_ = true;
    gathered_ = false;
    results_.clear();
    const std::uint64_t generation = ++generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (!started_ || generation != generation_) {
                return;
            }
            results_ = evaluate();
            gathered_ = true;
            Q_EMIT gatheringFinished();
        },
        Qt::QueuedConnection);
    return true;
}

void RecentlyUsed::stopQuery() {
    started_ = false;
    gathered_ = false;
    ++generation_;
}

}  // namespace quenbrook::platform
