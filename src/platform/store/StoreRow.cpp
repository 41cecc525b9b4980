// One cached row of the store: its values, which of them wait to be read, and its to-one keys.

#include "platform/store/PersistentStoreImpl.h"

namespace quenbrook::platform {

const QVariant& StoreRow::attribute(size_t index) const {
    static const QVariant none;
    return (present_ >> index) & 1u ? values_[slot(index)] : none;
}

void StoreRow::setAttribute(size_t index, QVariant value) {
    const quint64 bit = quint64(1) << index;
    const auto at = values_.begin() + static_cast<std::ptrdiff_t>(slot(index));
    if (!value.isValid()) {
        if (present_ & bit) {
            values_.erase(at);
            present_ &= ~bit;
        }
    } else if (present_ & bit) {
        *at = std::move(value);
    } else {
        values_.insert(at, std::move(value));
        present_ |= bit;
    }
}

void StoreRow::setUnloaded(size_t index, bool unloaded) {
    const quint64 bit = quint64(1) << index;
    unloaded_ = unloaded ? (unloaded_ | bit) : (unloaded_ & ~bit);
}

void StoreRow::setToOne(size_t relationship, qint64 key) {
    if (relationship >= toOne_.size()) {
        if (key == 0) {
            return;
        }
        toOne_.resize(relationship + 1, 0);
    }
    toOne_[relationship] = key;
}

StoreRow::Update StoreRow::bitsAfter(const IndexMap<QVariant>& changes) const {
    Update next{present_, unloaded_, {}};
    for (const auto& [i, v] : changes) {
        const quint64 bit = quint64(1) << i;
        next.present = v.isValid() ? (next.present | bit) : (next.present & ~bit);
        next.unloaded &= ~bit;
    }
    return next;
}

template <typename Kept>
std::vector<QVariant> StoreRow::valuesAfter(const IndexMap<QVariant>& changes, quint64 present,
                                            Kept kept) const {
    std::vector<QVariant> values;
    values.reserve(static_cast<size_t>(qPopulationCount(present)));
    auto change = changes.begin();
    for (quint64 rest = present; rest; rest &= rest - 1) {
        const int i = qCountTrailingZeroBits(rest);
        while (change != changes.end() && change->first < i) {
            ++change;
        }
        if (change != changes.end() && change->first == i) {
            values.push_back(change->second);
        } else {
            values.push_back(kept(slot(static_cast<size_t>(i))));
        }
    }
    return values;
}

void StoreRow::update(const IndexMap<QVariant>& changes) {
    const Update next = bitsAfter(changes);
    unloaded_ = next.unloaded;
    if (next.present == present_) {
        for (const auto& [i, v] : changes) {
            if (v.isValid()) {
                values_[slot(static_cast<size_t>(i))] = v;
            }
        }
        return;
    }
    values_ = valuesAfter(changes, next.present, [this](size_t s) { return std::move(values_[s]); });
    present_ = next.present;
}

std::optional<StoreRow::Update> StoreRow::updated(const IndexMap<QVariant>& changes) const {
    Update next = bitsAfter(changes);
    if (next.present == present_) {
        return std::nullopt;
    }
    next.values = valuesAfter(changes, next.present, [this](size_t s) { return values_[s]; });
    return next;
}

void StoreRow::take(Update&& update) {
    present_ = update.present;
    unloaded_ = update.unloaded;
    values_ = std::move(update.values);
}

void StoreRow::assign(quint64 present, std::vector<QVariant>&& values) {
    present_ = present;
    values_ = std::move(values);
}

}  // namespace quenbrook::platform
