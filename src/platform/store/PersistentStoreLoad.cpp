// Loading a store: every row of every table into the row cache, a large table read in parts side
// by side and the join tables beside them, then the relationship indexes and the key counters.

#include "platform/foundation/LosslessUtf8.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/SQLiteLibrary.h"
#include "platform/store/SQLiteStatement.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreSchema.h"
#include "platform/store/TextColumnSharing.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace quenbrook::platform {

// The links of one many-to-many join table, both ways, as the cache indexes them: read beside the
// rows, as they do not depend on them.
struct JoinRead {
    const EntityDescription* source = nullptr;
    size_t relationship = 0;
    const EntityDescription* destination = nullptr;
    size_t inverse = 0;
    QString table;    // quoted
    int result = -1;  // not read yet
    LinkIndex forward;
    LinkIndex backward;
};

// Threads with read-only connections of their own to the file, each taking reads (a part of a
// table, the join tables) one after another while the store's connection reads its own part. They
// are started, and open their connections, before the store's connection opens, and parse the schema
// as soon as it has the file open and up to date (storeOpened()): together these take about as long
// as a part of the rows, which the parts read on them would otherwise wait for.
//
// The store's connection never waits for them: on a busy machine a thread may get its turn late or
// lose it in the middle of a read, for longer than the read takes. What they have not started, the
// store's connection reads itself, and what they are still under way on it reads too, keeping
// whichever read ends first. Once every read is posted, close() lets each end as soon as it has no
// more to take, and the store joins them only when it closes.
struct SideReaders {
    // A read run on a reader's connection; null when the reader could not open one.
    using Read = std::function<void(sqlite3*)>;

    explicit SideReaders(QString p) : path(std::move(p)) {}
    ~SideReaders() {
        finish();
        threads.clear();  // joins them
    }
    SideReaders(const SideReaders&) = delete;
    SideReaders& operator=(const SideReaders&) = delete;

    // Up to `count` readers running; how many there are.
    size_t start(size_t count) {
        while (threads.size() < count) {
            try {
                threads.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return threads.size();
    }
    // The store's connection is open and has taken up the file's write-ahead log: the readers may
    // read the file now. Before, they would contend with it for the log's locks, slowing it while
    // its own reads wait for it.
    void storeOpened() {
        {
            std::lock_guard lock(mutex);
            storeOpen = true;
        }
        changed.notify_all();
    }
    // Nothing more will be posted: each reader ends once it has run what is queued.
    void close() {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
    }
    // The store has its rows: a reader that has not started yet opens no connection for what is
    // queued.
    void finish() {
        {
            std::lock_guard lock(mutex);
            closing = true;
            finished = true;
        }
        changed.notify_all();
    }
    // Runs `read` on the next free reader, or here without a connection when there is none.
    void post(Read read) {
        if (threads.empty()) {
            read(nullptr);
            return;
        }
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(read));
        }
        changed.notify_one();
    }

  private:
    // The file is locked only for moments while the store's connection opens it (taking up its
    // write-ahead log): tried again soon, where SQLite's own wait sleeps a millisecond at first and
    // longer after, a large share of a part's read. Given up after about a second, as the store's
    // connection does.
    static int retryBusy(void*, int tries) {
        constexpr int kTries = 10000;
        if (tries >= kTries) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return 1;
    }

    bool isFinished() {
        std::lock_guard lock(mutex);
        return finished;
    }

    // The reader's connection, once the store's connection has the file open; null when it cannot
    // open one.
    sqlite3* openConnection() {
        prepareSQLiteLibrary();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        sqlite3_busy_handler(db, &SideReaders::retryBusy, nullptr);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return closing || storeOpen; });
        }
        // A scan reads each page once. A full-size page cache would be freed with the connection
        // between rows this thread made and keeps, as holes nothing else fills. (The pragma reads
        // the schema, so the reads below find it parsed.)
        if (!isFinished()) {
            sqlite3_exec(db, "PRAGMA cache_size=-128", nullptr, nullptr, nullptr);
        }
        return db;
    }

    void run() {
        // A reader whose turn came only after the store had its rows has nothing left to read.
        sqlite3* db = isFinished() ? nullptr : openConnection();
        for (;;) {
            Read read;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return closing || !queue.empty(); });
                if (queue.empty()) {
                    break;
                }
                read = std::move(queue.front());
                queue.pop_front();
            }
            read(db);
        }
        sqlite3_close_v2(db);
    }

    const QString path;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Read> queue;
    bool storeOpen = false;
    bool closing = false;
    bool finished = false;
    std::vector<std::jthread> threads;
};

