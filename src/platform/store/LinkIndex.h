#pragma once

// Internal to the store: the links of one to-many relationship, from each source key to its set of
// destination keys.
//
// Every item of a large table has its links here (an item's filters, say), so the index is laid out
// as the row cache is: the sets side by side in one array, found by key through an open-addressing
// index of their places. A source costs its set, its key and a few bytes of index, instead of a node
// of its own and a bucket.

#include "platform/store/LinkSet.h"

#include <QtGlobal>

#include <bit>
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
        growIndex(count);
    }

    // Gives back the room the array of sets holds beyond them (an index read at once grew by
    // doubling).
    void shrinkToFit() { entries_.shrink_to_fit(); }

    // The set of `key`, or null. A pointer stays valid until a set is added or taken out.
    LinkSet* find(qint64 key) { return const_cast<LinkSet*>(std::as_const(*this).find(key)); }
    const LinkSet* find(qint64 key) const {
        if (slots_.empty()) {
            return nullptr;
        }
        const quint32 slot = slots_[slotOf(key)];
        return slot ? &entries_[slot - 1].links : nullptr;
    }
    // The set of `key`, an empty one added when there is none.
    LinkSet& operator[](qint64 key) {
        growIndex(entries_.size() + 1);
        const size_t s = slotOf(key);
        if (slots_[s]) {
            return entries_[slots_[s] - 1].links;
        }
        entries_.push_back(Entry{key, LinkSet()});
        slots_[s] = static_cast<quint32>(entries_.size());
        return entries_.back().links;
    }
    // Takes the set of `key` out (the last set moves into its place); false when there is none.
    bool erase(qint64 key) {
        if (slots_.empty()) {
            return false;
        }
        size_t hole = slotOf(key);
        if (slots_[hole] == 0) {
            return false;
        }
        const size_t place = slots_[hole] - 1;
        // Later slots of the same run move back into the hole when their home is not after it, so
        // every key stays reachable from its home without gaps.
        const size_t mask = slots_.size() - 1;
        for (size_t s = (hole + 1) & mask; slots_[s] != 0; s = (s + 1) & mask) {
            const size_t distance = (s - home(entries_[slots_[s] - 1].key)) & mask;
            if (distance >= ((s - hole) & mask)) {
                slots_[hole] = slots_[s];
                hole = s;
            }
        }
        slots_[hole] = 0;
        const size_t last = entries_.size() - 1;
        if (place != last) {
            entries_[place] = std::move(entries_[last]);
            slots_[slotOf(entries_[place].key)] = static_cast<quint32>(place + 1);
        }
        entries_.pop_back();
        return true;
    }

    // The sets in no particular order.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    static constexpr size_t kMinimumSlots = 16;
    // At most three slots in four hold a set: a look-up then probes about two slots.
    static bool fits(size_t count, size_t slots) { return count * 4 <= slots * 3; }

    size_t home(qint64 key) const {
        return static_cast<size_t>((static_cast<quint64>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    // The index slot where `key` is, or the empty one where it would go.
    size_t slotOf(qint64 key) const {
        const size_t mask = slots_.size() - 1;
        for (size_t s = home(key);; s = (s + 1) & mask) {
            const quint32 slot = slots_[s];
            if (slot == 0 || entries_[slot - 1].key == key) {
                return s;
            }
        }
    }
    // Room in the index for `count` sets; when it grows, every set is put in again.
    void growIndex(size_t count) {
        if (!slots_.empty() && fits(count, slots_.size())) {
            return;
        }
        size_t slots = kMinimumSlots;
        while (!fits(count, slots)) {
            slots *= 2;
        }
        slots_.assign(slots, 0);
        shift_ = 64u - static_cast<unsigned>(std::countr_zero(slots));
        for (size_t place = 0; place < entries_.size(); ++place) {
            slots_[slotOf(entries_[place].key)] = static_cast<quint32>(place + 1);
        }
    }

    std::vector<Entry> entries_;
    // Per slot, the set's place + 1, or 0 for an empty slot; a power of two of them.
    std::vector<quint32> slots_;
    unsigned shift_ = 64;
};

}  // namespace quenbrook::platform
