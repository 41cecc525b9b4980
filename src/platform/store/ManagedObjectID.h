#pragma once

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QMetaType>
#include <QSharedData>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quenbrook::platform {

// The identity of a stored object: store UUID + entity + primary key. The key is allocated when the
// object is inserted and never changes or gets reused, so an ID (and its URI) stays valid for the
// life of the object, across restarts. The ID reports itself temporary until the object reached the
// file or got permanent IDs (ManagedObjectContext::obtainPermanentIDs); all copies of an ID share
// that flag. Equality and hashing ignore it.
//
// URI form: "x-quenbrook-object://<store-uuid, lower case>/<Entity>/p<key>", e.g.
// "x-quenbrook-object://6f1c2a9e-0d3b-4c2e-9a51-2f7d1c0b8e44/FileItem/p42". The text is unchanged by
// QUrl (lower-case scheme and host, nothing to escape), so it travels in text/uri-list.
class ManagedObjectID {
  public:
    static constexpr QLatin1StringView kURIScheme{"x-quenbrook-object"};

    // The parts of a well-formed URI; says nothing about whether the store or entity exists.
    struct URIParts {
        QString storeUUID;  // canonical lower case, 36 characters
        QString entityName;
        qint64 primaryKey = 0;
    };
    // Strict: exactly the scheme, a canonical lower-case UUID as host, one entity segment of
    // letters, digits and '_' starting with a letter, and "p" + a positive decimal key without
    // leading zeros that fits 63 bits; no user, port, query, fragment or extra segment.
    static std::optional<URIParts> parseURI(const QString& text);

    ManagedObjectID() = default;  // the null ID
    ManagedObjectID(const QString& storeUUID, const QString& entityName, qint64 primaryKey,
                    std::shared_ptr<std::atomic<bool>> temporaryFlag = nullptr);
    ManagedObjectID(const ManagedObjectID& other) noexcept : d_(other.d_) {
        if (d_) {
            d_->ref.ref();
        }
    }
    ManagedObjectID(ManagedObjectID&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
    ManagedObjectID& operator=(const ManagedObjectID& other) noexcept {
        ManagedObjectID copy(other);
        std::swap(d_, copy.d_);
        return *this;
    }
    ManagedObjectID& operator=(ManagedObjectID&& other) noexcept {
        std::swap(d_, other.d_);
        return *this;
    }
    ~ManagedObjectID() {
        if (d_ && !d_->ref.deref()) {
            release(d_);
        }
    }

    bool isNull() const { return !d_; }
    const QString& storeUUID() const;
    const QString& entityName() const;
    qint64 primaryKey() const { return d_ ? d_->primaryKey : 0; }
    bool isTemporaryID() const;

    QString uriRepresentation() const;

    bool operator==(const ManagedObjectID& other) const;
    bool operator!=(const ManagedObjectID& other) const { return !(*this == other); }
    // An arbitrary but stable order (store, entity, key), for sets and sorted output.
    bool operator<(const ManagedObjectID& other) const;
    size_t hash() const;

  private:
    // The store and entity, shared by the IDs made one after another for the same pair (an ID is
    // kept per stored object, so the pair is not repeated in each).
    struct Scope : QSharedData {
        QString storeUUID;
        QString entityName;
        size_t entityHash = 0;
    };
    // An ID is kept per stored object (with its row, and in every object of it), so its data is one
    // small block: the count of copies, the scope and the key. Only the IDs of objects not saved yet
    // carry the flag they share with the store (a larger block, told apart by `flagged`).
    struct Data {
        mutable QAtomicInt ref{1};
        bool flagged = false;
        QExplicitlySharedDataPointer<const Scope> scope;
        qint64 primaryKey = 0;
    };
    struct FlaggedData : Data {
        std::shared_ptr<std::atomic<bool>> temporary;
    };
    static void release(const Data* data);
    static QExplicitlySharedDataPointer<const Scope> scopeFor(const QString& storeUUID,
                                                              const QString& entityName);
    const Data* d_ = nullptr;
};

inline size_t qHash(const ManagedObjectID& id, size_t seed = 0) {
    return id.hash() ^ seed;
}

}  // namespace quenbrook::platform

template <>
struct std::hash<quenbrook::platform::ManagedObjectID> {
    size_t operator()(const quenbrook::platform::ManagedObjectID& id) const noexcept { return id.hash(); }
};

Q_DECLARE_METATYPE(quenbrook::platform::ManagedObjectID)
