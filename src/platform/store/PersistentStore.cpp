#include "platform/store/PersistentStore.h"

#include "platform/foundation/LogCategories.h"
#include "platform/foundation/LosslessUtf8.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/SQLiteStatement.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreSchema.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace quenbrook::platform {

namespace {

Error storeError(long code, const QString& message) {
    return Error(QString(kStoreErrorDomain), code, message);
}

QString canonicalUUID(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

const RelationshipDescription* inverseOf(const ManagedObjectModel& model, const RelationshipDescription& r) {
    const EntityDescription* dest = model.entity(r.destinationEntity);
    return dest ? dest->relationship(r.inverseName) : nullptr;
}

// Creates the file with mode 0600 before SQLite opens it; SQLite gives its side files the same mode.
bool createPrivateFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Text read for the row cache keeps one copy of values that repeat: a value equal to one read
// earlier in the same row (an address kept twice) shares it, and a column whose values repeat
// (kinds, types, folders) shares one copy of each. Both are found by the column's UTF-8 bytes, so a
// repeated value is neither converted nor allocated again. A column whose first values are mostly
// distinct stops looking them up.
struct TextBytesHash {
    using is_transparent = void;
    size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
};

class TextColumnSharing {
  public:
    // The text of one row read so far: its bytes (valid until the statement steps on) and the value.
    struct RowText {
        std::string_view bytes;
        size_t value;
    };

    QVariant shared(std::string_view bytes, const std::vector<RowText>& rowSoFar,
                    const std::vector<QVariant>& values) {
        for (const RowText& earlier : rowSoFar) {
            if (earlier.bytes == bytes) {
                return values[earlier.value];
            }
        }
        if (!active_) {
            return convert(bytes);
        }
        ++looked_;
        const auto found = seen_.find(bytes);
        if (found != seen_.end()) {
            ++found_;
            return found->second;
        }
        QVariant value = convert(bytes);
        if (looked_ >= kTrial && found_ * 2 < looked_) {
            active_ = false;
            seen_ = {};
        } else if (seen_.size() < kMaximumDistinct) {
            seen_.emplace(std::string(bytes), value);
        }
        return value;
    }

  private:
    static QVariant convert(std::string_view bytes) {
        return QVariant(fromLosslessUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    }

    static constexpr int kTrial = 256;
    static constexpr size_t kMaximumDistinct = 4096;
    std::unordered_map<std::string, QVariant, TextBytesHash, std::equal_to<>> seen_;
    int looked_ = 0;
    int found_ = 0;
    bool active_ = true;
};

// What one entity's rows look like in its SELECT: the pk, each attribute (an on-demand one as
// whether it is set), then each to-one relationship.
struct RowShape {
    const EntityDescription& entity;
    const std::vector<int>& toOneIndexes;
};

// Keys from `first` to `last`, both included.
struct KeyRange {
    qint64 first;
    qint64 last;
};

struct RangeRead {
    int result = SQLITE_DONE;
    std::vector<std::pair<qint64, StoreRow>> rows;
};

// A part whose thread could not open a connection of its own.
constexpr int kNoConnection = -1;

// Below this many rows per part, a thread of its own costs more than it saves.
constexpr qint64 kRowsPerReadPart = 2500;
constexpr size_t kMaximumReadParts = 4;

// The parts of an entity's keys read side by side; one part for a small table, a store in memory
// (one connection only) or a machine of one core.
std::vector<KeyRange> splitKeys(qint64 firstKey, qint64 lastKey, qint64 count, bool inMemory) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t wanted =
        inMemory ? 1
                 : std::min({kMaximumReadParts, cores,
                             static_cast<size_t>(std::max<qint64>(count / kRowsPerReadPart, 1))});
    if (wanted <= 1 || lastKey <= firstKey) {
        return {KeyRange{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}};
    }
    // The first and last parts reach to the ends of the key range, so no row is left out.
    std::vector<KeyRange> parts;
    const double span = static_cast<double>(lastKey) - static_cast<double>(firstKey) + 1;
    qint64 start = std::numeric_limits<qint64>::min();
    for (size_t i = 1; i < wanted; ++i) {
        const double at =
            static_cast<double>(firstKey) + span * static_cast<double>(i) / static_cast<double>(wanted);
        const qint64 next = at >= static_cast<double>(lastKey)    ? lastKey
                            : at <= static_cast<double>(firstKey) ? firstKey
                                                                  : static_cast<qint64>(at);
        if (next > start) {
            parts.push_back({start, next - 1});
            start = next;
        }
    }
    parts.push_back({start, std::numeric_limits<qint64>::max()});
    return parts;
}

// Every row the statement gives, as the row cache holds them.
RangeRead readRows(SQLiteStatement& st, const RowShape& shape) {
    RangeRead out;
    const EntityDescription& entity = shape.entity;
    const size_t attributeCount = entity.attributes().size();
    std::vector<TextColumnSharing> sharing(attributeCount);
    std::vector<QVariant> values;
    std::vector<TextColumnSharing::RowText> rowTexts;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const qint64 pk = st.int64(0);
        StoreRow row;
        quint64 present = 0;
        values.clear();
        rowTexts.clear();
        for (size_t i = 0; i < attributeCount; ++i) {
            const AttributeDescription& a = entity.attributes()[i];
            const int column = static_cast<int>(i + 1);
            if (a.isLoadedOnDemand()) {
                row.setUnloaded(i, st.int64(column) != 0);
                continue;
            }
            if (st.isNull(column)) {
                continue;
            }
            QVariant value;
            if (a.type == AttributeType::String) {
                const std::string_view bytes = st.textBytes(column);
                value = sharing[i].shared(bytes, rowTexts, values);
                rowTexts.push_back({bytes, values.size()});
            } else {
                value = StoreSchema::read(st, column, a.type);
            }
            if (value.isValid()) {
                present |= quint64(1) << i;
                values.push_back(std::move(value));
            }
        }
        row.assign(present, std::vector<QVariant>(std::make_move_iterator(values.begin()),
                                                  std::make_move_iterator(values.end())));
        int column = static_cast<int>(attributeCount + 1);
        for (int r : shape.toOneIndexes) {
            row.setToOne(static_cast<size_t>(r), st.isNull(column) ? 0 : st.int64(column));
            ++column;
        }
        out.rows.emplace_back(pk, std::move(row));
    }
    out.result = rc;
    return out;
}

RangeRead readKeyRange(sqlite3* db, const RowShape& shape, const QString& sql, const KeyRange& range) {
    SQLiteStatement st(db, sql);
    if (!st.isValid()) {
        RangeRead failed;
        failed.result = st.prepareResult();
        return failed;
    }
    st.bindInt64(1, range.first);
    st.bindInt64(2, range.last);
    return readRows(st, shape);
}

// The same through a read-only connection of its own to the file.
RangeRead readKeyRange(const QString& path, const RowShape& shape, const QString& sql,
                       const KeyRange& range) {
    sqlite3* db = nullptr;
    RangeRead read;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        // A scan reads each page once. A full-size page cache would be freed with the connection
        // between rows this thread made and keeps, as holes nothing else fills.
        sqlite3_exec(db, "PRAGMA cache_size=-128", nullptr, nullptr, nullptr);
        read = readKeyRange(db, shape, sql, range);
    } else {
        read.result = kNoConnection;
    }
    sqlite3_close_v2(db);
    if (read.result != SQLITE_DONE) {
        // Whatever failed on the side is tried again, and reported, on the store's own connection.
        read.rows = {};
        read.result = kNoConnection;
    }
    return read;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cached rows

const QVariant& StoreRow::attribute(size_t index) const {
    static const QVariant none;
    return (present_ >> index) & 1u ? values_[slot(index)] : none;
}

void StoreRow::setAttribute(size_t index, QVariant value) {
    const quint64 bit = quint64(1) << index;
    const auto at = values_.begin() + static_cast<std::ptrdiff_t>(slot(index));
    if (!value.isValid()) {
        if (present_ & bit) {
            values_.erase(at);
            present_ &= ~bit;
        }
    } else if (present_ & bit) {
        *at = std::move(value);
    } else {
        values_.insert(at, std::move(value));
        present_ |= bit;
    }
}

void StoreRow::setUnloaded(size_t index, bool unloaded) {
    const quint64 bit = quint64(1) << index;
    unloaded_ = unloaded ? (unloaded_ | bit) : (unloaded_ & ~bit);
}

void StoreRow::setToOne(size_t relationship, qint64 key) {
    if (relationship >= toOne_.size()) {
        if (key == 0) {
            return;
        }
        toOne_.resize(relationship + 1, 0);
    }
    toOne_[relationship] = key;
}

StoreRow::Update StoreRow::bitsAfter(const IndexMap<QVariant>& changes) const {
    Update next{present_, unloaded_, {}};
    for (const auto& [i, v] : changes) {
        const quint64 bit = quint64(1) << i;
        next.present = v.isValid() ? (next.present | bit) : (next.present & ~bit);
        next.unloaded &= ~bit;
    }
    return next;
}

template <typename Kept>
std::vector<QVariant> StoreRow::valuesAfter(const IndexMap<QVariant>& changes, quint64 present,
                                            Kept kept) const {
    std::vector<QVariant> values;
    values.reserve(static_cast<size_t>(qPopulationCount(present)));
    auto change = changes.begin();
    for (quint64 rest = present; rest; rest &= rest - 1) {
        const int i = qCountTrailingZeroBits(rest);
        while (change != changes.end() && change->first < i) {
            ++change;
        }
        if (change != changes.end() && change->first == i) {
            values.push_back(change->second);
        } else {
            values.push_back(kept(slot(static_cast<size_t>(i))));
        }
    }
    return values;
}

void StoreRow::update(const IndexMap<QVariant>& changes) {
    const Update next = bitsAfter(changes);
    unloaded_ = next.unloaded;
    if (next.present == present_) {
        for (const auto& [i, v] : changes) {
            if (v.isValid()) {
                values_[slot(static_cast<size_t>(i))] = v;
            }
        }
        return;
    }
    values_ = valuesAfter(changes, next.present, [this](size_t s) { return std::move(values_[s]); });
    present_ = next.present;
}

std::optional<StoreRow::Update> StoreRow::updated(const IndexMap<QVariant>& changes) const {
    Update next = bitsAfter(changes);
    if (next.present == present_) {
        return std::nullopt;
    }
    next.values = valuesAfter(changes, next.present, [this](size_t s) { return values_[s]; });
    return next;
}

void StoreRow::take(Update&& update) {
    present_ = update.present;
    unloaded_ = update.unloaded;
    values_ = std::move(update.values);
}

void StoreRow::assign(quint64 present, std::vector<QVariant>&& values) {
    present_ = present;
    values_ = std::move(values);
}

// ---------------------------------------------------------------------------------------------
// Opening

std::unique_ptr<PersistentStore::Impl> PersistentStore::Impl::open(
    std::shared_ptr<const ManagedObjectModel> model, const QString& path, const Options& options,
    Error* error) {
    auto impl = std::make_unique<Impl>();
    impl->model = std::move(model);
    impl->path = path;
    impl->options = options;
    const bool inMemory = path.isEmpty();
    const ManagedObjectModel& m = *impl->model;

    if (!inMemory && !options.readOnly && !QFileInfo::exists(path)) {
        createPrivateFile(path);
    }
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |= options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const QByteArray name = inMemory ? QByteArray(":memory:") : QFile::encodeName(path);
    int rc = sqlite3_open_v2(name.constData(), &impl->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error) {
            *error = StoreSchema::sqliteError(
                impl->db, rc, QStringLiteral("The store file could not be opened."), StoreErrorOpenFailed);
        }
        return nullptr;
    }
    sqlite3_busy_timeout(impl->db, 1000);
    Error e;
    if (!inMemory && !options.readOnly) {
        const QString mode =
            options.journalMode == JournalMode::WAL ? QStringLiteral("WAL") : QStringLiteral("DELETE");
        if (!StoreSchema::exec(impl->db, QStringLiteral("PRAGMA journal_mode=") + mode, &e)) {
            if (error) {
                *error =
                    storeError(StoreErrorOpenFailed, QStringLiteral("The store file could not be opened."))
                        .causedBy(e);
            }
            return nullptr;
        }
    }
    StoreSchema::exec(impl->db, QStringLiteral("PRAGMA synchronous=FULL"), nullptr);

