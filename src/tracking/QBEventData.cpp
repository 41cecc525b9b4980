/*
 * Makes the records of file uses and works out their dates. The factories all end in the longer
 * eventWithPath; those given only a file first choose a date, the current time or the latest of
 * three sources. Each record guards its fields with its own mutex, while the replaceable source of
 * recently-used dates is one for the whole process and has a separate lock.
 */
#include "tracking/QBEventData.h"

#include "kit/logging/Log.h"
#include "platform/files/NativePath.h"
#include "platform/files/RecentlyUsed.h"
#include "platform/foundation/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/xattr.h>

#include <cstring>

namespace quenbrook {

namespace {

std::mutex lookupMutex;
// Hands out a reference, so lookupMutex must be held for as long as it is used. The static inside
// is built on the first call, which makes it usable during the start-up of other files.
QBEventData::LastUsedLookup& lookupOverride() {
    static QBEventData::LastUsedLookup lookup;
    return lookup;
}

std::optional<QDateTime> recentlyUsedDate(const QString& path) {
    QBEventData::LastUsedLookup lookup;
    {
        // Copied under the lock and called outside it: a slow lookup then holds nobody up, and one
        // replaced meanwhile still finishes on its copy.
        std::lock_guard lock(lookupMutex);
        lookup = lookupOverride();
    }
    // A replacement has the last word: when it returns nothing, the shared list is not asked.
    if (lookup) {
        return lookup(path);
    }
    return platform::RecentlyUsed::shared().lastUsedDate(path);
}

// Missing and invalid candidates change nothing, and on a tie the current date stays. Any valid
// candidate fills an empty current.
void keepLater(std::optional<QDateTime>& current, const std::optional<QDateTime>& candidate) {
    if (candidate && candidate->isValid() && (!current || *candidate > *current)) {
        current = candidate;
    }
}

// Starts at the highest byte, so the result does not depend on the machine's byte order: 01 02
// followed by six zeros gives 2, then 2 * 256 + 1 = 513. Shifting is done unsigned and the sign
// returns with the cast, so eight FF bytes give -1.
std::int64_t readLittleEndian64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return static_cast<std::int64_t>(v);
}

}  // namespace

void QBEventData::setLastUsedLookup(LastUsedLookup lookup) {
    std::lock_guard lock(lookupMutex);
    lookupOverride() = std::move(lookup);
}

QBEventDataRef QBEventData::eventWithPath(const QString& path, const QDateTime& date,
                                          const QString& appBundleID) {
    return eventWithPath(path, date, appBundleID, {}, {}, {});
}

QBEventDataRef QBEventData::eventWithPath(const QString& path, const QDateTime& date,
                                          const QString& appBundleID, const QString& source,
                                          const QString& callbackURL, const QString& displayPath) {
    // The fields are set without the lock because no other thread can know the record yet. Flags
    // and the two booleans keep their defaults.
    auto e = std::make_shared<QBEventData>();
    e->path_ = path;
    e->date_ = date;
    e->appBundleID_ = appBundleID;
    e->source_ = source;
    e->callbackURL_ = callbackURL;
    e->displayPath_ = displayPath;
    return e;
}

QBEventDataRef QBEventData::eventWithFileAtPath(const QString& path, const QString& appBundleID) {
    return eventWithFileAtPath(path, appBundleID, {}, {}, {});
}

QBEventDataRef QBEventData::eventWithFileAtPath(const QString& path, const QString& appBundleID,
                                                const QString& source, const QString& callbackURL,
                                                const QString& displayPath) {
    QDateTime date;
    if (!source.isEmpty()) {
        date = platform::Clock::now();
    } else {
        date = actualModificationDateForFileAtPath(path);
        QB_LOG_DEBUG(QStringLiteral("Actual modification date for %1 is %2")
                         .arg(path, date.toString(Qt::ISODateWithMs)));
    }
    return eventWithPath(path, date, appBundleID, source, callbackURL, displayPath);
}

