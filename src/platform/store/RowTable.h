#pragma once

// Internal to the store: the cached rows of one table, side by side in one array and found by key
// through an open-addressing index of their places.
//
// A store holds tens of thousands of rows per table, read at once when it opens and all dropped at
// once when it closes; a node per row would cost an allocation at each end and a pointer chase at
// each look-up. Here a row costs its own size, its key beside it and a few bytes of index, and a
// table read from the file is put in place by moving its array.

#include "platform/store/KeySlots.h"
#include "platform/store/StoreRow.h"

#include <QtGlobal>

#include <cstddef>
#include <limits>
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
    std::vector<Entry> entries_;
    KeySlots slots_;
    // No row has a key above this one (rows taken out leave it as it is). New objects take keys
    // above every saved row's, so looking one up before its save probes nothing.
    qint64 highestKey_ = std::numeric_limits<qint64>::min();
};

}  // namespace quenbrook::platform