    if (!StoreSchema::hasMetadataTable(impl->db)) {
        SQLiteStatement any(impl->db, QStringLiteral("SELECT 1 FROM sqlite_master"));
        if (any.step() == SQLITE_ROW || options.readOnly) {
            if (error) {
                *error = storeError(StoreErrorOpenFailed, QStringLiteral("The file is not a store."));
            }
            return nullptr;
        }
        QVariantMap metadata;
        metadata.insert(QString(StoreFile::kStoreUUIDKey), canonicalUUID(QUuid::createUuid()));
        metadata.insert(QString(StoreFile::kSchemaVersionKey), static_cast<qlonglong>(m.version()));
        if (!StoreSchema::exec(impl->db, QStringLiteral("BEGIN IMMEDIATE"), &e) ||
            !StoreSchema::createOrExtendSchema(impl->db, m, &e) ||
            !StoreSchema::writeMetadata(impl->db, metadata, &e) ||
            !StoreSchema::exec(impl->db, QStringLiteral("COMMIT"), &e)) {
            StoreSchema::exec(impl->db, QStringLiteral("ROLLBACK"), nullptr);
            if (error) {
                *error = storeError(StoreErrorOpenFailed, QStringLiteral("The store could not be created."))
                             .causedBy(e);
            }
            return nullptr;
        }
    }

