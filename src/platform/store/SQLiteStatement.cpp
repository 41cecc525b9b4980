/*
 * Carries one SQLite statement from compiling to finalising: parameters are bound by 1-based
 * index, step() moves to a row, and the column readers take values from that row by 0-based index.
 * Bound text stays in texts_, where SQLite reads it while the statement runs, so a buffer must not
 * change or go while its binding is in use. To run the statement again, call reset() before
 * binding the next values.
 */
#include "platform/store/SQLiteStatement.h"

#include "platform/foundation/LosslessUtf8.h"

#include <QStringEncoder>

#include <sqlite3.h>

namespace quenbrook::platform {

SQLiteStatement::SQLiteStatement(sqlite3* db, const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    prepareResult_ = sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt_, nullptr);
    // After a failure the object holds no statement, and only prepareResult_ tells why.
    if (prepareResult_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return;
    }
    // SQL that holds no statement, such as a lone comment, prepares with SQLITE_OK but a null
    // stmt_; the count is then 0.
    texts_.resize(static_cast<size_t>(sqlite3_bind_parameter_count(stmt_)));
}

SQLiteStatement::~SQLiteStatement() {
    sqlite3_finalize(stmt_);
}

// Moving the vector leaves each buffer's bytes at the same address, so text already bound stays
// readable.
SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : stmt_(other.stmt_), prepareResult_(other.prepareResult_), texts_(std::move(other.texts_)) {
    other.stmt_ = nullptr;
}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept {
    if (this != &other) {
        // The old statement goes before its buffers do, as its bindings may still point into them.
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        prepareResult_ = other.prepareResult_;
        texts_ = std::move(other.texts_);
        other.stmt_ = nullptr;
    }
    return *this;
}

void SQLiteStatement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
}
void SQLiteStatement::bindInt64(int index, qint64 value) {
    sqlite3_bind_int64(stmt_, index, value);
}
void SQLiteStatement::bindDouble(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
}

// A null QString is bound as empty text, not as NULL; that takes bindNull().
void SQLiteStatement::bindText(int index, const QString& value) {
    if (index < 1 || static_cast<size_t>(index) > texts_.size()) {
        // Not a parameter of the statement: SQLite says so.
        sqlite3_bind_text(stmt_, index, "", 0, SQLITE_STATIC);
        return;
    }
    if (value.isEmpty()) {
        sqlite3_bind_text(stmt_, index, "", 0, SQLITE_STATIC);
        return;
    }
    QByteArray& buffer = texts_[static_cast<size_t>(index) - 1];
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    // Room for the longest possible result, as the real length is known only after encoding. A
    // buffer kept from a longer text is not shrunk, so the length is passed separately.
    const qsizetype room = encoder.requiredSpace(value.size());
    if (buffer.size() < room) {
        buffer.resize(room);
    }
    const char* end = encoder.appendToBuffer(buffer.data(), value);
    qsizetype length = end - buffer.constData();
    if (encoder.hasError()) {
        // A lone surrogate: a byte of a name that is not UTF-8 is stored as that byte, any other
        // spelt the way QString::toUtf8 spells it.
        buffer = toLosslessUtf8(value);
        length = buffer.size();
    }
    sqlite3_bind_text(stmt_, index, buffer.constData(), static_cast<int>(length), SQLITE_STATIC);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may go right after the call.
void SQLiteStatement::bindBlob(int index, const QByteArray& value) {
    // A zero-length blob stays a blob, not NULL.
    sqlite3_bind_blob(stmt_, index, value.isEmpty() ? "" : value.constData(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
}

// sqlite3_reset() alone keeps the bindings; clearing them makes a parameter that is not bound
// again read as NULL.
void SQLiteStatement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int SQLiteStatement::step() {
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

int SQLiteStatement::columnCount() const {
    return sqlite3_column_count(stmt_);
}
bool SQLiteStatement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
qint64 SQLiteStatement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
double SQLiteStatement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

QString SQLiteStatement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // Asked after the text, as fetching the text may convert the value to UTF-8 and change its
    // byte count.
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? fromLosslessUtf8(QByteArrayView(p, n)) : QString();
}

std::string_view SQLiteStatement::textBytes(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

// NULL and a zero-length blob both give an empty array that is not null; isNull() tells them
// apart.
QByteArray SQLiteStatement::blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? QByteArray(p, n) : QByteArray("");
}

int SQLiteStatement::columnType(int column) const {
    return sqlite3_column_type(stmt_, column);
}

}  // namespace quenbrook::platform
