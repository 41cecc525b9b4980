#include "platform/store/RowTable.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <utility>

namespace quenbrook::platform {

namespace {

// At most three slots in four hold a row: a look-up then probes about two slots.
constexpr size_t kMinimumSlots = 16;

bool fits(size_t count, size_t slots) {
    return count * 4 <= slots * 3;
}

}  // namespace

const StoreRow* RowTable::find(qint64 pk) const {
    if (slots_.empty()) {
        return nullptr;
    }
    const quint32 slot = slots_[slotOf(pk)];
    return slot ? &entries_[slot - 1].row : nullptr;
}

size_t RowTable::slotOf(qint64 pk) const {
    const size_t mask = slots_.size() - 1;
    for (size_t s = home(pk);; s = (s + 1) & mask) {
        const quint32 slot = slots_[s];
        if (slot == 0 || entries_[slot - 1].key == pk) {
            return s;
        }
    }
}

void RowTable::growIndex(size_t count, size_t indexed) {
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
        slots_[slotOf(entries_[place].key)] = static_cast<quint32>(place + 1);
    }
}

void RowTable::reserve(size_t count) {
    entries_.reserve(count);
    growIndex(count, entries_.size());
}

StoreRow& RowTable::emplace(qint64 pk, StoreRow&& row) {
    growIndex(entries_.size() + 1, entries_.size());
    const size_t s = slotOf(pk);
    if (slots_[s]) {
        return entries_[slots_[s] - 1].row;
    }
    entries_.push_back(Entry{pk, std::move(row)});
    slots_[s] = static_cast<quint32>(entries_.size());
    return entries_.back().row;
}

void RowTable::append(std::vector<Entry>&& entries) {
    const size_t from = entries_.size();
    // The read's array becomes the table's unless room was made here, or it holds much more room
    // than rows (a read planned for more keys than the file held).
    if (entries_.empty() && entries_.capacity() < entries.size() &&
        entries.capacity() - entries.size() <= entries.size() / 8 + 16) {
        entries_ = std::move(entries);
    } else {
        entries_.reserve(from + entries.size());
        std::move(entries.begin(), entries.end(), std::back_inserter(entries_));
    }
    growIndex(entries_.size(), from);
    // A key held already keeps its first row; the rows after it close up.
    size_t kept = from;
    for (size_t place = from; place < entries_.size(); ++place) {
        const size_t s = slotOf(entries_[place].key);
        if (slots_[s]) {
            continue;
        }
        if (kept != place) {
            entries_[kept] = std::move(entries_[place]);
        }
        slots_[s] = static_cast<quint32>(++kept);
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

bool RowTable::erase(qint64 pk) {
    if (slots_.empty()) {
        return false;
    }
    size_t hole = slotOf(pk);
    if (slots_[hole] == 0) {
        return false;
    }
    const size_t place = slots_[hole] - 1;
    // Later slots of the same run move back into the hole when their home is not after it, so every
    // key stays reachable from its home without gaps.
    const size_t mask = slots_.size() - 1;
    for (size_t s = (hole + 1) & mask; slots_[s] != 0; s = (s + 1) & mask) {
        const size_t distance = (s - home(entries_[slots_[s] - 1].key)) & mask;
        if (distance >= ((s - hole) & mask)) {
            slots_[hole] = slots_[s];
            hole = s;
        }
    }
    slots_[hole] = 0;
    // The last row takes the place of the one taken out.
    const size_t last = entries_.size() - 1;
    if (place != last) {
        entries_[place] = std::move(entries_[last]);
        slots_[slotOf(entries_[place].key)] = static_cast<quint32>(place + 1);
    }
    entries_.pop_back();
    return true;
}

}  // namespace quenbrook::platform