    std::optional<QVariantMap> metadata = StoreSchema::readMetadata(impl->db, &e);
    if (!metadata) {
        if (error) {
            *error =
                storeError(StoreErrorOpenFailed, QStringLiteral("The store's metadata could not be read."))
                    .causedBy(e);
        }
        return nullptr;
    }
    bool versionOK = false;
    const int fileVersion = metadata->value(QString(StoreFile::kSchemaVersionKey)).toInt(&versionOK);
    const ModelCompatibility compatibility =
        versionOK ? m.compatibility(fileVersion) : ModelCompatibility::Incompatible;
    if (compatibility == ModelCompatibility::Incompatible ||
        (compatibility == ModelCompatibility::Migratable &&
         (!options.migrateAutomatically || options.readOnly))) {
        if (error) {
            *error =
                storeError(StoreErrorIncompatibleVersion,
                           QStringLiteral("The store's schema version %1 is not one this program can read.")
                               .arg(versionOK ? QString::number(fileVersion) : QStringLiteral("(none)")));
        }
        return nullptr;
    }
    if (compatibility == ModelCompatibility::Migratable) {
        bool ok = StoreSchema::exec(impl->db, QStringLiteral("BEGIN IMMEDIATE"), &e) &&
                  StoreSchema::createOrExtendSchema(impl->db, m, &e);
        for (const auto& [version, step] : m.migrationSteps()) {
            if (!ok) {
                break;
            }
            if (version >= fileVersion && step) {
                ok = step(impl->db, &e);
            }
        }
        if (ok) {
            metadata->insert(QString(StoreFile::kSchemaVersionKey), static_cast<qlonglong>(m.version()));
            ok = StoreSchema::writeMetadata(impl->db, *metadata, &e) &&
                 StoreSchema::exec(impl->db, QStringLiteral("COMMIT"), &e);
        }
        if (!ok) {
            StoreSchema::exec(impl->db, QStringLiteral("ROLLBACK"), nullptr);
            if (error) {
                *error = storeError(StoreErrorMigrationFailed,
                                    QStringLiteral("The store could not be upgraded from schema version %1.")
                                        .arg(fileVersion))
                             .causedBy(e);
            }
            return nullptr;
        }
    }
    const QString uuid = metadata->value(QString(StoreFile::kStoreUUIDKey)).toString();
    if (QUuid::fromString(uuid).isNull() || canonicalUUID(QUuid::fromString(uuid)) != uuid) {
        if (error) {
            *error = storeError(StoreErrorOpenFailed, QStringLiteral("The store has no valid UUID."));
        }
        return nullptr;
    }
    impl->uuid = uuid;
    impl->version = m.version();
    impl->metadata = *metadata;
    if (!impl->load(error)) {
        return nullptr;
    }
    // The rows are held in memory now; the pages read to build them would only sit in SQLite's
    // cache beside them. Saves read back the few pages they change.
    sqlite3_db_release_memory(impl->db);
    return impl;
}

PersistentStore::Impl::~Impl() {
    if (db) {
        sqlite3_close_v2(db);
    }
}

