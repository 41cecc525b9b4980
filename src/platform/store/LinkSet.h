#pragma once

// Internal to the store: a set of row keys, for the links of one object through one to-many
// relationship. Up to two keys (an item's filters, mostly) are held in the set itself, without an
// allocation; more go into one flat table with open addressing: a set costs one allocation
// whatever its size, an insert none until the table doubles, and a lookup reads one cache line or
// two. The node-per-key hash sets it replaces spent most of a filter pass allocating, rehashing and
// freeing.

#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

namespace quenbrook::platform {

class LinkSet {
  public:
    LinkSet() = default;
    LinkSet(const LinkSet& other) { *this = other; }
    LinkSet(LinkSet&& other) noexcept { swap(other); }
    ~LinkSet() { release(); }
    LinkSet& operator=(const LinkSet& other) {
        if (this != &other) {
            LinkSet copy;
            if (other.capacity_ == 0) {
                copy.keys_ = other.keys_;
                copy.size_ = other.size_;
            } else if (other.size_) {
                copy.allocate(other.capacity_);
                std::copy(other.keys_.table, other.keys_.table + other.capacity_, copy.keys_.table);
                copy.size_ = other.size_;
            }
            swap(copy);
        }
        return *this;
    }
    LinkSet& operator=(LinkSet&& other) noexcept {
        LinkSet moved(std::move(other));
        swap(moved);
        return *this;
    }
    void swap(LinkSet& other) noexcept {
        std::swap(keys_, other.keys_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { *this = LinkSet(); }

    bool contains(qint64 key) const {
        if (capacity_ == 0) {
            return std::find(keys_.local, keys_.local + size_, key) != keys_.local + size_;
        }
        return size_ && keys_.table[find(key)] == key;
    }
    size_t count(qint64 key) const { return contains(key) ? 1 : 0; }

    // Room for `count` keys without growing.
    void reserve(size_t count) {
        if (capacity_ == 0 && count <= kLocal) {
            return;
        }
        size_t capacity = capacity_ ? capacity_ : kMinimumCapacity;
        while (count > maxLoad(capacity)) {
            capacity *= 2;
        }
        if (capacity != capacity_) {
            rehash(capacity);
        }
    }

    // True when the key was not there.
    bool insert(qint64 key) {
        if (Q_UNLIKELY(key == kEmpty)) {
            return false;  // not a row key; never stored
        }
        if (capacity_ == 0) {
            if (contains(key)) {
                return false;
            }
            if (size_ < kLocal) {
                keys_.local[size_++] = key;
                return true;
            }
            rehash(kMinimumCapacity);
        } else if (size_ + 1 > maxLoad(capacity_)) {
            rehash(capacity_ * 2);
        }
        const size_t at = find(key);
        if (keys_.table[at] == key) {
            return false;
        }
        keys_.table[at] = key;
        ++size_;
        return true;
    }

    // True when the key was there.
    bool erase(qint64 key) {
        if (!size_) {
            return false;
        }
        if (capacity_ == 0) {
            qint64* end = keys_.local + size_;
            qint64* at = std::find(keys_.local, end, key);
            if (at == end) {
                return false;
            }
            *at = *(end - 1);
            --size_;
            return true;
        }
        qint64* slots = keys_.table;
        size_t hole = find(key);
        if (slots[hole] != key) {
            return false;
        }
        // Backward-shift deletion: later keys of the run move into the hole when their home
        // position does not lie between the hole and where they sit, so no tombstones are needed.
        const size_t mask = capacity_ - 1;
        for (size_t next = (hole + 1) & mask; slots[next] != kEmpty; next = (next + 1) & mask) {
            const size_t home = homeOf(slots[next]);
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                slots[hole] = slots[next];
                hole = next;
            }
        }
        slots[hole] = kEmpty;
        --size_;
        return true;
    }

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = qint64;
        using difference_type = std::ptrdiff_t;
        using pointer = const qint64*;
        using reference = const qint64&;

        const_iterator() = default;
        const qint64& operator*() const { return *at_; }
        const_iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

      private:
        friend class LinkSet;
        const_iterator(const qint64* at, const qint64* end) : at_(at), end_(end) { skip(); }
        void skip() {
            while (at_ != end_ && *at_ == kEmpty) {
                ++at_;
            }
        }
        const qint64* at_ = nullptr;
        const qint64* end_ = nullptr;
    };