namespace {

// The columns of an entity's SELECT: the pk, each attribute read with the row (in attribute order),
// each to-one relationship, then the on-demand attributes as flags of whether they are set, folded
// into few integer columns (each a result column of its own would cost a look-up per row and value).
struct SelectedColumns {
    QStringList names{QStringLiteral("pk")};
    std::vector<int> valueAttributes;
    std::vector<int> toOneIndexes;
    // Per flags column, the on-demand attributes of its bits, the lowest bit first.
    std::vector<std::vector<int>> onDemandFlags;
};

// On-demand attributes folded into one flags column: its value stays a positive 32-bit integer.
constexpr size_t kFlagsPerColumn = 31;

SelectedColumns selectedColumns(const EntityDescription& entity) {
    SelectedColumns selected;
    QStringList flags;
    for (size_t i = 0; i < entity.attributes().size(); ++i) {
        const AttributeDescription& a = entity.attributes()[i];
        if (!a.isLoadedOnDemand()) {
            selected.names << StoreSchema::quoted(a.name);
            selected.valueAttributes.push_back(static_cast<int>(i));
            continue;
        }
        if (selected.onDemandFlags.empty() || selected.onDemandFlags.back().size() == kFlagsPerColumn) {
            selected.onDemandFlags.emplace_back();
            flags << QString();
        }
        // "IS NULL" in a CASE is answered from the record's header; "x IS NOT NULL" as a value reads
        // a large blob from its overflow pages first.
        QString& column = flags.back();
        column += QStringLiteral("%1CASE WHEN %2 IS NULL THEN 0 ELSE %3 END")
                      .arg(column.isEmpty() ? QString() : QStringLiteral(" | "), StoreSchema::quoted(a.name))
                      .arg(qint64(1) << selected.onDemandFlags.back().size());
        selected.onDemandFlags.back().push_back(static_cast<int>(i));
    }
    for (size_t i = 0; i < entity.relationships().size(); ++i) {
        if (!entity.relationships()[i].toMany) {
            selected.names << StoreSchema::quoted(entity.relationships()[i].name);
            selected.toOneIndexes.push_back(static_cast<int>(i));
        }
    }
    selected.names << flags;
    return selected;
}

// What one entity's rows look like in its SELECT, as selectedColumns() chose them.
struct RowShape {
    const EntityDescription& entity;
    const SelectedColumns& columns;
};

// Keys from `first` to `last`, both included, and about how many rows they hold.
struct KeyRange {
    qint64 first;
    qint64 last;
    // Its share of the keys between the first and the last, so it reads at most about that many rows:
    // room made for them at once.
    size_t expectedRows = 0;
};

struct RangeRead {
    int result = SQLITE_DONE;
    std::vector<RowTable::Entry> rows;
    SharedValues shared;
};

// A read given up because another reader finished the same part first.
constexpr int kGivenUp = -2;
// How often a read looks whether it was given up: every this many rows or links.
constexpr size_t kRowsBetweenChecks = 64;
constexpr size_t kLinksBetweenChecks = 1024;

// Whether a read under way may stop: another reader has finished the same work.
using GivenUp = std::function<bool()>;

// Below this many rows per part, a thread of its own costs more than it saves.
constexpr qint64 kRowsPerReadPart = 2500;
constexpr size_t kMaximumReadParts = 4;
// About what a row of a large table takes in the file, to plan the side readers from its size
// before it is open.
constexpr qint64 kBytesPerRow = 256;

// The parts a table of about `rows` rows is read in side by side: one for a small table or a machine
// of one core.
size_t readPartsFor(qint64 rows) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(
        {kMaximumReadParts, cores, static_cast<size_t>(std::max<qint64>(rows / kRowsPerReadPart, 1))});
}

