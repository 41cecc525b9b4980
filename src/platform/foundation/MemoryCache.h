#pragma once

#include <QHash>

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace quenbrook::platform {

// A thread-safe in-memory cache with a count limit and a total cost limit. When either limit is
// exceeded the least recently used entries go first. An entry whose cost alone exceeds the cost limit
// is not kept at all; callers still hold the value they tried to insert.
template <typename Key, typename Value>
class MemoryCache {
  public:
    // A limit of 0 means no limit.
    explicit MemoryCache(int countLimit = 0, std::int64_t totalCostLimit = 0)
        : countLimit_(countLimit), totalCostLimit_(totalCostLimit) {}

    MemoryCache(const MemoryCache&) = delete;
    MemoryCache& operator=(const MemoryCache&) = delete;

    // A copy of the cached value; marks the entry as recently used.
    std::optional<Value> object(const Key& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) {
            return std::nullopt;
        }
        entries_.splice(entries_.begin(), entries_, it.value());
        return it.value()->value;
    }

    bool contains(const Key& key) const {
        std::lock_guard lock(mutex_);
        return index_.contains(key);
    }

    // False when the entry costs more than the whole cache may hold (nothing is stored then).
    bool setObject(const Key& key, Value value, std::int64_t cost = 0) {
        std::lock_guard lock(mutex_);
        removeLocked(key);
        if (totalCostLimit_ > 0 && cost > totalCostLimit_) {
            return false;
        }
        entries_.push_front(Entry{key, std::move(value), cost});
        index_.insert(key, entries_.begin());
        totalCost_ += cost;
        trimLocked();
        return true;
    }

    void remove(const Key& key) {
        std::lock_guard lock(mutex_);
        removeLocked(key);
    }

    void removeAll() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        index_.clear();
        totalCost_ = 0;
    }

    int count() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(index_.size());
    }

    std::int64_t totalCost() const {
        std::lock_guard lock(mutex_);
        return totalCost_;
    }

    int countLimit() const { return countLimit_; }
    std::int64_t totalCostLimit() const { return totalCostLimit_; }

  private:
    struct Entry {
        Key key;
        Value value;
        std::int64_t cost;
    };
    using Iterator = typename std::list<Entry>::iterator;

    void removeLocked(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) {
            return;
        }
        totalCost_ -= it.value()->cost;
        entries_.erase(it.value());
        index_.erase(it);
    }

    void trimLocked() {
        while (!entries_.empty() && ((countLimit_ > 0 && static_cast<int>(entries_.size()) > countLimit_) ||
                                     (totalCostLimit_ > 0 && totalCost_ > totalCostLimit_))) {
            const Entry& oldest = entries_.back();
            totalCost_ -= oldest.cost;
            index_.remove(oldest.key);
            entries_.pop_back();
        }
    }

    const int countLimit_;
    const std::int64_t totalCostLimit_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    QHash<Key, Iterator> index_;
    std::int64_t totalCost_ = 0;
};

}  // namespace quenbrook::platform
