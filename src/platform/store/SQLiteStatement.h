#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <string_view>
#include <vector>

namespace quenbrook::platform {

// A prepared statement; finalised when destroyed. Parameters are bound, never spliced into SQL.
class SQLiteStatement {
  public:
    SQLiteStatement() = default;
    SQLiteStatement(sqlite3* db, const QString& sql);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;

    bool isValid() const { return stmt_ != nullptr; }
    int prepareResult() const { return prepareResult_; }

    // 1-based, as in SQLite. Invalid QVariant binds NULL.
    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    // The text is encoded into a buffer of the parameter's own, which SQLite reads without a copy;
    // it stays until the parameter is bound again or the statement goes.
    void bindText(int index, const QString& value);
    void bindBlob(int index, const QByteArray& value);
    void reset();

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column's UTF-8 text, without a copy: valid until the statement steps on or is reset.
    std::string_view textBytes(int column) const;
    QByteArray blob(int column) const;
    // 1 integer, 2 float, 3 text, 4 blob, 5 null (SQLite's fundamental types).
    int columnType(int column) const;

    // One column of the current row, asked several things (null? then its value) with one look-up
    // of the column, where each call above looks it up again: what a read of many rows asks per
    // value. Valid until the statement steps on or is reset.
    class Column {
      public:
        // Inline, as a read of many rows calls them for every value.
        bool isNull() const { return sqlite3_value_type(value_) == SQLITE_NULL; }
        qint64 int64() const { return sqlite3_value_int64(value_); }
        double real() const { return sqlite3_value_double(value_); }
        std::string_view textBytes() const {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value_));
            const int n = sqlite3_value_bytes(value_);
            return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
        }

      private:
        friend class SQLiteStatement;
        explicit Column(sqlite3_value* value) : value_(value) {}
        sqlite3_value* value_;
    };
    Column column(int column) const { return Column(sqlite3_column_value(stmt_, column)); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepareResult_ = 0;
    // The UTF-8 of the text bound to each parameter (index - 1), reused from one binding to the next.
    std::vector<QByteArray> texts_;
};

}  // namespace quenbrook::platform
