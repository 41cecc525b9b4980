#pragma once

// Internal to the store: a set of row keys, for the links of one object through one to-many
// relationship. One flat table with open addressing: a set costs one allocation whatever its
// size, an insert none until the table doubles, and a lookup reads one cache line or two. The
// node-per-key hash sets it replaces spent most of a filter pass allocating, rehashing and freeing.

#include <QtGlobal>

#include <algorithm>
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
    LinkSet& operator=(const LinkSet& other) {
        if (this != &other) {
            LinkSet copy;
            if (other.size_) {
                copy.allocate(other.capacity_);
                std::copy(other.slots_.get(), other.slots_.get() + other.capacity_, copy.slots_.get());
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
        std::swap(slots_, other.slots_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
        std::swap(shift_, other.shift_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { *this = LinkSet(); }

    bool contains(qint64 key) const { return size_ && slots_[find(key)] == key; }
    size_t count(qint64 key) const { return contains(key) ? 1 : 0; }

    // Room for `count` keys without growing.
    void reserve(size_t count) {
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
        if (size_ + 1 > maxLoad(capacity_)) {
            rehash(capacity_ ? capacity_ * 2 : kMinimumCapacity);
        }
        const size_t at = find(key);
        if (slots_[at] == key) {
            return false;
        }
        slots_[at] = key;
        ++size_;
        return true;
    }

    // True when the key was there.
    bool erase(qint64 key) {
        if (!size_) {
            return false;
        }
        size_t hole = find(key);
        if (slots_[hole] != key) {
            return false;
        }
        // Backward-shift deletion: later keys of the run move into the hole when their home
        // position does not lie between the hole and where they sit, so no tombstones are needed.
        const size_t mask = capacity_ - 1;
        for (size_t next = (hole + 1) & mask; slots_[next] != kEmpty; next = (next + 1) & mask) {
            const size_t home = homeOf(slots_[next]);
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = kEmpty;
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

    const_iterator begin() const { return const_iterator(slots_.get(), slots_.get() + capacity_); }
    const_iterator end() const { return const_iterator(slots_.get() + capacity_, slots_.get() + capacity_); }

  private:
    static constexpr qint64 kEmpty = std::numeric_limits<qint64>::min();
    static constexpr size_t kMinimumCapacity = 4;
    static constexpr size_t kBlock = 8;
    static constexpr quint64 kGolden = 0x9E3779B97F4A7C15ull;

    // At most three quarters full.
    static size_t maxLoad(size_t capacity) { return capacity - capacity / 4; }

    // Row keys are handed out in sequence and links are mostly made in key order, so eight
    // neighbouring keys share one cache line of the table: a scattered block per group of eight,
    // the key's low bits its slot in the block. Smaller tables scatter single keys.
    size_t homeOf(qint64 key) const {
        if (capacity_ <= kBlock) {
            return static_cast<size_t>((static_cast<quint64>(key) * kGolden) >> shift_);
        }
        const size_t block = static_cast<size_t>((static_cast<quint64>(key >> 3) * kGolden) >> (shift_ + 3));
        return (block << 3) | static_cast<size_t>(key & (kBlock - 1));
    }
    // The key's slot, or the empty slot where it would go. The table is never full.
    size_t find(qint64 key) const {
        const size_t mask = capacity_ - 1;
        size_t at = homeOf(key);
        while (slots_[at] != key && slots_[at] != kEmpty) {
            at = (at + 1) & mask;
        }
        return at;
    }
    void allocate(size_t capacity) {
        slots_.reset(new qint64[capacity]);
        std::fill(slots_.get(), slots_.get() + capacity, kEmpty);
        capacity_ = capacity;
        size_ = 0;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c /= 2) {
            --shift_;
        }
    }
    void rehash(size_t capacity) {
        std::unique_ptr<qint64[]> old = std::move(slots_);
        const size_t oldCapacity = capacity_;
        const size_t count = size_;
        allocate(capacity);
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i] != kEmpty) {
                slots_[find(old[i])] = old[i];
            }
        }
        size_ = count;
    }

    std::unique_ptr<qint64[]> slots_;
    size_t capacity_ = 0;  // a power of two, or 0 before the first key
    size_t size_ = 0;
    int shift_ = 64;
};

}  // namespace quenbrook::platform
