#include "platform/store/RowTable.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quenbrook::platform {

const StoreRow* RowTable::find(qint64 pk) const {
    if (pk > highestKey_) {
        return nullptr;
    }
    const std::ptrdiff_t place = slots_.find(entries_, pk);
    return place < 0 ? nullptr : &entries_[static_cast<size_t>(place)].row;
}

void RowTable::reserve(size_t count) {
    entries_.reserve(count);
    slots_.grow(entries_, count, entries_.size());
}

StoreRow& RowTable::emplace(qint64 pk, StoreRow&& row) {
    slots_.grow(entries_, entries_.size() + 1, entries_.size());
    const size_t s = slots_.slotOf(entries_, pk);
    if (const quint32 held = slots_.placeAt(s)) {
        return entries_[held - 1].row;
    }
    entries_.push_back(Entry{pk, std::move(row)});
    slots_.setPlace(s, entries_.size() - 1);
    highestKey_ = std::max(highestKey_, pk);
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
    slots_.grow(entries_, entries_.size(), from);
    // A key held already keeps its first row; the rows after it close up.
    size_t kept = from;
    for (size_t place = from; place < entries_.size(); ++place) {
        const size_t s = slots_.slotOf(entries_, entries_[place].key);
        if (slots_.placeAt(s)) {
            continue;
        }
        highestKey_ = std::max(highestKey_, entries_[place].key);
        if (kept != place) {
            entries_[kept] = std::move(entries_[place]);
        }
        slots_.setPlace(s, kept++);
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

bool RowTable::erase(qint64 pk) {
    return slots_.erase(entries_, pk);
}

}  // namespace quenbrook::platform
