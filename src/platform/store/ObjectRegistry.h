#pragma once

// Internal to the store: the objects registered in one context, by key.

#include "platform/store/ChangeRecord.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace quenbrook::platform {

// A flat table of the objects, with open addressing (linear probing, at most three quarters full).
// Each slot holds the object and its key packed in 64 bits (the entity in the top byte, the row
// number in the rest), side by side: a probe compares keys without reading any object, and a found
// object costs one read of its slot. A key that does not pack (a row number beyond 56 bits, which
// SQLite can hand out but never does in practice) keeps a marker in the top byte with its hash below,
// and only such slots are compared by reading the object's key. A registered object costs its slot
// (16 bytes, 21-43 with the free slots). A context lists every object it shows (the whole list of
// items, say), so this is per stored object.
//
// Objects are never removed one by one: a context keeps an object registered until it is reset or
// goes. The registry owns its objects.
class ObjectRegistry {
  public:
    ObjectRegistry() = default;
    ~ObjectRegistry() {
        for (std::unique_ptr<ManagedObject>& object : takeAll()) {
            object.reset();
        }
    }
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;

    static ObjectKey keyOf(const ManagedObject& object) {
        return ObjectKey{object.entity().index(), object.primaryKey()};
    }

    size_t size() const { return size_; }

    // The object registered for the key, or null.
    ManagedObject* find(const ObjectKey& key) const {
        if (size_ == 0) {
            return nullptr;
        }
        const size_t mask = capacity_ - 1;
        const quint64 packed = pack(key);
        const bool exact = isExact(packed);
        for (size_t at = homeOf(packed);; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (!slot.object || (slot.key == packed && (exact || keyOf(*slot.object) == key))) {
                return slot.object;
            }
        }
    }
    bool contains(const ObjectKey& key) const { return find(key) != nullptr; }

    // Asks the processor for the key's first slot ahead of a find(): a walk over many keys, whose
    // slots lie anywhere in a table larger than the caches, overlaps its waits this way.
    void prefetch(const ObjectKey& key) const {
        if (capacity_ != 0) {
            __builtin_prefetch(&slots_[homeOf(pack(key))]);
        }
    }

    // Registers an object whose key is not registered yet.
    void insert(std::unique_ptr<ManagedObject> object) {
        if ((size_ + 1) * 4 > capacity_ * 3) {
            rehash(capacity_ ? capacity_ * 2 : kMinimumCapacity);
        }
        const quint64 packed = pack(keyOf(*object));
        place(Slot{packed, object.release()});
        ++size_;
    }

    // Calls `f(key, object)` for every registered object, in no particular order. `f` registers
    // nothing.
    template <typename F>
    void forEach(F&& f) const {
        for (size_t i = 0; i < capacity_; ++i) {
            if (ManagedObject* object = slots_[i].object) {
                f(keyOf(*object), object);
            }
        }
    }

    // Hands every object over and leaves the registry empty, its table freed.
    std::vector<std::unique_ptr<ManagedObject>> takeAll() {
        std::vector<std::unique_ptr<ManagedObject>> objects;
        objects.reserve(size_);
        for (size_t i = 0; i < capacity_; ++i) {
            if (slots_[i].object) {
                objects.emplace_back(slots_[i].object);
            }
        }
        slots_.reset();
        capacity_ = 0;
        size_ = 0;
        return objects;
    }

  private:
    struct Slot {
        quint64 key = 0;
        ManagedObject* object = nullptr;  // null: a free slot
    };

    static constexpr size_t kMinimumCapacity = 16;
    static constexpr int kRowBits = 56;
    static constexpr quint64 kRowMask = (quint64(1) << kRowBits) - 1;
    static constexpr quint64 kWideMarker = quint64(0xFF) << kRowBits;

    // The entity in the top byte and the row number (two's complement, so the negative numbers of
    // new objects pack too) in the rest; a key that does not fit gets the marker and its hash.
    static quint64 pack(const ObjectKey& key) {
        const qint64 limit = qint64(1) << (kRowBits - 1);
        if (key.entity >= 0 && key.entity < 0xFF && key.pk >= -limit && key.pk < limit) {
            return (quint64(key.entity) << kRowBits) | (quint64(key.pk) & kRowMask);
        }
        return kWideMarker | (quint64(ObjectKeyHash()(key)) & kRowMask);
    }
    static bool isExact(quint64 packed) { return (packed & kWideMarker) != kWideMarker; }

    size_t homeOf(quint64 packed) const {
        const quint64 mixed = (packed ^ (packed >> 29)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed >> shift_);
    }
    void place(Slot slot) {
        const size_t mask = capacity_ - 1;
        size_t at = homeOf(slot.key);
        while (slots_[at].object) {
            at = (at + 1) & mask;
        }
        slots_[at] = slot;
    }
    void rehash(size_t capacity) {
        std::unique_ptr<Slot[]> old = std::move(slots_);
        const size_t oldCapacity = capacity_;
        slots_ = std::make_unique<Slot[]>(capacity);  // free slots
        capacity_ = capacity;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c /= 2) {
            --shift_;
        }
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].object) {
                place(old[i]);
            }
        }
    }

    std::unique_ptr<Slot[]> slots_;
    size_t capacity_ = 0;  // a power of two, or 0
    size_t size_ = 0;
    int shift_ = 64;
};

}  // namespace quenbrook::platform