bool PersistentStore::Impl::load(Error* error) {
    const ManagedObjectModel& m = *model;
    tables.resize(m.entities().size());
    for (const auto& entity : m.entities()) {
        StoreTable& table = tables[static_cast<size_t>(entity->index())];
        table.entity = entity.get();
        table.toMany.resize(entity->relationships().size());
        table.writesJoinTable.assign(entity->relationships().size(), 0);
        table.linkSQL.resize(entity->relationships().size());
        table.unlinkSQL.resize(entity->relationships().size());
        for (size_t ri = 0; ri < entity->relationships().size(); ++ri) {
            const RelationshipDescription& r = entity->relationships()[ri];
            if (!StoreSchema::isManyToMany(m, entity->name(), r) ||
                !StoreSchema::ownsJoinTable(entity->name(), r)) {
                continue;
            }
            const QString join = StoreSchema::quoted(StoreSchema::joinTableName(entity->name(), r));
            table.writesJoinTable[ri] = 1;
            table.linkSQL[ri] =
                QStringLiteral("INSERT OR IGNORE INTO %1(source, destination) VALUES(?, ?)").arg(join);
            table.unlinkSQL[ri] = QStringLiteral("DELETE FROM %1 WHERE source=? AND destination=?").arg(join);
        }
    }
    for (const auto& entity : m.entities()) {
        StoreTable& table = tables[static_cast<size_t>(entity->index())];
        QStringList columns{QStringLiteral("pk")};
        for (const auto& a : entity->attributes()) {
            columns << (a.isLoadedOnDemand()
                            ? QStringLiteral("%1 IS NOT NULL").arg(StoreSchema::quoted(a.name))
                            : StoreSchema::quoted(a.name));
        }
        std::vector<int> toOneIndexes;
        for (size_t i = 0; i < entity->relationships().size(); ++i) {
            if (!entity->relationships()[i].toMany) {
                columns << StoreSchema::quoted(entity->relationships()[i].name);
                toOneIndexes.push_back(static_cast<int>(i));
            }
        }
        SQLiteStatement st(db,
                           QStringLiteral("SELECT %1 FROM %2")
                               .arg(columns.join(QStringLiteral(", ")), StoreSchema::quoted(entity->name())));
        if (!st.isValid()) {
            if (error) {
                *error = StoreSchema::sqliteError(db, st.prepareResult(),
                                                  QStringLiteral("The store's tables could not be read."),
                                                  StoreErrorOpenFailed);
            }
            return false;
        }
        const size_t attributeCount = entity->attributes().size();
        if (attributeCount > StoreRow::kMaximumAttributes) {
            if (error) {
                *error = storeError(StoreErrorOpenFailed,
                                    QStringLiteral("The entity %1 has more attributes than the store holds.")
                                        .arg(entity->name()));
            }
            return false;
        }
        qint64 count = 0;
        qint64 firstKey = 0;
        qint64 lastKey = 0;
        {
            SQLiteStatement range(db, QStringLiteral("SELECT count(*), min(pk), max(pk) FROM %1")
                                          .arg(StoreSchema::quoted(entity->name())));
            if (range.step() == SQLITE_ROW) {
                count = std::max<qint64>(range.int64(0), 0);
                firstKey = range.int64(1);
                lastKey = range.int64(2);
            }
        }
        table.rows.reserve(static_cast<size_t>(count));
        const RowShape shape{*entity, toOneIndexes};
        const QString rangeSQL =
            QStringLiteral("SELECT %1 FROM %2 WHERE pk BETWEEN ?1 AND ?2")
                .arg(columns.join(QStringLiteral(", ")), StoreSchema::quoted(entity->name()));
        std::vector<KeyRange> parts = splitKeys(firstKey, lastKey, count, path.isEmpty());
        std::vector<RangeRead> reads(parts.size());
        {
            // The first part is read here, each other one on a thread of its own with a connection of
            // its own (the file is not written while it opens). A part no thread read is read here
            // after them.
            std::vector<std::thread> readers;
            for (size_t i = 1; i < parts.size(); ++i) {
                reads[i].result = kNoConnection;
                try {
                    readers.emplace_back(
                        [&, i] { reads[i] = readKeyRange(path, shape, rangeSQL, parts[i]); });
                } catch (const std::system_error&) {
                }
            }
            if (parts.size() > 1) {
                reads[0] = readKeyRange(db, shape, rangeSQL, parts[0]);
            } else {
                reads[0] = readRows(st, shape);
            }
            for (std::thread& reader : readers) {
                reader.join();
            }
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            if (reads[i].result == kNoConnection) {
                reads[i] = readKeyRange(db, shape, rangeSQL, parts[i]);
            }
            if (reads[i].result != SQLITE_DONE) {
                if (error) {
                    *error = StoreSchema::sqliteError(db, reads[i].result,
                                                      QStringLiteral("The store's rows could not be read."),
                                                      StoreErrorOpenFailed);
                }
                return false;
            }
        }
        for (RangeRead& read : reads) {
            for (auto& [pk, row] : read.rows) {
                table.allocated = std::max(table.allocated, pk);
                table.rows.emplace(pk, std::move(row));
            }
            read.rows = {};
        }
    }
    // Relationship indexes: to-one columns feed the to-many side of their inverse; join tables
    // feed both sides.
    for (const auto& entity : m.entities()) {
        StoreTable& table = tables[static_cast<size_t>(entity->index())];
        for (size_t ri = 0; ri < entity->relationships().size(); ++ri) {
            const RelationshipDescription& r = entity->relationships()[ri];
            const EntityDescription* dest = m.entity(r.destinationEntity);
            const int inverseIndex = dest->relationshipIndex(r.inverseName);
            const RelationshipDescription& inverse = dest->relationships()[static_cast<size_t>(inverseIndex)];
            StoreTable& destTable = tables[static_cast<size_t>(dest->index())];
            if (!r.toMany) {
                if (inverse.toMany) {
                    for (const auto& [pk, row] : table.rows) {
                        if (const qint64 target = row.toOne(ri)) {
                            destTable.toMany[static_cast<size_t>(inverseIndex)][target].insert(pk);
                        }
                    }
                }
                continue;
            }
            if (!inverse.toMany || !StoreSchema::ownsJoinTable(entity->name(), r)) {
                continue;
            }
            SQLiteStatement st(db,
                               QStringLiteral("SELECT source, destination FROM %1")
                                   .arg(StoreSchema::quoted(StoreSchema::joinTableName(entity->name(), r))));
            int rc;
            while ((rc = st.step()) == SQLITE_ROW) {
                const qint64 source = st.int64(0);
                const qint64 destination = st.int64(1);
                table.toMany[ri][source].insert(destination);
                destTable.toMany[static_cast<size_t>(inverseIndex)][destination].insert(source);
            }
            if (rc != SQLITE_DONE) {
                if (error) {
                    *error = StoreSchema::sqliteError(
                        db, rc, QStringLiteral("The store's links could not be read."), StoreErrorOpenFailed);
                }
                return false;
            }
        }
    }
    SQLiteStatement hw(db, QStringLiteral("SELECT entity, max FROM primary_keys"));
    while (hw.step() == SQLITE_ROW) {
        if (const EntityDescription* e = m.entity(hw.text(0))) {
            StoreTable& table = tables[static_cast<size_t>(e->index())];
            table.fileHighWater = hw.int64(1);
            table.allocated = std::max(table.allocated, table.fileHighWater);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool PersistentStore::Impl::exists(const ObjectKey& key) const {
    if (key.entity < 0 || static_cast<size_t>(key.entity) >= tables.size()) {
        return false;
    }
    const auto& rows = tables[static_cast<size_t>(key.entity)].rows;
    return rows.find(key.pk) != rows.end();
}

QVariant PersistentStore::Impl::value(const ObjectKey& key, int attribute) {
    StoreTable& table = tables[static_cast<size_t>(key.entity)];
    auto it = table.rows.find(key.pk);
    if (it == table.rows.end()) {
        return QVariant();
    }
    StoreRow& row = it->second;
    const auto i = static_cast<size_t>(attribute);
    if (row.isUnloaded(i)) {
        const AttributeDescription& a = table.entity->attributes()[i];
        SQLiteStatement st(db,
                           QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                               .arg(StoreSchema::quoted(a.name), StoreSchema::quoted(table.entity->name())));
        st.bindInt64(1, key.pk);
        if (st.step() == SQLITE_ROW) {
            row.setAttribute(i, StoreSchema::read(st, 0, a.type));
            row.setUnloaded(i, false);
        } else {
            qCWarning(lcStore, "object store: could not load %s.%s of row %lld",
                      qPrintable(table.entity->name()), qPrintable(a.name), static_cast<long long>(key.pk));
            return QVariant();
        }
    }
    return row.attribute(i);
}

bool PersistentStore::Impl::isLoaded(const ObjectKey& key, int attribute) const {
    const StoreTable& table = tables[static_cast<size_t>(key.entity)];
    auto it = table.rows.find(key.pk);
    return it == table.rows.end() || !it->second.isUnloaded(static_cast<size_t>(attribute));
}

qint64 PersistentStore::Impl::toOne(const ObjectKey& key, int relationship) const {
    const StoreTable& table = tables[static_cast<size_t>(key.entity)];
    auto it = table.rows.find(key.pk);
    return it == table.rows.end() ? 0 : it->second.toOne(static_cast<size_t>(relationship));
}

const LinkSet* PersistentStore::Impl::toMany(const ObjectKey& key, int relationship) const {
    const auto& index = tables[static_cast<size_t>(key.entity)].toMany[static_cast<size_t>(relationship)];
    auto it = index.find(key.pk);
    return it == index.end() ? nullptr : &it->second;
}

void PersistentStore::Impl::appendKeys(int entity, std::vector<qint64>& out) const {
    const auto& rows = tables[static_cast<size_t>(entity)].rows;
    out.reserve(out.size() + rows.size());
    for (const auto& [pk, row] : rows) {
        out.push_back(pk);
    }
}

ObjectKey PersistentStore::Impl::allocate(int entity) {
    StoreTable& table = tables[static_cast<size_t>(entity)];
    const ObjectKey key{entity, ++table.allocated};
    temporary.emplace(key, std::make_shared<std::atomic<bool>>(true));
    return key;
}

std::shared_ptr<std::atomic<bool>> PersistentStore::Impl::temporaryFlag(const ObjectKey& key) const {
    auto it = temporary.find(key);
    return it == temporary.end() ? nullptr : it->second;
}

ManagedObjectID PersistentStore::Impl::makeID(const ObjectKey& key) const {
    const StoreTable& table = tables[static_cast<size_t>(key.entity)];
    std::shared_ptr<std::atomic<bool>> flag = temporaryFlag(key);
    if (flag) {
        return ManagedObjectID(uuid, table.entity->name(), key.pk, std::move(flag));
    }
    // A saved row's ID is the same for every context (and every ask): made once and kept with the row.
    const auto row = table.rows.find(key.pk);
    if (row == table.rows.end()) {
        return ManagedObjectID(uuid, table.entity->name(), key.pk, nullptr);
    }
    if (row->second.sharedID().isNull()) {
        row->second.setSharedID(ManagedObjectID(uuid, table.entity->name(), key.pk, nullptr));
    }
    return row->second.sharedID();
}

std::optional<ObjectKey> PersistentStore::Impl::keyForID(const ManagedObjectID& id) const {
    if (id.isNull() || id.storeUUID() != uuid || id.primaryKey() <= 0) {
        return std::nullopt;
    }
    const EntityDescription* e = model->entity(id.entityName());
    if (!e) {
        return std::nullopt;
    }
    return ObjectKey{e->index(), id.primaryKey()};
}

// ---------------------------------------------------------------------------------------------
// Writing

bool PersistentStore::Impl::writeHighWater(Error* error) {
    SQLiteStatement st(db, QStringLiteral("INSERT INTO primary_keys(entity, max) VALUES(?, ?) "
                                          "ON CONFLICT(entity) DO UPDATE SET max = excluded.max"));
    for (StoreTable& table : tables) {
        if (table.allocated <= table.fileHighWater) {
            continue;
        }
        st.reset();
        st.bindText(1, table.entity->name());
        st.bindInt64(2, table.allocated);
        const int rc = st.step();
        if (rc != SQLITE_DONE) {
            if (error) {
                *error = StoreSchema::sqliteError(
                    db, rc, QStringLiteral("The key counters could not be written."), StoreErrorSaveFailed);
            }
            return false;
        }
    }
    return true;
}

bool PersistentStore::Impl::reserveKeys(const std::vector<ObjectKey>& keys, Error* error) {
    if (options.readOnly) {
        return true;
    }
    Error e;
    if (!StoreSchema::exec(db, QStringLiteral("BEGIN IMMEDIATE"), &e) || !writeHighWater(&e) ||
        !StoreSchema::exec(db, QStringLiteral("COMMIT"), &e)) {
        StoreSchema::exec(db, QStringLiteral("ROLLBACK"), nullptr);
        if (error) {
            *error = e;
        }
        return false;
    }
    for (StoreTable& table : tables) {
        table.fileHighWater = std::max(table.fileHighWater, table.allocated);
    }
    for (const ObjectKey& key : keys) {
        auto it = temporary.find(key);
        if (it != temporary.end()) {
            it->second->store(false);
            temporary.erase(it);
        }
    }
    return true;
}

namespace {

// Statements of one save, prepared once per shape.
class StatementCache {
  public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    SQLiteStatement& get(const QString& sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            it = cache_.emplace(sql, std::make_unique<SQLiteStatement>(db_, sql)).first;
        }
        it->second->reset();
        return *it->second;
    }

    // The same, for a text that outlives the cache: found by its address, without reading the text.
    SQLiteStatement& getStable(const QString& sql) {
        SQLiteStatement*& known = byAddress_[&sql];
        if (!known) {
            known = &get(sql);
        } else {
            known->reset();
        }
        return *known;
    }

  private:
    sqlite3* db_;
    std::unordered_map<QString, std::unique_ptr<SQLiteStatement>> cache_;
    std::unordered_map<const QString*, SQLiteStatement*> byAddress_;
};

// The statements of one save, written inside its transaction: rows, many-to-many links, then
// deletes with every link and reference to the deleted rows.
class SaveWriter {
  public:
    SaveWriter(PersistentStore::Impl& store, const ChangeMap& changes)
        : store_(store),
          m_(*store.model),
          changes_(changes),
          statements_(store.db),
          insertSQLs_(store.tables.size()) {
        // Rows go to the file in key order: each table's B-tree then takes them page by page.
        ordered_.reserve(changes.size());
        for (const auto& entry : changes) {
            ordered_.push_back(&entry);
        }
        std::sort(ordered_.begin(), ordered_.end(), [](const auto* a, const auto* b) {
            return a->first.entity != b->first.entity ? a->first.entity < b->first.entity
                                                      : a->first.pk < b->first.pk;
        });
    }

    bool writeRows() {
        for (const auto* entry : ordered_) {
            const auto& [key, record] = *entry;
            if (record.deleted) {
                continue;
            }
            if (record.inserted) {
                if (!store_.exists(key)) {
                    inserts_.push_back(entry);
                }
                continue;
            }
            if (!store_.exists(key)) {
                qCWarning(lcStore, "object store: dropped an update of %s row %lld, which is gone",
                          qPrintable(m_.entity(key.entity)->name()), static_cast<long long>(key.pk));
                continue;
            }
            if ((!record.attributes.empty() || !record.toOne.empty()) && !updateRow(key, record)) {
                return false;
            }
            result_.updated.push_back(key);
            result_.updatedRecords.push_back(&record);
        }
        return insertRows();
    }

    bool writeLinks() {
        for (const auto* entry : ordered_) {
            const auto& [key, record] = *entry;
            if (record.deleted || !present(key)) {
                continue;
            }
            const StoreTable& table = store_.tables[static_cast<size_t>(key.entity)];
            for (const auto& [ri, delta] : record.toMany) {
                if (table.writesJoinTable[static_cast<size_t>(ri)] &&
                    !writeLinkDelta(key, table, ri, delta)) {
                    return false;
                }
            }
        }
        return writeAddedLinks();
    }

    bool writeDeletes() {
        for (const auto* entry : ordered_) {
            const auto& [key, record] = *entry;
            if (!record.deleted || !store_.exists(key)) {
                continue;
            }
            if (!deleteRow(key)) {
                return false;
            }
            result_.deleted.push_back(key);
        }
        return true;
    }

    Error& error() { return e_; }
    PersistentStore::Impl::SaveResult& result() { return result_; }

  private:
    bool fail(int rc, const QString& what) {
        e_ = StoreSchema::sqliteError(store_.db, rc, what, StoreErrorSaveFailed);
        return false;
    }
    bool run(SQLiteStatement& st, const QString& what) {
        if (!st.isValid()) {
            return fail(st.prepareResult(), what);
        }
        const int rc = st.step();
        return rc == SQLITE_DONE ? true : fail(rc, what);
    }

    // Whether a row is there after this save (links to rows that are gone are not written).
    bool present(const ObjectKey& k) const {
        auto it = changes_.find(k);
        if (it != changes_.end() && it->second.deleted) {
            return false;
        }
        return store_.exists(k) || insertedNow_.count(k) > 0;
    }

    // Built once per entity.
    const QString& insertSQL(const EntityDescription& entity) {
        QString& sql = insertSQLs_[static_cast<size_t>(entity.index())];
        if (sql.isEmpty()) {
            QStringList columns{QStringLiteral("pk")};
            for (const auto& a : entity.attributes()) {
                columns << StoreSchema::quoted(a.name);
            }
            for (const auto& rel : entity.relationships()) {
                if (!rel.toMany) {
                    columns << StoreSchema::quoted(rel.name);
                }
            }
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i) {
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                      .arg(StoreSchema::quoted(entity.name()), columns.join(QLatin1Char(',')),
                           marks.join(QLatin1Char(',')));
        }
        return sql;
    }

    // Updates that set the same columns share their text.
    const QString& updateSQL(const EntityDescription& entity, const ChangeRecord& record) {
        updateShape_.clear();
        updateShape_.push_back(entity.index());
        for (const auto& [i, v] : record.attributes) {
            updateShape_.push_back(i);
        }
        updateShape_.push_back(-1);
        for (const auto& [i, v] : record.toOne) {
            updateShape_.push_back(i);
        }
        auto shape = updateSQLs_.find(updateShape_);
        if (shape == updateSQLs_.end()) {
            QStringList sets;
            for (const auto& [i, v] : record.attributes) {
                sets << StoreSchema::quoted(entity.attributes()[static_cast<size_t>(i)].name) +
                            QStringLiteral("=?");
            }
            for (const auto& [i, v] : record.toOne) {
                sets << StoreSchema::quoted(entity.relationships()[static_cast<size_t>(i)].name) +
                            QStringLiteral("=?");
            }
            shape = updateSQLs_
                        .emplace(updateShape_,
                                 QStringLiteral("UPDATE %1 SET %2 WHERE pk=?")
                                     .arg(StoreSchema::quoted(entity.name()), sets.join(QLatin1Char(','))))
                        .first;
        }
        return shape->second;
    }

    // The new rows, several to a statement (they come grouped by entity): a statement's own cost is
    // much of a row's.
    bool insertRows() {
        const int variables = sqlite3_limit(store_.db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        for (size_t first = 0; first < inserts_.size();) {
            const int entityIndex = inserts_[first]->first.entity;
            const EntityDescription& entity = *m_.entity(entityIndex);
            const size_t columns = columnCount(entity);
            size_t end = first;
            while (end < inserts_.size() && end - first < kRowsPerInsert &&
                   (end - first + 1) * columns <= static_cast<size_t>(variables) &&
                   inserts_[end]->first.entity == entityIndex) {
                ++end;
            }
            end = std::max(end, first + 1);
            const size_t count = end - first;
            SQLiteStatement& st = statements_.getStable(manyRowsSQL(insertSQL(entity), columns, count));
            for (size_t r = 0; r < count; ++r) {
                bindRow(st, static_cast<int>(r * columns + 1), entity, inserts_[first + r]->first,
                        inserts_[first + r]->second);
            }
            if (!run(st, QStringLiteral("Inserting a row failed."))) {
                return false;
            }
            for (size_t r = first; r < end; ++r) {
                result_.inserted.push_back(inserts_[r]->first);
                result_.insertedRecords.push_back(&inserts_[r]->second);
                insertedNow_.insert(inserts_[r]->first);
            }
            first = end;
        }
        return true;
    }

    static size_t columnCount(const EntityDescription& entity) {
        size_t columns = 1 + entity.attributes().size();
        for (const auto& rel : entity.relationships()) {
            columns += rel.toMany ? 0 : 1;
        }
        return columns;
    }

    // A one-row INSERT ... VALUES(?, ...) of `columns` values made to take `rows` rows; made once per
    // save for each statement and count.
    const QString& manyRowsSQL(const QString& oneRow, size_t columns, size_t rows) {
        if (rows == 1) {
            return oneRow;
        }
        QString& sql = manyRowsSQLs_[{&oneRow, rows}];
        if (sql.isEmpty()) {
            const QString row = QStringLiteral(",(") +
                                QStringLiteral("?,").repeated(static_cast<qsizetype>(columns) - 1) +
                                QStringLiteral("?)");
            sql = oneRow + row.repeated(static_cast<qsizetype>(rows - 1));
        }
        return sql;
    }

    void bindRow(SQLiteStatement& st, int index, const EntityDescription& entity, const ObjectKey& key,
                 const ChangeRecord& record) {
        st.bindInt64(index++, key.pk);
        // The record's attributes come in ascending order: one pass beside the columns.
        auto it = record.attributes.begin();
        for (size_t i = 0; i < entity.attributes().size(); ++i) {
            if (it != record.attributes.end() && it->first == static_cast<int>(i)) {
                StoreSchema::bind(st, index++, entity.attributes()[i].type, it->second);
                ++it;
            } else {
                st.bindNull(index++);
            }
        }
        for (size_t i = 0; i < entity.relationships().size(); ++i) {
            if (entity.relationships()[i].toMany) {
                continue;
            }
            auto it = record.toOne.find(static_cast<int>(i));
            if (it == record.toOne.end() || it->second == 0) {
                st.bindNull(index++);
            } else {
                st.bindInt64(index++, it->second);
            }
        }
    }

    bool updateRow(const ObjectKey& key, const ChangeRecord& record) {
        const EntityDescription& entity = *m_.entity(key.entity);
        SQLiteStatement& st = statements_.getStable(updateSQL(entity, record));
        int index = 1;
        for (const auto& [i, v] : record.attributes) {
            StoreSchema::bind(st, index++, entity.attributes()[static_cast<size_t>(i)].type, v);
        }
        for (const auto& [i, target] : record.toOne) {
            if (target == 0) {
                st.bindNull(index++);
            } else {
                st.bindInt64(index++, target);
            }
        }
        st.bindInt64(index, key.pk);
        return run(st, QStringLiteral("Updating a row failed."));
    }

    // Written from the side that names the join table.
    bool writeLinkDelta(const ObjectKey& key, const StoreTable& table, int relationship,
                        const ToManyDelta& delta) {
        const RelationshipDescription& rel = table.entity->relationships()[static_cast<size_t>(relationship)];
        const QString& linkSQL = table.linkSQL[static_cast<size_t>(relationship)];
        const QString& unlinkSQL = table.unlinkSQL[static_cast<size_t>(relationship)];
        const int destEntity = m_.entity(rel.destinationEntity)->index();
        std::vector<std::pair<qint64, qint64>>* added = nullptr;
        for (qint64 target : delta.added) {
            if (!present(ObjectKey{destEntity, target})) {
                continue;
            }
            if (!added) {
                added = &addedLinks_[&linkSQL];
            }
            added->emplace_back(key.pk, target);
        }
        // A link is never both added and removed by one save, so the removals go first.
        for (qint64 target : delta.removed) {
            SQLiteStatement& st = statements_.getStable(unlinkSQL);
            st.bindInt64(1, key.pk);
            st.bindInt64(2, target);
            if (!run(st, QStringLiteral("Unlinking rows failed."))) {
                return false;
            }
        }
        return true;
    }

    // The links added by the save, many to a statement: a statement's own cost is most of a link's.
    bool writeAddedLinks() {
        for (auto& [linkSQL, links] : addedLinks_) {
            std::sort(links.begin(), links.end());
            for (size_t done = 0; done < links.size();) {
                const size_t count = std::min(kLinksPerStatement, links.size() - done);
                SQLiteStatement& st = statements_.getStable(manyRowsSQL(*linkSQL, 2, count));
                for (size_t i = 0; i < count; ++i) {
                    st.bindInt64(static_cast<int>(2 * i + 1), links[done + i].first);
                    st.bindInt64(static_cast<int>(2 * i + 2), links[done + i].second);
                }
                if (!run(st, QStringLiteral("Linking rows failed."))) {
                    return false;
                }
                done += count;
            }
        }
        return true;
    }

    // The row, its links and the references to it.
    bool deleteRow(const ObjectKey& key) {
        const EntityDescription& entity = *m_.entity(key.entity);
        SQLiteStatement& st = statements_.get(
            QStringLiteral("DELETE FROM %1 WHERE pk=?").arg(StoreSchema::quoted(entity.name())));
        st.bindInt64(1, key.pk);
        if (!run(st, QStringLiteral("Deleting a row failed."))) {
            return false;
        }
        for (const auto& rel : entity.relationships()) {
            const RelationshipDescription* inverse = inverseOf(m_, rel);
            if (StoreSchema::isManyToMany(m_, entity.name(), rel)) {
                const bool owner = StoreSchema::ownsJoinTable(entity.name(), rel);
                SQLiteStatement& del = statements_.get(
                    QStringLiteral("DELETE FROM %1 WHERE %2=?")
                        .arg(StoreSchema::quoted(StoreSchema::joinTableName(entity.name(), rel)),
                             owner ? QStringLiteral("source") : QStringLiteral("destination")));
                del.bindInt64(1, key.pk);
                if (!run(del, QStringLiteral("Unlinking a deleted row failed."))) {
                    return false;
                }
            } else if (inverse && !inverse->toMany) {
                SQLiteStatement& clear = statements_.get(
                    QStringLiteral("UPDATE %1 SET %2=NULL WHERE %2=?")
                        .arg(StoreSchema::quoted(rel.destinationEntity), StoreSchema::quoted(inverse->name)));
                clear.bindInt64(1, key.pk);
                if (!run(clear, QStringLiteral("Clearing references to a deleted row failed."))) {
                    return false;
                }
            }
        }
        return true;
    }

    PersistentStore::Impl& store_;
    const ManagedObjectModel& m_;
    const ChangeMap& changes_;
    std::vector<const ChangeMap::value_type*> ordered_;
    // Records of rows to insert, in key order.
    std::vector<const ChangeMap::value_type*> inserts_;
    static constexpr size_t kRowsPerInsert = 32;
    // Links to add, by the statement that adds one: (source, destination).
    std::map<const QString*, std::vector<std::pair<qint64, qint64>>> addedLinks_;
    std::map<std::pair<const QString*, size_t>, QString> manyRowsSQLs_;
    static constexpr size_t kLinksPerStatement = 64;
    StatementCache statements_;
    PersistentStore::Impl::SaveResult result_;
    Error e_;
    std::unordered_set<ObjectKey, ObjectKeyHash> insertedNow_;
    // Statement texts, built once per entity or per set of changed columns.
    std::vector<QString> insertSQLs_;
    std::map<std::vector<int>, QString> updateSQLs_;
    std::vector<int> updateShape_;
};

}  // namespace

namespace {

// From this many saved rows on, their cached rows are made beside the save's remaining statements;
// below it a thread's start costs more than it saves.
constexpr size_t kRowsPreparedAside = 2000;

}  // namespace

bool PersistentStore::Impl::save(const ChangeMap& changes, SaveResult* result, Error* error) {
    if (options.readOnly) {
        if (error) {
            *error = storeError(StoreErrorSaveFailed, QStringLiteral("The store is read-only."));
        }
        return false;
    }
    SaveWriter writer(*this, changes);
    Error& e = writer.error();
    auto saveFailed = [&]() {
        if (error) {
            *error =
                storeError(StoreErrorSaveFailed, QStringLiteral("The store could not be saved.")).causedBy(e);
        }
        return false;
    };
    if (!StoreSchema::exec(db, QStringLiteral("BEGIN IMMEDIATE"), &e)) {
        return saveFailed();
    }
    if (!writer.writeRows()) {
        StoreSchema::exec(db, QStringLiteral("ROLLBACK"), nullptr);
        return saveFailed();
    }
    // A large save's cached rows are made on a thread of their own while its links are written and
    // the file commits; only the rows' values are read meanwhile, by both threads.
    PreparedRows prepared;
    std::jthread preparing;  // joined on every way out
    const SaveResult& rows = writer.result();
    const bool aside = rows.inserted.size() + rows.updated.size() >= kRowsPreparedAside;
    if (aside) {
        preparing = std::jthread([this, &prepared, &rows] { prepared = prepareRows(rows); });
    }
    const bool written = writer.writeLinks() && writer.writeDeletes() && writeHighWater(&e) &&
                         (!metadataDirty || StoreSchema::writeMetadata(db, metadata, &e));
    const bool committed = written && StoreSchema::exec(db, QStringLiteral("COMMIT"), &e);
    if (preparing.joinable()) {
        preparing.join();
    }
    if (!committed) {
        StoreSchema::exec(db, QStringLiteral("ROLLBACK"), nullptr);
        return saveFailed();
    }
    afterCommit(changes, writer.result(), aside ? &prepared : nullptr);
    if (result) {
        *result = std::move(writer.result());
    }
    return true;
}

PersistentStore::Impl::PreparedRows PersistentStore::Impl::prepareRows(const SaveResult& result) const {
    PreparedRows prepared;
    prepared.inserted.reserve(result.inserted.size());
    for (const ChangeRecord* record : result.insertedRecords) {
        prepared.inserted.push_back(newRow(*record));
    }
    prepared.updated.reserve(result.updated.size());
    for (size_t n = 0; n < result.updated.size(); ++n) {
        const ObjectKey& key = result.updated[n];
        prepared.updated.push_back(tables[static_cast<size_t>(key.entity)].rows.at(key.pk).updated(
            result.updatedRecords[n]->attributes));
    }
    return prepared;
}

StoreRow PersistentStore::Impl::newRow(const ChangeRecord& record) {
    // The record's attributes come in ascending order: the row takes them at once.
    StoreRow row;
    quint64 present = 0;
    std::vector<QVariant> values;
    values.reserve(record.attributes.size());
    for (const auto& [i, v] : record.attributes) {
        if (v.isValid()) {
            present |= quint64(1) << i;
            values.push_back(v);
        }
    }
    row.assign(present, std::move(values));
    return row;
}

void PersistentStore::Impl::afterCommit(const ChangeMap& changes, const SaveResult& saved,
                                        PreparedRows* prepared) {
    metadataDirty = false;
    for (StoreTable& table : tables) {
        table.fileHighWater = std::max(table.fileHighWater, table.allocated);
    }
    applyToCache(changes, saved, prepared);
    for (const auto& [key, record] : changes) {
        if (!record.inserted) {
            continue;
        }
        auto it = temporary.find(key);
        if (it != temporary.end()) {
            it->second->store(false);
            temporary.erase(it);
        }
    }
}

void PersistentStore::Impl::applyToCache(const ChangeMap& changes, const SaveResult& result,
                                         PreparedRows* prepared) {
    const ManagedObjectModel& m = *model;
    auto indexOf = [&](const StoreTable& table,
                       const RelationshipDescription& rel) -> std::pair<StoreTable*, size_t> {
        Q_UNUSED(table);
        const EntityDescription* dest = m.entity(rel.destinationEntity);
        return {&tables[static_cast<size_t>(dest->index())],
                static_cast<size_t>(dest->relationshipIndex(rel.inverseName))};
    };
    auto setToOne = [&](StoreTable& table, StoreRow& row, qint64 pk, size_t ri, qint64 target) {
        const RelationshipDescription& rel = table.entity->relationships()[ri];
        const RelationshipDescription* inverse = inverseOf(m, rel);
        const qint64 old = row.toOne(ri);
        if (old == target) {
            return;
        }
        row.setToOne(ri, target);
        if (inverse && inverse->toMany) {
            auto [destTable, inverseIndex] = indexOf(table, rel);
            if (old) {
                auto& set = destTable->toMany[inverseIndex][old];
                set.erase(pk);
            }
            if (target) {
                destTable->toMany[inverseIndex][target].insert(pk);
            }
        }
    };

    // Room for the new rows at once, rather than each table growing while they go in.
    std::vector<size_t> newRows(tables.size());
    for (const ObjectKey& key : result.inserted) {
        ++newRows[static_cast<size_t>(key.entity)];
    }
    for (size_t t = 0; t < tables.size(); ++t) {
        if (newRows[t]) {
            tables[t].rows.reserve(tables[t].rows.size() + newRows[t]);
        }
    }
    for (size_t n = 0; n < result.inserted.size(); ++n) {
        const ObjectKey& key = result.inserted[n];
        const ChangeRecord& record = *result.insertedRecords[n];
        StoreTable& table = tables[static_cast<size_t>(key.entity)];
        StoreRow& stored =
            table.rows.emplace(key.pk, prepared ? std::move(prepared->inserted[n]) : newRow(record))
                .first->second;
        for (const auto& [i, target] : record.toOne) {
            setToOne(table, stored, key.pk, static_cast<size_t>(i), target);
        }
    }
    for (size_t n = 0; n < result.updated.size(); ++n) {
        const ObjectKey& key = result.updated[n];
        const ChangeRecord& record = *result.updatedRecords[n];
        StoreTable& table = tables[static_cast<size_t>(key.entity)];
        StoreRow& row = table.rows.at(key.pk);
        if (prepared && prepared->updated[n]) {
            row.take(std::move(*prepared->updated[n]));
        } else {
            row.update(record.attributes);
        }
        for (const auto& [i, target] : record.toOne) {
            setToOne(table, row, key.pk, static_cast<size_t>(i), target);
        }
    }
    // Many-to-many links, both directions of the index.
    for (const auto& [key, record] : changes) {
        if (record.deleted) {
            continue;
        }
        StoreTable& table = tables[static_cast<size_t>(key.entity)];
        if (table.rows.find(key.pk) == table.rows.end()) {
            continue;
        }
        for (const auto& [ri, delta] : record.toMany) {
            if (!table.writesJoinTable[static_cast<size_t>(ri)]) {
                continue;
            }
            const RelationshipDescription& rel = table.entity->relationships()[static_cast<size_t>(ri)];
            auto [destTable, inverseIndex] = indexOf(table, rel);
            for (qint64 target : delta.added) {
                if (destTable->rows.find(target) == destTable->rows.end()) {
                    continue;
                }
                table.toMany[static_cast<size_t>(ri)][key.pk].insert(target);
                destTable->toMany[inverseIndex][target].insert(key.pk);
            }
            for (qint64 target : delta.removed) {
                table.toMany[static_cast<size_t>(ri)][key.pk].erase(target);
                destTable->toMany[inverseIndex][target].erase(key.pk);
            }
        }
    }
    for (const ObjectKey& key : result.deleted) {
        StoreTable& table = tables[static_cast<size_t>(key.entity)];
        auto rowIt = table.rows.find(key.pk);
        if (rowIt == table.rows.end()) {
            continue;
        }
        for (size_t ri = 0; ri < table.entity->relationships().size(); ++ri) {
            const RelationshipDescription& rel = table.entity->relationships()[ri];
            const RelationshipDescription* inverse = inverseOf(m, rel);
            auto [destTable, inverseIndex] = indexOf(table, rel);
            if (!rel.toMany) {
                setToOne(table, rowIt->second, key.pk, ri, 0);
                continue;
            }
            auto membersIt = table.toMany[ri].find(key.pk);
            if (membersIt == table.toMany[ri].end()) {
                continue;
            }
            for (qint64 member : membersIt->second) {
                if (inverse && inverse->toMany) {
                    destTable->toMany[inverseIndex][member].erase(key.pk);
                } else {
                    auto memberRow = destTable->rows.find(member);
                    if (memberRow != destTable->rows.end() &&
                        memberRow->second.toOne(inverseIndex) == key.pk) {
                        memberRow->second.setToOne(inverseIndex, 0);
                    }
                }
            }
            table.toMany[ri].erase(membersIt);
        }
        table.rows.erase(rowIt);
    }
}

// ---------------------------------------------------------------------------------------------
// Public face

PersistentStore::PersistentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PersistentStore::~PersistentStore() = default;

const QString& PersistentStore::path() const {
    return impl_->path;
}
bool PersistentStore::isInMemory() const {
    return impl_->path.isEmpty();
}
const QString& PersistentStore::uuid() const {
    return impl_->uuid;
}
int PersistentStore::schemaVersion() const {
    return impl_->version;
}

QVariantMap PersistentStore::metadata() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->metadata;
}

bool PersistentStore::setMetadata(const QVariantMap& metadata) {
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (!StoreFile::isStorableMetadataValue(it.value())) {
            qCWarning(lcStore, "object store: metadata key %s has a value that cannot be stored",
                      qPrintable(it.key()));
            return false;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    QVariantMap copy = metadata;
    copy.insert(QString(StoreFile::kStoreUUIDKey), impl_->uuid);
    copy.insert(QString(StoreFile::kSchemaVersionKey), static_cast<qlonglong>(impl_->version));
    impl_->metadata = copy;
    impl_->metadataDirty = true;
    return true;
}

}  // namespace quenbrook::platform
