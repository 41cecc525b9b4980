#pragma once

// Internal to the store: the objects registered in one context, by key.

#include "platform/store/ChangeRecord.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace quenbrook::platform {

// A flat table of the objects themselves, with open addressing (linear probing, at most three
// quarters full); an object's key is read from the object, so a registered object costs its slot
// (8 bytes and a 4-byte tag, 16 on average) instead of a node of its own with the key beside it. A
// context lists every object it shows (the whole list of items, say), so this is per stored object.
// The tag is 32 bits of the key's hash: a probe reads the object (two reads far apart in memory) only
// where the tag matches, and a growing table places every object again without reading any.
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
        return ObjectKey{object.entity().index(), object.objectID().primaryKey()};
    }

    size_t size() const { return size_; }

    // The object registered for the key, or null.
    ManagedObject* find(const ObjectKey& key) const {
        if (size_ == 0) {
            return nullptr;
        }
        const size_t mask = capacity_ - 1;
        const quint32 tag = tagOf(key);
        for (size_t at = homeOf(tag);; at = (at + 1) & mask) {
            ManagedObject* object = slots_[at];
            if (!object || (tags_[at] == tag && keyOf(*object) == key)) {
                return object;
            }
        }
    }
    bool contains(const ObjectKey& key) const { return find(key) != nullptr; }

    // Registers an object whose key is not registered yet.
    void insert(std::unique_ptr<ManagedObject> object) {
        if ((size_ + 1) * 4 > capacity_ * 3) {
            rehash(capacity_ ? capacity_ * 2 : kMinimumCapacity);
        }
        const quint32 tag = tagOf(keyOf(*object));
        place(object.release(), tag);
        ++size_;
    }

    // Calls `f(key, object)` for every registered object, in no particular order. `f` registers
    // nothing.
    template <typename F>
    void forEach(F&& f) const {
        for (size_t i = 0; i < capacity_; ++i) {
            if (ManagedObject* object = slots_[i]) {
                f(keyOf(*object), object);
            }
        }
    }

    // Hands every object over and leaves the registry empty, its table freed.
    std::vector<std::unique_ptr<ManagedObject>> takeAll() {
        std::vector<std::unique_ptr<ManagedObject>> objects;
        objects.reserve(size_);
        for (size_t i = 0; i < capacity_; ++i) {
            if (slots_[i]) {
                objects.emplace_back(slots_[i]);
            }
        }
        slots_.reset();
        tags_.reset();
        capacity_ = 0;
        size_ = 0;
        return objects;
    }

  private:
    static constexpr size_t kMinimumCapacity = 16;

    static quint32 tagOf(const ObjectKey& key) {
        return static_cast<quint32>((ObjectKeyHash()(key) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    size_t homeOf(quint32 tag) const {
        return static_cast<size_t>((static_cast<quint64>(tag) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void place(ManagedObject* object, quint32 tag) {
        const size_t mask = capacity_ - 1;
        size_t at = homeOf(tag);
        while (slots_[at]) {
            at = (at + 1) & mask;
        }
        slots_[at] = object;
        tags_[at] = tag;
    }
    void rehash(size_t capacity) {
        std::unique_ptr<ManagedObject*[]> old = std::move(slots_);
        std::unique_ptr<quint32[]> oldTags = std::move(tags_);
        const size_t oldCapacity = capacity_;
        slots_ = std::make_unique<ManagedObject*[]>(capacity);  // null pointers
        tags_ = std::make_unique_for_overwrite<quint32[]>(capacity);
        capacity_ = capacity;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c /= 2) {
            --shift_;
        }
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i]) {
                place(old[i], oldTags[i]);
            }
        }
    }

    std::unique_ptr<ManagedObject*[]> slots_;
    std::unique_ptr<quint32[]> tags_;  // beside each slot with an object, the tag of its key
    size_t capacity_ = 0;              // a power of two, or 0
    size_t size_ = 0;
    int shift_ = 64;
};

}  // namespace quenbrook::platform
