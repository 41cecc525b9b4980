#pragma once

// Internal to the store: one cached row.

#include "platform/store/ChangeRecord.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/RowValues.h"

#include <QVariant>
#include <QtAlgorithms>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quenbrook::platform {

// One cached row. Only the attributes that hold a value take room (a bit per attribute says which;
// the values follow in attribute order, packed in one allocation), so the mostly empty rows of a
// large table stay small; the to-one keys take room only once one is set. Entities have at most
// `kMaximumAttributes` attributes.
class StoreRow {
  public:
    static constexpr size_t kMaximumAttributes = 64;

    StoreRow() = default;
    StoreRow(StoreRow&& other) noexcept
        : present_(other.present_),
          values_(std::move(other.values_)),
          extra_(std::exchange(other.extra_, kNoExtra)),
          id_(std::move(other.id_)) {}
    StoreRow& operator=(StoreRow&& other) noexcept {
        if (this != &other) {
            releaseExtra();
            present_ = other.present_;
            values_ = std::move(other.values_);
            extra_ = std::exchange(other.extra_, kNoExtra);
            id_ = std::move(other.id_);
        }
        return *this;
    }
    ~StoreRow() { releaseExtra(); }

    // A value, or a null QVariant for none (unloaded attributes read as none too).
    QVariant attribute(size_t index) const {
        return (present_ >> index) & 1u ? values_.value(slot(index)) : QVariant();
    }
    void setAttribute(size_t index, const QVariant& value);
    // On-demand attributes that hold a value in the file that was not read yet.
    bool isUnloaded(size_t index) const { return (unloadedBits() >> index) & 1u; }
    void setUnloaded(size_t index, bool unloaded);
    // Per relationship index; 0 for none (unused for to-many relationships).
    qint64 toOne(size_t relationship) const {
        const qint64* block = extraBlock();
        return block && relationship < static_cast<size_t>(block[1]) ? block[relationship + 2] : 0;
    }
    void setToOne(size_t relationship, qint64 key);
    // A saved change at once: each attribute set (a valid value) or cleared (an invalid one), and
    // read from now on.
    void update(const IndexMap<QVariant>& changes);
    // Takes the values of a freshly read row at once (the bits of the attributes they belong to,
    // ascending).
    void assign(quint64 present, RowValues&& values);
    // Points the row's shared values at equal ones (RowValues::replaceShared).
    template <typename Replacement>
    void replaceShared(Replacement&& replacement) {
        values_.replaceShared(std::forward<Replacement>(replacement));
    }
    // What update(changes) leaves, worked out from this row without changing it (so another thread
    // may do it while the row is only read), for take().
    struct Update {
        quint64 present = 0;
        quint64 unloaded = 0;
        RowValues values;
    };
    std::optional<Update> updated(const IndexMap<QVariant>& changes) const;
    void take(Update&& update);
    // The row's object ID, made at the first ask and handed to every context after it, so a
    // context registering the object costs no ID of its own. Guarded by the store's mutex.
    const ManagedObjectID& sharedID() const { return id_; }
    void setSharedID(ManagedObjectID id) const { id_ = std::move(id); }

  private:
    size_t slot(size_t index) const {
        return static_cast<size_t>(qPopulationCount(present_ & ((quint64(1) << index) - 1)));
    }

    // The unloaded bits and the to-one keys share one word, as a table's rows mostly have no keys
    // and few unloaded bits: while there are no keys and the last attribute's bit is clear, the
    // word holds the bits shifted up by one with its low bit set; otherwise it points to a block of
    // the bits, the count of keys, then the keys.
    static constexpr quint64 kNoExtra = 1;
    static_assert(sizeof(quintptr) <= sizeof(quint64));
    qint64* extraBlock() const {
        return (extra_ & 1u) ? nullptr : reinterpret_cast<qint64*>(static_cast<quintptr>(extra_));
    }
    quint64 unloadedBits() const {
        const qint64* block = extraBlock();
        return block ? static_cast<quint64>(block[0]) : extra_ >> 1;
    }
    void setUnloadedBits(quint64 bits);
    // Gives the block a place for `count` keys (the ones held kept, the new ones 0).
    void growExtraBlock(size_t count);
    void releaseExtra() {
        delete[] extraBlock();
        extra_ = kNoExtra;
    }

    quint64 present_ = 0;
    RowValues values_;
    quint64 extra_ = kNoExtra;
    mutable ManagedObjectID id_;
};

}  // namespace quenbrook::platform