    const_iterator begin() const { return const_iterator(data(), data() + slotCount()); }
    const_iterator end() const { return const_iterator(data() + slotCount(), data() + slotCount()); }

  private:
    static constexpr qint64 kEmpty = std::numeric_limits<qint64>::min();
    static constexpr size_t kLocal = 2;
    static constexpr size_t kMinimumCapacity = 4;
    static constexpr size_t kBlock = 8;
    static constexpr quint64 kGolden = 0x9E3779B97F4A7C15ull;

    // At most three quarters full.
    static size_t maxLoad(size_t capacity) { return capacity - capacity / 4; }

    const qint64* data() const { return capacity_ ? keys_.table : keys_.local; }
    size_t slotCount() const { return capacity_ ? capacity_ : size_; }

    // The hash's top bits that pick a slot: as many as the capacity (a power of two) takes.
    int shift() const { return 64 - std::countr_zero(capacity_); }

    // Row keys are handed out in sequence and links are mostly made in key order, so eight
    // neighbouring keys share one cache line of the table: a scattered block per group of eight,
    // the key's low bits its slot in the block. Smaller tables scatter single keys.
    size_t homeOf(qint64 key) const {
        if (capacity_ <= kBlock) {
            return static_cast<size_t>((static_cast<quint64>(key) * kGolden) >> shift());
        }
        const size_t block = static_cast<size_t>((static_cast<quint64>(key >> 3) * kGolden) >> (shift() + 3));
        return (block << 3) | static_cast<size_t>(key & (kBlock - 1));
    }
    // The key's slot in the table, or the empty slot where it would go. The table is never full.
    size_t find(qint64 key) const {
        const size_t mask = capacity_ - 1;
        size_t at = homeOf(key);
        while (keys_.table[at] != key && keys_.table[at] != kEmpty) {
            at = (at + 1) & mask;
        }
        return at;
    }
    // A new empty table, in place of whatever the set held (the caller kept what it needs).
    void allocate(size_t capacity) {
        keys_.table = new qint64[capacity];
        std::fill(keys_.table, keys_.table + capacity, kEmpty);
        capacity_ = static_cast<quint32>(capacity);
        size_ = 0;
    }
    void rehash(size_t capacity) {
        const qint64* oldKeys = data();
        const size_t oldSlots = slotCount();
        const size_t count = size_;
        std::unique_ptr<qint64[]> oldTable(capacity_ ? keys_.table : nullptr);
        const Keys local = keys_;
        if (!oldTable) {
            oldKeys = local.local;
        }
        allocate(capacity);
        for (size_t i = 0; i < oldSlots; ++i) {
            if (oldKeys[i] != kEmpty) {
                keys_.table[find(oldKeys[i])] = oldKeys[i];
            }
        }
        size_ = static_cast<quint32>(count);
    }
    void release() {
        if (capacity_) {
            delete[] keys_.table;
        }
    }

    // The keys: in the set itself while there are at most kLocal (capacity_ 0), else a table.
    union Keys {
        qint64* table;
        qint64 local[kLocal];
    };
    // 24 bytes in all: an object's links through a relationship sit in its node of the store's
    // link index, which this keeps at 40 bytes.
    Keys keys_{};
    quint32 capacity_ = 0;  // a power of two, or 0 while the keys are held in the set
    quint32 size_ = 0;
};

}  // namespace quenbrook::platform
static_assert(sizeof(quenbrook::platform::LinkSet) == 24);