// The parts of an entity's keys, about `rows` rows between `firstKey` and `lastKey`, for `readers`
// readers each taking the next part when done with one; one part for one reader. Half the keys go in
// a part per reader, the rest in parts half and a quarter that size: the parts taken last are small,
// so the readers end about together.
std::vector<KeyRange> splitKeys(qint64 firstKey, qint64 lastKey, qint64 rows, size_t readers) {
    if (readers <= 1 || lastKey <= firstKey) {
        return {KeyRange{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                         static_cast<size_t>(rows) + 1}};
    }
    std::vector<double> shares;
    const double r = static_cast<double>(readers);
    shares.insert(shares.end(), readers, 1 / (2 * r));
    shares.insert(shares.end(), readers, 1 / (4 * r));
    shares.insert(shares.end(), 2 * readers, 1 / (8 * r));
    // The first and last parts reach to the ends of the key range, so no row is left out.
    std::vector<KeyRange> parts;
    const double span = static_cast<double>(lastKey) - static_cast<double>(firstKey) + 1;
    qint64 start = std::numeric_limits<qint64>::min();
    double reached = 0;
    for (size_t i = 0; i + 1 < shares.size(); ++i) {
        reached += shares[i];
        const double at = static_cast<double>(firstKey) + span * reached;
        const qint64 next = at >= static_cast<double>(lastKey)    ? lastKey
                            : at <= static_cast<double>(firstKey) ? firstKey
                                                                  : static_cast<qint64>(at);
        if (next > start) {
            parts.push_back(
                {start, next - 1, static_cast<size_t>(static_cast<double>(rows) * shares[i]) + 1});
            start = next;
        }
    }
    parts.push_back({start, std::numeric_limits<qint64>::max(),
                     static_cast<size_t>(static_cast<double>(rows) * shares.back()) + 1});
    return parts;
}

// How a column of an entity's SELECT becomes a value of its row, worked out once per read.
enum class ColumnRead : unsigned char { Text, Int32, Boolean, Date, Other };

ColumnRead columnRead(const AttributeDescription& a) {
    switch (a.type) {
        case AttributeType::String:
            return ColumnRead::Text;
        case AttributeType::Int32:
            return ColumnRead::Int32;
        case AttributeType::Boolean:
            return ColumnRead::Boolean;
        case AttributeType::Date:
            return ColumnRead::Date;
        default:
            return ColumnRead::Other;
    }
}

// Every row the statement gives, as the row cache holds them; none and kGivenUp once `givenUp` says
// so.
RangeRead readRows(SQLiteStatement& st, const RowShape& shape, size_t expectedRows, const GivenUp& givenUp) {
    RangeRead out;
    out.rows.reserve(expectedRows);
    const EntityDescription& entity = shape.entity;
    const SelectedColumns& columns = shape.columns;
    const size_t valueCount = columns.valueAttributes.size();
    std::vector<TextColumnSharing> sharing(valueCount, TextColumnSharing(&out.shared));
    std::vector<ColumnRead> reads;
    reads.reserve(valueCount);
    for (const int a : columns.valueAttributes) {
        reads.push_back(columnRead(entity.attributes()[static_cast<size_t>(a)]));
    }
    const int firstToOne = static_cast<int>(valueCount + 1);
    const int firstFlags = firstToOne + static_cast<int>(columns.toOneIndexes.size());
    RowValues::Builder values;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const qint64 pk = st.column(0).int64();
        StoreRow row;
        quint64 present = 0;
        for (size_t v = 0; v < valueCount; ++v) {
            const int column = static_cast<int>(v + 1);
            const SQLiteStatement::Column value = st.column(column);
            if (value.isNull()) {
                continue;
            }
            switch (reads[v]) {
                case ColumnRead::Text:
                    sharing[v].add(value.textBytes(), values);
                    break;
                case ColumnRead::Int32:
                    values.addInt32(static_cast<int>(value.int64()));
                    break;
                case ColumnRead::Boolean:
                    values.addBoolean(value.int64() != 0);
                    break;
                case ColumnRead::Date:
                    values.addUTCDate(StoreFile::msecsFromReferenceSeconds(value.real()));
                    break;
                case ColumnRead::Other: {
                    const int a = columns.valueAttributes[v];
                    const QVariant boxed =
                        StoreSchema::read(st, column, entity.attributes()[static_cast<size_t>(a)].type);
                    if (!boxed.isValid()) {
                        continue;
                    }
                    values.addBoxed(boxed);
                    break;
                }
            }
            present |= quint64(1) << columns.valueAttributes[v];
        }
        row.assign(present, values.take());
        int column = firstToOne;
        for (int r : columns.toOneIndexes) {
            row.setToOne(static_cast<size_t>(r), st.isNull(column) ? 0 : st.int64(column));
            ++column;
        }
        column = firstFlags;
        for (const std::vector<int>& flagged : columns.onDemandFlags) {
            for (quint64 set = static_cast<quint64>(st.column(column).int64()); set; set &= set - 1) {
                row.setUnloaded(
                    static_cast<size_t>(flagged[static_cast<size_t>(qCountTrailingZeroBits(set))]), true);
            }
            ++column;
        }
        out.rows.push_back(RowTable::Entry{pk, std::move(row)});
        if (out.rows.size() % kRowsBetweenChecks == 0 && givenUp()) {
            out.rows = std::vector<RowTable::Entry>();
            out.shared.clear();
            out.result = kGivenUp;
            return out;
        }
    }
    out.result = rc;
    return out;
}

