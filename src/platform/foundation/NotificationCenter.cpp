#include "platform/foundation/NotificationCenter.h"

#include "platform/dispatch/DispatchQueue.h"

#include <atomic>

namespace quenbrook::platform {

struct ObserverToken::Entry {
    QString name;
    const void* object = nullptr;
    DispatchQueue* queue = nullptr;
    NotificationCenter::Handler handler;
    std::atomic<bool> active{true};
};

ObserverToken::~ObserverToken() { remove(); }

ObserverToken::ObserverToken(ObserverToken&& other) noexcept : entry_(std::move(other.entry_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        remove();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ObserverToken::remove() {
    if (entry_) {
        entry_->active = false;
        entry_.reset();
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* object, DispatchQueue* queue,
                                              Handler handler) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = name;
    entry->object = object;
    entry->queue = queue;
    entry->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    return ObserverToken(entry);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.begin();
        while (it != entries_.end()) {
            auto entry = it->lock();
            if (!entry || !entry->active) {
                it = entries_.erase(it);
                continue;
            }
            if ((entry->name.isEmpty() || entry->name == notification.name) &&
                (!entry->object || entry->object == notification.object)) {
                targets.push_back(std::move(entry));
            }
            ++it;
        }
    }
    // Handlers run outside the lock so they may post or observe themselves.
    for (auto& entry : targets) {
        if (!entry->queue) {
            if (entry->active) {
                entry->handler(notification);
            }
            continue;
        }
        std::weak_ptr<ObserverToken::Entry> weak = entry;
        entry->queue->async([weak, notification] {
            auto live = weak.lock();
            if (live && live->active) {
                live->handler(notification);
            }
        });
    }
}

}  // namespace quenbrook::platform
