// One cached row of the store: its values, which of them wait to be read, and its to-one keys.

#include "platform/store/StoreRow.h"

#include <tuple>

namespace quenbrook::platform {

namespace {

// The present and unloaded bits after the changes.
std::pair<quint64, quint64> bitsAfter(quint64 present, quint64 unloaded, const IndexMap<QVariant>& changes) {
    for (const auto& [i, v] : changes) {
        const quint64 bit = quint64(1) << i;
        present = v.isValid() ? (present | bit) : (present & ~bit);
        unloaded &= ~bit;
    }
    return {present, unloaded};
}

}  // namespace

void StoreRow::setAttribute(size_t index, const QVariant& value) {
    IndexMap<QVariant> change;
    change[static_cast<int>(index)] = value;
    const bool wasUnloaded = isUnloaded(index);
    update(change);
    setUnloaded(index, wasUnloaded);
}

void StoreRow::setUnloaded(size_t index, bool unloaded) {
    const quint64 bit = quint64(1) << index;
    unloaded_ = unloaded ? (unloaded_ | bit) : (unloaded_ & ~bit);
}

void StoreRow::setToOne(size_t relationship, qint64 key) {
    const size_t count = toOne_ ? static_cast<size_t>(toOne_[0]) : 0;
    if (relationship >= count) {
        if (key == 0) {
            return;
        }
        auto grown = std::make_unique<qint64[]>(relationship + 2);
        grown[0] = static_cast<qint64>(relationship + 1);
        for (size_t i = 0; i < count; ++i) {
            grown[i + 1] = toOne_[i + 1];
        }
        toOne_ = std::move(grown);
    }
    toOne_[relationship + 1] = key;
}

std::optional<StoreRow::Update> StoreRow::updated(const IndexMap<QVariant>& changes) const {
    Update next;
    std::tie(next.present, next.unloaded) = bitsAfter(present_, unloaded_, changes);
    RowValues::Builder builder;
    auto change = changes.begin();
    for (quint64 rest = next.present; rest; rest &= rest - 1) {
        const int i = qCountTrailingZeroBits(rest);
        while (change != changes.end() && change->first < i) {
            ++change;
        }
        if (change != changes.end() && change->first == i) {
            builder.add(change->second);
        } else {
            builder.addCopy(values_, slot(static_cast<size_t>(i)));
        }
    }
    next.values = builder.take();
    return next;
}

void StoreRow::update(const IndexMap<QVariant>& changes) {
    take(std::move(*updated(changes)));
}

void StoreRow::take(Update&& update) {
    present_ = update.present;
    unloaded_ = update.unloaded;
    values_ = std::move(update.values);
}

void StoreRow::assign(quint64 present, RowValues&& values) {
    present_ = present;
    values_ = std::move(values);
}

}  // namespace quenbrook::platform