// The rows of a part, read with a statement of the entity's range SELECT, the same for each part.
RangeRead readKeyRange(SQLiteStatement& st, const RowShape& shape, const KeyRange& range,
                       const GivenUp& givenUp) {
    st.reset();
    st.bindInt64(1, range.first);
    st.bindInt64(2, range.last);
    return readRows(st, shape, range.expectedRows, givenUp);
}

// A table's first and last key, and about how many rows it holds.
struct TableKeys {
    qint64 count = 0;
    qint64 first = 0;
    qint64 last = 0;
};

// Keys are handed out one after another and few rows are taken out, so the keys between the first
// and the last are the number of rows to plan the read with: counting them would read every page
// of the table once more. Past this many, the plan does not trust the span.
constexpr qint64 kMaximumPlannedRows = qint64(1) << 20;

TableKeys tableKeys(sqlite3* db, const EntityDescription& entity) {
    TableKeys keys;
    // Each on its own, SQLite answers them from the key tree without reading the rows; asked together
    // in one query, they scan the whole table.
    const QString table = StoreSchema::quoted(entity.name());
    SQLiteStatement range(
        db, QStringLiteral("SELECT (SELECT min(pk) FROM %1), (SELECT max(pk) FROM %1)").arg(table));
    if (range.step() == SQLITE_ROW && !range.isNull(0) && !range.isNull(1)) {
        keys.first = range.int64(0);
        keys.last = range.int64(1);
        const double span = static_cast<double>(keys.last) - static_cast<double>(keys.first) + 1;
        keys.count = span >= static_cast<double>(kMaximumPlannedRows)
                         ? kMaximumPlannedRows
                         : std::max<qint64>(static_cast<qint64>(span), 0);
    }
    return keys;
}

}  // namespace

// The parts of a table, read by the store's connection and the side readers together (the file is
// not written while it opens), each taking the next part not taken yet, so that a reader held up
// (a busy machine) leaves its share to the others and they all end about together. Each reader
// prepares the range SELECT once for all the parts it takes; `own` is the store's connection's. The
// side readers start on the parts at once; the store's connection joins them in finish(), and may
// read other tables before. Once no part is left to take, the store's connection reads the parts
// still under way beside it too, rather than wait for a reader that lost its turn, and the read that
// ends first is kept; a part a side reader could not read is read there the same way.
struct PartedRead {
    // What the readers of the parts share: a side reader keeps it for as long as it reads, so that
    // neither this read nor the store waits for a reader still under way on a part read here since.
    struct Shared {
        Shared(std::shared_ptr<const ManagedObjectModel> m, const EntityDescription& e, SelectedColumns c,
               QString sql, std::vector<KeyRange> p)
            : model(std::move(m)),
              entity(e),
              columns(std::move(c)),
              rangeSQL(std::move(sql)),
              parts(std::move(p)),
              kept(parts.size()) {}
        ~Shared() {
            for (std::atomic<RangeRead*>& part : kept) {
                delete part.load();
            }
        }
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

        RowShape shape() const { return RowShape{entity, columns}; }
        bool isRead(size_t part) const { return kept[part].load(std::memory_order_acquire) != nullptr; }
        // Keeps `read` as the part's, unless another reader's came first.
        void keep(size_t part, RangeRead read) {
            auto* mine = new RangeRead(std::move(read));
            RangeRead* none = nullptr;
            if (!kept[part].compare_exchange_strong(none, mine, std::memory_order_acq_rel)) {
                delete mine;
            }
        }

        const std::shared_ptr<const ManagedObjectModel> model;  // holds `entity`
        const EntityDescription& entity;
        const SelectedColumns columns;
        const QString rangeSQL;
        const std::vector<KeyRange> parts;
        std::atomic<size_t> next{0};
        // Set once the read has all it needs (or was given up): side reads under way stop.
        std::atomic<bool> over{false};
        // Per part, the first read of it that ended (a failed one only when read here).
        std::vector<std::atomic<RangeRead*>> kept;
    };

    PartedRead(std::shared_ptr<const ManagedObjectModel> model, const EntityDescription& e, SelectedColumns c,
               QString sql, SQLiteStatement st, std::vector<KeyRange> p)
        : entity(e),
          own(std::move(st)),
          shared(std::make_shared<Shared>(std::move(model), e, std::move(c), std::move(sql), std::move(p))) {}
    PartedRead(const PartedRead&) = delete;
    PartedRead& operator=(const PartedRead&) = delete;
    // A read given up (another table failed) leaves no part to take, and stops the side reads.
    ~PartedRead() {
        shared->next.store(shared->parts.size());
        shared->over.store(true);
    }

