#pragma once

// Internal to the store: the cached rows of one table, side by side in one array and found by key
// through an open-addressing index of their places.
//
// A store holds tens of thousands of rows per table, read at once when it opens and all dropped at
// once when it closes; a node per row would cost an allocation at each end and a pointer chase at
// each look-up. Here a row costs its own size, its key beside it and a few bytes of index, and a
// table read from the file is put in place by moving its array.

#include "platform/store/StoreRow.h"

#include <QtGlobal>

#include <cstddef>
#include <utility>
#include <vector>

namespace quenbrook::platform {

class RowTable {
  public:
    struct Entry {
        qint64 key = 0;
        StoreRow row;
    };

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(size_t count);

    // The row of `pk`, or null. A pointer stays valid until a row is added or taken out.
    StoreRow* find(qint64 pk) { return const_cast<StoreRow*>(std::as_const(*this).find(pk)); }
    const StoreRow* find(qint64 pk) const;
    bool contains(qint64 pk) const { return find(pk) != nullptr; }
    // The row of `pk`: `row` put in when there is none, the one there kept when there is.
    StoreRow& emplace(qint64 pk, StoreRow&& row);
    // Adds rows read together; a key already held keeps its row, as with emplace().
    void append(std::vector<Entry>&& entries);
    // Takes the row out (the last row moves into its place); false when there is none.
    bool erase(qint64 pk);

    // The rows by place, 0 .. size() - 1, in no particular order.
    qint64 keyAt(size_t place) const { return entries_[place].key; }
    StoreRow& rowAt(size_t place) { return entries_[place].row; }
    const StoreRow& rowAt(size_t place) const { return entries_[place].row; }

  private:
    // The index slot where `pk` is, or the empty one where it would go.
    size_t slotOf(qint64 pk) const;
    size_t home(qint64 pk) const {
        return static_cast<size_t>((static_cast<quint64>(pk) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    // Room in the index for `count` rows; when it grows, the rows before `indexed` are put in again.
    void growIndex(size_t count, size_t indexed);

    std::vector<Entry> entries_;
    // Per slot, the row's place + 1, or 0 for an empty slot; a power of two of them.
    std::vector<quint32> slots_;
    unsigned shift_ = 64;
};

}  // namespace quenbrook::platform