QDateTime QBEventData::actualModificationDateForFileAtPath(const QString& path) {
    // A relative path would be looked up against the working directory, so it gets the current
    // time and no file is touched.
    if (path.isEmpty() || !path.startsWith(u'/')) {
        return platform::Clock::now();
    }
    std::optional<QDateTime> found;
    const QFileInfo info(path);
    if (info.exists()) {
        keepLater(found, info.lastModified());
    }
    // Asked even when the file doesn't exist, so a missing file can still get a date from the
    // list. With a modification at 10:00, a list entry at 12:00 and no attribute, the result is
    // 12:00.
    keepLater(found, recentlyUsedDate(path));
    keepLater(found, lastUsedDateFromXAttrForFileAtPath(path));
    return found ? *found : platform::Clock::now();
}

std::optional<QDateTime> QBEventData::lastUsedDateFromXAttrForFileAtPath(const QString& path) {
    const QByteArray encoded = platform::encodePath(path);
    // A size of 0 asks only for the attribute's length. A missing attribute or file gives -1,
    // which fails the check like any other length.
    const ssize_t size = getxattr(encoded.constData(), kLastUsedDateXAttr, nullptr, 0);
    if (size != 16) {
        return std::nullopt;
    }
    unsigned char bytes[16];
    // The length is checked again because the attribute can change between the two calls; one that
    // has grown no longer fits the buffer and gives -1.
    if (getxattr(encoded.constData(), kLastUsedDateXAttr, bytes, sizeof bytes) != 16) {
        return std::nullopt;
    }
    const std::int64_t seconds = readLittleEndian64(bytes);
    const std::int64_t nanos = readLittleEndian64(bytes + 8);
    // Beyond what a date can hold, the attribute is garbage rather than a moment.
    constexpr std::int64_t kLimit = 253402300799LL;
    // Must come before the conversion: seconds are multiplied by 1000 there, and an unchecked
    // 64-bit value could overflow.
    if (seconds < -kLimit || seconds > kLimit || nanos < -4'000'000'000LL || nanos > 4'000'000'000LL) {
        return std::nullopt;
    }
    // Fractions of a millisecond are dropped: 1700000000 seconds and 250999999 nanoseconds give
    // 1700000000250.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanos / 1'000'000, Qt::UTC);
}

// Getters return a copy made under the lock. Each call locks for itself, so two properties read
// one after the other may come from before and after another thread's change.
#define QB_EVENT_PROPERTY(Type, getter, setter, member) \
    Type QBEventData::getter() const {                  \
        std::lock_guard lock(mutex_);                   \
        return member;                                  \
    }                                                   \
    void QBEventData::setter(const Type& value) {       \
        std::lock_guard lock(mutex_);                   \
        member = value;                                 \
    }

QB_EVENT_PROPERTY(QString, path, setPath, path_)
QB_EVENT_PROPERTY(QDateTime, date, setDate, date_)
QB_EVENT_PROPERTY(QString, appBundleID, setAppBundleID, appBundleID_)
QB_EVENT_PROPERTY(QString, source, setSource, source_)
QB_EVENT_PROPERTY(QString, callbackURL, setCallbackURL, callbackURL_)
QB_EVENT_PROPERTY(QString, displayPath, setDisplayPath, displayPath_)
QB_EVENT_PROPERTY(std::uint64_t, flags, setFlags, flags_)
QB_EVENT_PROPERTY(bool, explicitlyAdded, setExplicitlyAdded, explicitlyAdded_)
QB_EVENT_PROPERTY(bool, firstLaunchLookBack, setFirstLaunchLookBack, firstLaunchLookBack_)
#undef QB_EVENT_PROPERTY

std::size_t QBEventData::hash() const {
    // Uses the path alone, to agree with isEqual. A record held in a hashed container must not get
    // a new path, or it would no longer be found there.
    return qHash(path());
}

QString QBEventData::description() const {
    // One lock covers all four fields, so they belong to the same moment. The members are read
    // directly because the getters would lock the same mutex again.
    std::lock_guard lock(mutex_);
    return QStringLiteral("%1 at %2. Bundle ID: %3. Flags: %4")
        .arg(path_, date_.toString(Qt::ISODateWithMs), appBundleID_)
        .arg(flags_);
}

}  // namespace quenbrook