    size_t partCount() const { return shared->parts.size(); }

    void start(SideReaders* side, size_t readers) {
        if (partCount() == 1 || !side) {
            return;
        }
        // As many side readers as readers in all: one of them may still be reading the join tables,
        // and takes what parts are left once it is done with them.
        side->start(readers);
        for (size_t r = 0; r < readers; ++r) {
            side->post([state = shared](sqlite3* sideDB) {
                if (!sideDB) {
                    return;
                }
                std::optional<SQLiteStatement> st;
                for (size_t i; (i = state->next.fetch_add(1)) < state->parts.size();) {
                    if (!st) {
                        st.emplace(sideDB, state->rangeSQL);
                    }
                    if (!st->isValid()) {
                        return;  // its part is read on the store's connection
                    }
                    RangeRead read = readKeyRange(*st, state->shape(), state->parts[i], [&state, i] {
                        return state->over.load(std::memory_order_relaxed) || state->isRead(i);
                    });
                    // Whatever failed on the side is tried again, and reported, on the store's own
                    // connection.
                    if (read.result == SQLITE_DONE) {
                        state->keep(i, std::move(read));
                    }
                }
            });
        }
    }

    // The store's connection's share, then the parts not read yet, then every part.
    std::vector<RangeRead> finish() {
        Shared& state = *shared;
        const GivenUp never = [] { return false; };
        for (size_t i; (i = state.next.fetch_add(1)) < partCount();) {
            state.keep(i, readKeyRange(own, state.shape(), state.parts[i], never));
        }
        for (size_t i = 0; i < partCount(); ++i) {
            if (!state.isRead(i)) {
                RangeRead read =
                    readKeyRange(own, state.shape(), state.parts[i], [&state, i] { return state.isRead(i); });
                if (read.result != kGivenUp) {
                    state.keep(i, std::move(read));
                }
            }
        }
        state.over.store(true);
        std::vector<RangeRead> reads;
        reads.reserve(partCount());
        for (std::atomic<RangeRead*>& part : state.kept) {
            reads.push_back(std::move(*part.load(std::memory_order_acquire)));
        }
        return reads;
    }

    const EntityDescription& entity;
    SQLiteStatement own;
    const std::shared_ptr<Shared> shared;
};

namespace {

// The links of the join table into `join`; none and kGivenUp once `givenUp` says so.
void readJoin(sqlite3* db, JoinRead& join, const GivenUp& givenUp) {
    join.forward = {};
    join.backward = {};
    SQLiteStatement st(db, QStringLiteral("SELECT source, destination FROM %1").arg(join.table));
    if (!st.isValid()) {
        join.result = st.prepareResult();
        return;
    }
    // Each side holds at most a set per link and per row of its table: room made for them at once
    // spares the index growing set by set through the read, each step a copy into fresh memory.
    // SQLite counts the links from the table's pages without reading them out, and the keys of
    // a table from its key tree.
    qint64 links = 0;
    SQLiteStatement count(db, QStringLiteral("SELECT count(*) FROM %1").arg(join.table));
    if (count.step() == SQLITE_ROW) {
        links = count.int64(0);
    }
    join.forward.reserve(static_cast<size_t>(std::min(links, tableKeys(db, *join.source).count)));
    join.backward.reserve(static_cast<size_t>(std::min(links, tableKeys(db, *join.destination).count)));
    int rc;
    size_t read = 0;
    while ((rc = st.step()) == SQLITE_ROW) {
        const qint64 source = st.int64(0);
        const qint64 destination = st.int64(1);
        join.forward[source].insert(destination);
        join.backward[destination].insert(source);
        if (++read % kLinksBetweenChecks == 0 && givenUp()) {
            join.forward = {};
            join.backward = {};
            rc = kGivenUp;
            break;
        }
    }
    join.result = rc;
}

// The same join, not read yet.
JoinRead unreadCopy(const JoinRead& join) {
    JoinRead copy;
    copy.source = join.source;
    copy.relationship = join.relationship;
    copy.destination = join.destination;
    copy.inverse = join.inverse;
    copy.table = join.table;
    return copy;
}

}  // namespace

