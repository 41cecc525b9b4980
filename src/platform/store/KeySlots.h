#pragma once

// Internal to the store: an open-addressing index of the places of keyed entries kept side by side in
// one array (the row cache's rows, a relationship's link sets). The array is the owner's; the index
// holds, per slot, an entry's place + 1 or 0 for an empty slot, a power of two of them, with linear
// probing from a key's home. The owner passes its array to every call that looks at keys.

#include <QtGlobal>

#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

namespace quenbrook::platform {

class KeySlots {
  public:
    bool empty() const { return slots_.empty(); }

    // The place of `key` in `entries`, or -1.
    template <typename Entry>
    std::ptrdiff_t find(const std::vector<Entry>& entries, qint64 key) const {
        if (slots_.empty()) {
            return -1;
        }
        return static_cast<std::ptrdiff_t>(slots_[slotOf(entries, key)]) - 1;
    }

    // The slot where `key` is, or the empty one where it would go; `placeAt(slot)` tells which.
    template <typename Entry>
    size_t slotOf(const std::vector<Entry>& entries, qint64 key) const {
        const size_t mask = slots_.size() - 1;
        for (size_t s = home(key);; s = (s + 1) & mask) {
            const quint32 slot = slots_[s];
            if (slot == 0 || entries[slot - 1].key == key) {
                return s;
            }
        }
    }
    // The place + 1 a slot holds, 0 when empty.
    quint32 placeAt(size_t slot) const { return slots_[slot]; }
    void setPlace(size_t slot, size_t place) { slots_[slot] = static_cast<quint32>(place + 1); }

    // Room for `count` entries; when the index grows, the entries before `indexed` are put in again.
    template <typename Entry>
    void grow(const std::vector<Entry>& entries, size_t count, size_t indexed) {
        if (!slots_.empty() && fits(count, slots_.size())) {
            return;
        }
        size_t slots = kMinimumSlots;
        while (!fits(count, slots)) {
            slots *= 2;
        }
        slots_.assign(slots, 0);
        shift_ = 64u - static_cast<unsigned>(std::countr_zero(slots));
        for (size_t place = 0; place < indexed; ++place) {
            setPlace(slotOf(entries, entries[place].key), place);
        }
    }

    // Takes the entry of `key` out of `entries` (the last one moves into its place); false when there
    // is none.
    template <typename Entry>
    bool erase(std::vector<Entry>& entries, qint64 key) {
        if (slots_.empty()) {
            return false;
        }
        size_t hole = slotOf(entries, key);
        if (slots_[hole] == 0) {
            return false;
        }
        const size_t place = slots_[hole] - 1;
        // Later slots of the same run move back into the hole when their home is not after it, so
        // every key stays reachable from its home without gaps.
        const size_t mask = slots_.size() - 1;
        for (size_t s = (hole + 1) & mask; slots_[s] != 0; s = (s + 1) & mask) {
            const size_t distance = (s - home(entries[slots_[s] - 1].key)) & mask;
            if (distance >= ((s - hole) & mask)) {
                slots_[hole] = slots_[s];
                hole = s;
            }
        }
        slots_[hole] = 0;
        const size_t last = entries.size() - 1;
        if (place != last) {
            entries[place] = std::move(entries[last]);
            setPlace(slotOf(entries, entries[place].key), place);
        }
        entries.pop_back();
        return true;
    }

  private:
    static constexpr size_t kMinimumSlots = 16;
    // At most three slots in four hold an entry: a look-up then probes about two slots.
    static bool fits(size_t count, size_t slots) { return count * 4 <= slots * 3; }

    size_t home(qint64 key) const {
        return static_cast<size_t>((static_cast<quint64>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    std::vector<quint32> slots_;
    unsigned shift_ = 64;
};

}  // namespace quenbrook::platform
