#pragma once

// Internal to the store: the links of one to-many relationship, from each source key to its set of
// destination keys.
//
// Every item of a large table has its links here (an item's filters, say), so the index is laid out
// as the row cache is: the sets side by side in one array, found by key through an open-addressing
// index of their places. A source costs its set, its key and a few bytes of index, instead of a node
// of its own and a bucket.

#include "platform/store/KeySlots.h"
#include "platform/store/LinkSet.h"

#include <QtGlobal>

#include <cstddef>
#include <utility>
#include <vector>

namespace quenbrook::platform {

class LinkIndex {
  public:
    struct Entry {
        qint64 key = 0;
        LinkSet links;
    };

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(size_t count) {
        entries_.reserve(count);
        slots_.grow(entries_, count, entries_.size());
    }

    // Gives back the room the array of sets holds beyond them (an index read at once grew by
    // doubling).
    void shrinkToFit() { entries_.shrink_to_fit(); }

    // The set of `key`, or null. A pointer stays valid until a set is added or taken out.
    LinkSet* find(qint64 key) { return const_cast<LinkSet*>(std::as_const(*this).find(key)); }
    const LinkSet* find(qint64 key) const {
        const std::ptrdiff_t place = slots_.find(entries_, key);
        return place < 0 ? nullptr : &entries_[static_cast<size_t>(place)].links;
    }
    // The set of `key`, an empty one added when there is none.
    LinkSet& operator[](qint64 key) {
        slots_.grow(entries_, entries_.size() + 1, entries_.size());
        const size_t s = slots_.slotOf(entries_, key);
        if (const quint32 held = slots_.placeAt(s)) {
            return entries_[held - 1].links;
        }
        entries_.push_back(Entry{key, LinkSet()});
        slots_.setPlace(s, entries_.size() - 1);
        return entries_.back().links;
    }
    // Takes the set of `key` out (the last set moves into its place); false when there is none.
    bool erase(qint64 key) { return slots_.erase(entries_, key); }

    // The sets in no particular order.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    std::vector<Entry> entries_;
    KeySlots slots_;
};

}  // namespace quenbrook::platform