// The join tables read on a side reader while the rows are read (the file is not written while it
// opens), kept when every one was read. When no side reader has started on them by the time the store's
// connection has read the small tables (none had its turn yet), that connection reads them before its
// share of the parts; otherwise it takes them once it has the rows, and when the side reader has not
// finished them by then (it lost its turn), it reads them too and keeps whichever read ends first.
struct JoinsBeside {
    JoinsBeside(std::shared_ptr<const ManagedObjectModel> m, std::vector<JoinRead> joins)
        : model(std::move(m)), planned(std::move(joins)) {}
    ~JoinsBeside() { delete kept.load(); }
    JoinsBeside(const JoinsBeside&) = delete;
    JoinsBeside& operator=(const JoinsBeside&) = delete;

    std::vector<JoinRead> unread() const {
        std::vector<JoinRead> joins;
        joins.reserve(planned.size());
        for (const JoinRead& join : planned) {
            joins.push_back(unreadCopy(join));
        }
        return joins;
    }
    bool isRead() const { return kept.load(std::memory_order_acquire) != nullptr; }

    // On a side reader's connection (null for none).
    void readBeside(sqlite3* db) {
        if (!db || started.exchange(true)) {
            return;
        }
        auto joins = std::make_unique<std::vector<JoinRead>>(unread());
        for (JoinRead& join : *joins) {
            readJoin(db, join, [this] { return over.load(std::memory_order_relaxed); });
            if (join.result != SQLITE_DONE) {
                return;  // read, and reported, on the store's own connection
            }
        }
        std::vector<JoinRead>* none = nullptr;
        if (kept.compare_exchange_strong(none, joins.get(), std::memory_order_acq_rel)) {
            joins.release();
        }
    }

    // On the store's connection: the joins read now when no side reader has started on them.
    void readHereUnlessStarted(sqlite3* db) {
        if (started.exchange(true)) {
            return;
        }
        readHere = unread();
        for (JoinRead& join : *readHere) {
            readJoin(db, join, [] { return false; });
        }
    }

    // On the store's connection: the joins read here before, or the side reader's, or the same read
    // here now. A join that failed here is left unread for loadLinks(), which reads it again and
    // reports it.
    std::vector<JoinRead> take(sqlite3* db) {
        if (readHere) {
            return std::move(*readHere);
        }
        std::vector<JoinRead> joins;
        if (!isRead()) {
            joins = unread();
            for (JoinRead& join : joins) {
                readJoin(db, join, [this] { return isRead(); });
                if (join.result == kGivenUp) {
                    break;
                }
            }
        }
        over.store(true);
        if (isRead()) {
            return std::move(*kept.load(std::memory_order_acquire));
        }
        return joins;
    }

    const std::shared_ptr<const ManagedObjectModel> model;  // holds the joins' entities
    const std::vector<JoinRead> planned;
    // Set by the first reader to start on the joins.
    std::atomic<bool> started{false};
    // Set once the store's connection has the joins: a side read under way stops.
    std::atomic<bool> over{false};
    // The store's connection's own read, when no side reader had started.
    std::optional<std::vector<JoinRead>> readHere;
    std::atomic<std::vector<JoinRead>*> kept{nullptr};
};

namespace {

// Puts a link index read aside in its place; merged when the place already holds links (a
// relationship that is its own inverse).
void placeLinks(LinkIndex& place, LinkIndex&& read) {
    if (place.empty()) {
        place = std::move(read);
        place.shrinkToFit();
        return;
    }
    for (auto& [key, links] : read) {
        LinkSet& kept = place[key];
        for (const qint64 link : links) {
            kept.insert(link);
        }
    }
}

}  // namespace

void PersistentStore::Impl::startSideReaders() {
    if (path.isEmpty()) {
        return;
    }
    sideReaders = std::make_shared<SideReaders>(path);
    // A file large enough to be read in parts gets its readers now: one per part beside the store's
    // own, and one for the join tables. A smaller one starts them when it needs them.
    const size_t parts = readPartsFor(QFileInfo(path).size() / kBytesPerRow);
    if (parts > 1) {
        sideReaders->start(parts);
    }
}

void PersistentStore::Impl::storeOpened() {
    if (sideReaders) {
        sideReaders->storeOpened();
    }
}

