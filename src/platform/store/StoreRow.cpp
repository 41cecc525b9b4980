// One cached row of the store: its values, which of them wait to be read, and its to-one keys.

#include "platform/store/StoreRow.h"

#include <tuple>

namespace quenbrook::platform {

namespace {

// The present and unloaded bits after the changes.
std::pair<quint64, quint64> bitsAfter(quint64 present, quint64 unloaded, const IndexMap<QVariant>& changes) {
    // An index must be below 64, the width of the masks. Any change, even one that clears the
    // value, ends the unloaded state.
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
    // update() clears the unloaded bit of what it changes, so the bit is saved and put back.
    const bool wasUnloaded = isUnloaded(index);
    update(change);
    setUnloaded(index, wasUnloaded);
}

void StoreRow::setUnloaded(size_t index, bool unloaded) {
    const quint64 bit = quint64(1) << index;
    const quint64 bits = unloadedBits();
    setUnloadedBits(unloaded ? (bits | bit) : (bits & ~bit));
}

void StoreRow::setUnloadedBits(quint64 bits) {
    if (qint64* block = extraBlock()) {
        block[0] = static_cast<qint64>(bits);
    } else if ((bits >> 63) == 0) {
        // For bits 101 (5) the word becomes 5 * 2 + 1 = 11. The low bit tells it from a block
        // address, which is even; bit 63 would be shifted out, so it needs a block.
        extra_ = (bits << 1) | 1u;
    } else {
        growExtraBlock(0);
        extraBlock()[0] = static_cast<qint64>(bits);
    }
}

void StoreRow::growExtraBlock(size_t count) {
    const qint64* old = extraBlock();
    const size_t held = old ? static_cast<size_t>(old[1]) : 0;
    qint64* grown = new qint64[count + 2]();
    // The bits must be read before releaseExtra() frees the old block and resets the word.
    grown[0] = static_cast<qint64>(unloadedBits());
    grown[1] = static_cast<qint64>(count);
    for (size_t i = 0; i < held && i < count; ++i) {
        grown[i + 2] = old[i + 2];
    }
    releaseExtra();
    extra_ = static_cast<quint64>(reinterpret_cast<quintptr>(grown));
}

void StoreRow::setToOne(size_t relationship, qint64 key) {
    const qint64* block = extraBlock();
    const size_t count = block ? static_cast<size_t>(block[1]) : 0;
    if (relationship >= count) {
        // A key beyond the block already reads as 0, so clearing it needs no allocation.
        if (key == 0) {
            return;
        }
        growExtraBlock(relationship + 1);
    }
    extraBlock()[relationship + 2] = key;
}

// Merges two ascending sequences, the attributes present afterwards and the changes. With
// attributes 0 and 2 present, setting 1 and clearing 2 gives present bits 011: value 0 is copied
// and value 1 comes from the change.
std::optional<StoreRow::Update> StoreRow::updated(const IndexMap<QVariant>& changes) const {
    Update next;
    std::tie(next.present, next.unloaded) = bitsAfter(present_, unloadedBits(), changes);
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
            // slot() counts in the old present_ mask, which matches values_; an unchanged
            // attribute was present there.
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
    setUnloadedBits(update.unloaded);
    values_ = std::move(update.values);
}

// Leaves the unloaded bits and to-one keys as they were.
void StoreRow::assign(quint64 present, RowValues&& values) {
    present_ = present;
    values_ = std::move(values);
}

}  // namespace quenbrook::platform
