/*
 * Hands objects between threads in first-in, first-out order through a deque guarded by one mutex.
 * Adding appends at the back and the dequeue methods move objects out at the front, testing and
 * taking under a single lock, so a consumer needs no separate emptiness check.
 */
#pragma once

#include <QDebug>
#include <QString>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace quenbrook {

// A thread-safe FIFO. Every operation is serialised by one lock, so a read sees every add made
// earlier by the same thread, and operations from several threads never lose or repeat an object.
template <typename T>
class ZMQueue {
  public:
    ZMQueue() = default;
    explicit ZMQueue(size_t capacity) { (void)capacity; }  // a hint only: std::deque grows as needed

    void addObject(T object) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(object));
    }

    template <typename Container>
    void addObjectsFromArray(const Container& objects) {
        // Held for the whole insertion, so the objects stay together in the queue, with none from
        // another thread between them.
        std::lock_guard lock(mutex_);
        items_.insert(items_.end(), objects.begin(), objects.end());
    }

    std::optional<T> dequeue() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
            return std::nullopt;
        }
        // Moved out first, because pop_front destroys the element.
        T front = std::move(items_.front());
        items_.pop_front();
        return front;
    }

    std::vector<T> dequeueAll() {
        std::lock_guard lock(mutex_);
        std::vector<T> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
        items_.clear();
        return out;
    }

    std::vector<T> dequeueCount(size_t count) {
        std::lock_guard lock(mutex_);
        // Asking for more than there is yields what there is: a count of 5 with 3 objects queued
        // takes 3. A count of 0 takes none.
        const size_t n = std::min(count, items_.size());
        std::vector<T> out(std::make_move_iterator(items_.begin()),
                           std::make_move_iterator(items_.begin() + n));
        items_.erase(items_.begin(), items_.begin() + n);
        return out;
    }

    size_t count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    // The answer may be outdated once the lock is released, so with several consumers test the
    // result of dequeue instead.
    bool isEmpty() const { return count() == 0; }

    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

    QString description() const {
        // The objects' debug output runs under this lock, which is not recursive, so a stream
        // operator must not call back into the same queue.
        std::lock_guard lock(mutex_);
        QString text = QStringLiteral("ZMQueue with %1 objects\n").arg(items_.size());
        size_t index = 0;
        for (const T& item : items_) {
            QString itemText;
            QDebug(&itemText).noquote().nospace() << item;
            text += QStringLiteral("%1: %2\n").arg(index++).arg(itemText);
        }
        return text;
    }

  private:
    mutable std::mutex mutex_;
    std::deque<T> items_;
};

}  // namespace quenbrook