bool PersistentStore::Impl::load(Error* error) {
    SideReaders* const side = sideReaders.get();
    // Whatever way the load ends, the side readers end once they have run what was posted to them,
    // without this connection waiting for them; the store joins them when it closes.
    const auto finishSide = qScopeGuard([side] {
        if (side) {
            side->finish();
        }
    });
    prepareTables();
    // The join tables are read by a side reader while the rows are read; what it has not read by the
    // time this connection needs them is read here.
    std::shared_ptr<JoinsBeside> beside;
    if (std::vector<JoinRead> planned = joinReads(); side && !planned.empty()) {
        beside = std::make_shared<JoinsBeside>(model, std::move(planned));
        side->start(1);
        side->post([beside](sqlite3* sideDB) { beside->readBeside(sideDB); });
    }
    // The first table read in parts is left to the side readers while the other tables are read
    // here, and this connection takes its share of the parts after them.
    std::unique_ptr<PartedRead> parted;
    bool loaded = true;
    for (const auto& entity : model->entities()) {
        if (!loadRows(*entity, side, parted ? nullptr : &parted, error)) {
            loaded = false;
            break;
        }
    }
    // Every read for the side readers is posted: each ends as soon as it has no more to take, while
    // this connection finishes, rather than when the store closes.
    if (side) {
        side->close();
    }
    if (loaded && parted) {
        if (beside) {
            beside->readHereUnlessStarted(db);
        }
        loaded = finishRows(*parted, error);
    }
    parted.reset();
    if (!loaded) {
        return false;
    }
    std::vector<JoinRead> joins = beside ? beside->take(db) : joinReads();
    if (!loadLinks(joins, error)) {
        return false;
    }
    loadHighWater();
    return true;
}

std::vector<JoinRead> PersistentStore::Impl::joinReads() const {
    std::vector<JoinRead> joins;
    const ManagedObjectModel& m = *model;
    for (const auto& entity : m.entities()) {
        for (size_t ri = 0; ri < entity->relationships().size(); ++ri) {
            const RelationshipDescription& r = entity->relationships()[ri];
            if (!r.toMany) {
                continue;
            }
            const EntityDescription* dest = m.entity(r.destinationEntity);
            const int inverseIndex = dest->relationshipIndex(r.inverseName);
            const RelationshipDescription& inverse = dest->relationships()[static_cast<size_t>(inverseIndex)];
            if (!inverse.toMany || !StoreSchema::ownsJoinTable(entity->name(), r)) {
                continue;
            }
            JoinRead join;
            join.source = entity.get();
            join.relationship = ri;
            join.destination = dest;
            join.inverse = static_cast<size_t>(inverseIndex);
            join.table = StoreSchema::quoted(StoreSchema::joinTableName(entity->name(), r));
            joins.push_back(std::move(join));
        }
    }
    return joins;
}

// A table per entity, with the statements that write its side of the many-to-many links.
void PersistentStore::Impl::prepareTables() {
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
}

bool PersistentStore::Impl::loadRows(const EntityDescription& entity, SideReaders* side,
                                     std::unique_ptr<PartedRead>* later, Error* error) {
    SelectedColumns columns = selectedColumns(entity);
    QString rangeSQL = QStringLiteral("SELECT %1 FROM %2 WHERE pk BETWEEN ?1 AND ?2")
                           .arg(columns.names.join(QStringLiteral(", ")), StoreSchema::quoted(entity.name()));
    SQLiteStatement st(db, rangeSQL);
    if (!st.isValid()) {
        if (error) {
            *error = StoreSchema::sqliteError(db, st.prepareResult(),
                                              QStringLiteral("The store's tables could not be read."),
                                              StoreErrorOpenFailed);
        }
        return false;
    }
    if (entity.attributes().size() > StoreRow::kMaximumAttributes) {
        if (error) {
            *error = storeError(
                StoreErrorOpenFailed,
                QStringLiteral("The entity %1 has more attributes than the store holds.").arg(entity.name()));
        }
        return false;
    }
    const TableKeys keys = tableKeys(db, entity);
    // A store in memory has one connection only.
    const size_t readers = path.isEmpty() ? 1 : readPartsFor(keys.count);
    // The parts are planned as for twice the readers, so half as large: a part whose reader lost its
    // turn, read again by the store's connection, costs that much less.
    auto read =
        std::make_unique<PartedRead>(model, entity, std::move(columns), std::move(rangeSQL), std::move(st),
                                     splitKeys(keys.first, keys.last, keys.count, readers * 2));
    read->start(side, readers);
    if (later && read->partCount() > 1 && side) {
        *later = std::move(read);
        return true;
    }
    return finishRows(*read, error);
}

