/*
 * Builds, compares, parses and prints object IDs, each a single pointer to data that holds a
 * primary key and a shared scope naming the store and entity. The constructor takes the scope from
 * a small per-thread cache, so IDs made in a run share one. Equality and ordering use the scope's
 * address as a shortcut and fall back on its text. parseURI() reads the form that
 * uriRepresentation() writes and returns its parts, not an ID. A null ID has no data and yields
 * empty strings and a hash of 0.
 */
#include "platform/store/ManagedObjectID.h"

#include <array>
#include <limits>

namespace quenbrook::platform {

static_assert(sizeof(void*) != 8 || sizeof(ManagedObjectID) == 8, "an ID is one pointer");

namespace {

const QString& emptyString() {
    static const QString empty;
    return empty;
}

bool isLowerHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// 8-4-4-4-12 lower-case hex digits.
bool isCanonicalUUID(QStringView s) {
    if (s.size() != 36) {
        return false;
    }
    for (qsizetype i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != u'-' : !isLowerHex(s[i])) {
            return false;
        }
    }
    return true;
}

// An ASCII letter first, then letters, digits or underscores, at most 128 characters in all: Log_2
// passes, 2Log and _Log do not.
bool isEntitySegment(QStringView s) {
    if (s.isEmpty() || s.size() > 128) {
        return false;
    }
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool digit = c >= u'0' && c <= u'9';
        if (i == 0 ? !letter : !(letter || digit || c == u'_')) {
            return false;
        }
    }
    return true;
}

// Reads a p and a decimal number without leading zeros, so p0 and p07 are refused and a key has
// one spelling. The limit of 20 characters is the p plus the 19 digits of the largest qint64.
std::optional<qint64> parseKey(QStringView s) {
    if (s.size() < 2 || s[0] != u'p' || s[1] == u'0' || s.size() > 20) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (qsizetype i = 1; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined. With value at
        // 922337203685477580 a digit 7 gives exactly the maximum and passes; for a digit 8 the
        // bound drops to 922337203685477579 and the key is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<ManagedObjectID::URIParts> ManagedObjectID::parseURI(const QString& text) {
    const QString prefix = QString(kURIScheme) + QStringLiteral("://");
    if (!text.startsWith(prefix)) {
        return std::nullopt;
    }
    const QStringView rest = QStringView(text).mid(prefix.size());
    const qsizetype slash1 = rest.indexOf(u'/');
    if (slash1 < 0) {
        return std::nullopt;
    }
    const QStringView host = rest.left(slash1);
    const QStringView path = rest.mid(slash1 + 1);
    const qsizetype slash2 = path.indexOf(u'/');
    if (slash2 < 0) {
        return std::nullopt;
    }
    const QStringView entity = path.left(slash2);
    const QStringView key = path.mid(slash2 + 1);
    if (!isCanonicalUUID(host) || !isEntitySegment(entity)) {
        return std::nullopt;
    }
    const std::optional<qint64> pk = parseKey(key);
    if (!pk) {
        return std::nullopt;
    }
    return URIParts{host.toString(), entity.toString(), *pk};
}

QExplicitlySharedDataPointer<const ManagedObjectID::Scope> ManagedObjectID::scopeFor(
    const QString& storeUUID, const QString& entityName) {
    // The last few pairs this thread made IDs for: a store makes its IDs in runs of a few entities.
    // Matched by their text, so a pair made anew still holds the same store and entity.
    constexpr size_t kRemembered = 4;
    // One cache per thread needs no lock. Entries are replaced in turn, and an evicted scope lives
    // on while IDs still hold it; a later ID for the same pair then gets a separate but equal
    // scope.
    thread_local std::array<QExplicitlySharedDataPointer<const Scope>, kRemembered> recent;
    thread_local size_t next = 0;
    for (const auto& scope : recent) {
        if (scope && scope->entityName == entityName && scope->storeUUID == storeUUID) {
            return scope;
        }
    }
    auto* scope = new Scope;
    scope->storeUUID = storeUUID;
    scope->entityName = entityName;
    scope->entityHash = ::qHash(entityName);
    QExplicitlySharedDataPointer<const Scope> made(scope);
    recent[next] = made;
    next = (next + 1) % kRemembered;
    return made;
}

ManagedObjectID::ManagedObjectID(const QString& storeUUID, const QString& entityName, qint64 primaryKey,
                                 std::shared_ptr<std::atomic<bool>> temporaryFlag) {
    Data* data = nullptr;
    if (temporaryFlag) {
        auto* flagged = new FlaggedData;
        flagged->temporary = std::move(temporaryFlag);
        flagged->flagged = true;
        data = flagged;
    } else {
        data = new Data;
    }
    data->scope = scopeFor(storeUUID, entityName);
    data->primaryKey = primaryKey;
    d_ = data;
}

// Deleting a FlaggedData through Data would leave its shared flag unreleased, so `flagged` must
// match the type the constructor made.
void ManagedObjectID::release(const Data* data) {
    static_assert(sizeof(void*) != 8 || sizeof(Data) == 24, "a saved object's ID data is 24 bytes");
    if (data->flagged) {
        delete static_cast<const FlaggedData*>(data);
    } else {
        delete data;
    }
}

bool ManagedObjectID::isTemporaryID() const {
    if (!d_ || !d_->flagged) {
        return false;
    }
    const auto* flagged = static_cast<const FlaggedData*>(d_);
    // IDs built with the same flag share it, so clearing it once makes them all permanent.
    return flagged->temporary && flagged->temporary->load();
}

const QString& ManagedObjectID::storeUUID() const {
    return d_ ? d_->scope->storeUUID : emptyString();
}

const QString& ManagedObjectID::entityName() const {
    return d_ ? d_->scope->entityName : emptyString();
}

QString ManagedObjectID::uriRepresentation() const {
    if (!d_) {
        return {};
    }
    return QString(kURIScheme) + QStringLiteral("://") + d_->scope->storeUUID + QLatin1Char('/') +
           d_->scope->entityName + QStringLiteral("/p") + QString::number(d_->primaryKey);
}

bool ManagedObjectID::operator==(const ManagedObjectID& other) const {
    if (d_ == other.d_) {
        return true;
    }
    if (!d_ || !other.d_) {
        return false;
    }
    if (d_->primaryKey != other.d_->primaryKey) {
        return false;
    }
    const Scope& a = *d_->scope;
    const Scope& b = *other.d_->scope;
    return &a == &b || (a.entityName == b.entityName && a.storeUUID == b.storeUUID);
}

bool ManagedObjectID::operator<(const ManagedObjectID& other) const {
    // A null ID sorts before one with data, and of two null IDs neither is less.
    if (!d_ || !other.d_) {
        return !d_ && other.d_;
    }
    const Scope& a = *d_->scope;
    const Scope& b = *other.d_->scope;
    if (&a != &b) {
        if (a.storeUUID != b.storeUUID) {
            return a.storeUUID < b.storeUUID;
        }
        if (a.entityName != b.entityName) {
            return a.entityName < b.entityName;
        }
    }
    return d_->primaryKey < other.d_->primaryKey;
}

size_t ManagedObjectID::hash() const {
    if (!d_) {
        return 0;
    }
    // The store's UUID is left out: IDs differing only in store share a hash and are told apart by
    // ==. entityHash comes from the name's text, so equal IDs hash alike even with separate
    // scopes.
    return ::qHash(d_->primaryKey) ^ (d_->scope->entityHash * 31u);
}

}  // namespace quenbrook::platform