bool PersistentStore::Impl::finishRows(PartedRead& read, Error* error) {
    StoreTable& table = tables[static_cast<size_t>(read.entity.index())];
    std::vector<RangeRead> reads = read.finish();
    for (const RangeRead& part : reads) {
        if (part.result != SQLITE_DONE) {
            if (error) {
                *error = StoreSchema::sqliteError(db, part.result,
                                                  QStringLiteral("The store's rows could not be read."),
                                                  StoreErrorOpenFailed);
            }
            return false;
        }
    }
    // One part's arrays become the table's; several go into room made for them all.
    if (reads.size() > 1) {
        size_t total = 0;
        for (const RangeRead& part : reads) {
            total += part.rows.size();
        }
        table.rows.reserve(table.rows.size() + total);
    }
    // Each part shared the texts its column repeated on its own, so a folder the parts all met has
    // a copy per part: the table keeps the first, and the rows of the other parts are pointed at it.
    std::unordered_map<std::string_view, const SharedRowValue*> kept;
    for (const auto& shared : table.sharedValues) {
        kept.emplace(shared->bytes, shared.get());
    }
    std::unordered_map<const SharedRowValue*, const SharedRowValue*> duplicates;
    // The few values a column repeats come back in every row: the last answer for each of a small
    // table of them, by address, is tried before the map.
    struct Answer {
        const SharedRowValue* from = nullptr;
        const SharedRowValue* to = nullptr;
    };
    std::array<Answer, 64> answers;
    for (RangeRead& part : reads) {
        duplicates.clear();
        answers.fill({});
        for (std::unique_ptr<SharedRowValue>& shared : part.shared) {
            const auto [at, added] = kept.emplace(shared->bytes, shared.get());
            if (added) {
                table.sharedValues.push_back(std::move(shared));
            } else {
                duplicates.emplace(shared.get(), at->second);
            }
        }
        for (RowTable::Entry& entry : part.rows) {
            table.allocated = std::max(table.allocated, entry.key);
            if (!duplicates.empty()) {
                entry.row.replaceShared([&](const SharedRowValue* shared) {
                    Answer& answer = answers[(reinterpret_cast<quintptr>(shared) >> 4) % answers.size()];
                    if (answer.from != shared) {
                        const auto found = duplicates.find(shared);
                        answer = {shared, found == duplicates.end() ? shared : found->second};
                    }
                    return answer.to;
                });
            }
        }
        table.rows.append(std::move(part.rows));
    }
    return true;
}

// Relationship indexes: to-one columns feed the to-many side of their inverse; join tables (read
// beside the rows) feed both sides.
bool PersistentStore::Impl::loadLinks(std::vector<JoinRead>& joins, Error* error) {
    const ManagedObjectModel& m = *model;
    for (const auto& entity : m.entities()) {
        StoreTable& table = tables[static_cast<size_t>(entity->index())];
        for (size_t ri = 0; ri < entity->relationships().size(); ++ri) {
            const RelationshipDescription& r = entity->relationships()[ri];
            if (r.toMany) {
                continue;
            }
            const EntityDescription* dest = m.entity(r.destinationEntity);
            const int inverseIndex = dest->relationshipIndex(r.inverseName);
            const RelationshipDescription& inverse = dest->relationships()[static_cast<size_t>(inverseIndex)];
            if (inverse.toMany) {
                auto& index =
                    tables[static_cast<size_t>(dest->index())].toMany[static_cast<size_t>(inverseIndex)];
                for (size_t place = 0; place < table.rows.size(); ++place) {
                    if (const qint64 target = table.rows.rowAt(place).toOne(ri)) {
                        index[target].insert(table.rows.keyAt(place));
                    }
                }
            }
        }
    }
    for (JoinRead& join : joins) {
        if (join.result != SQLITE_DONE) {
            readJoin(db, join, [] { return false; });
        }
        if (join.result != SQLITE_DONE) {
            if (error) {
                *error = StoreSchema::sqliteError(db, join.result,
                                                  QStringLiteral("The store's links could not be read."),
                                                  StoreErrorOpenFailed);
            }
            return false;
        }
        placeLinks(tables[static_cast<size_t>(join.source->index())].toMany[join.relationship],
                   std::move(join.forward));
        placeLinks(tables[static_cast<size_t>(join.destination->index())].toMany[join.inverse],
                   std::move(join.backward));
    }
    return true;
}

void PersistentStore::Impl::loadHighWater() {
    SQLiteStatement hw(db, QStringLiteral("SELECT entity, max FROM primary_keys"));
    while (hw.step() == SQLITE_ROW) {
        if (const EntityDescription* e = model->entity(hw.text(0))) {
            StoreTable& table = tables[static_cast<size_t>(e->index())];
            table.fileHighWater = hw.int64(1);
            table.allocated = std::max(table.allocated, table.fileHighWater);
        }
    }
}

}  // namespace quenbrook::platform
