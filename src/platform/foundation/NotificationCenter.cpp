/*
 * Delivers posted notifications to the observers whose name and object filters match. The centre
 * refers to its entries weakly; keeping one alive is left to the token that addObserver returns.
 * Posting collects the matching entries under the mutex, then calls or queues their handlers
 * without it. The active flag is checked again just before a handler is called, so an observation
 * that ended in between is skipped.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/dispatch/DispatchQueue.h"

namespace quenbrook::platform {

struct NotificationCenter::Entry : ObservationEntry {
    QString name;
    const void* object = nullptr;
    DispatchQueue* queue = nullptr;
    NotificationCenter::Handler handler;
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: the store's context threads post and ask for observers until the process has
    // ended, also while the static destructors run after main() returned.
    static NotificationCenter* const center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* object, DispatchQueue* queue,
                                              Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->object = object;
    entry->queue = queue;
    entry->handler = std::move(handler);
    // The entry is filled in before it joins the list, so a post on another thread never sees it
    // half set.
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    return ObserverToken(entry);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
    post(Notification{name, object, userInfo});
}

bool NotificationCenter::hasObservers(const QString& name, const void* object) {
    std::lock_guard lock(mutex_);
    for (const auto& weak : entries_) {
        const auto entry = weak.lock();
        // This filter has to match the one in post, or a poster that asks first would skip
        // notifications that have a receiver.
        if (entry && entry->active && (entry->name.isEmpty() || entry->name == name) &&
            (!entry->object || entry->object == object)) {
            return true;
        }
    }
    return false;
}

void NotificationCenter::post(const Notification& notification) {
    // Strong references keep an entry alive while its handler runs directly, even if that handler
    // gives up its own token.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.begin();
        while (it != entries_.end()) {
            auto entry = it->lock();
            if (!entry || !entry->active) {
                // Ended observations leave the list here, during a post; erase keeps the rest in
                // registration order.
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
        // The queued block must not prolong the observation, so it holds the entry weakly. It
        // takes its own copy of the notification, as the poster's may be gone when the block runs.
        std::weak_ptr<Entry> weak = entry;
        entry->queue->async([weak, notification] {
            auto live = weak.lock();
            if (live && live->active) {
                live->handler(notification);
            }
        });
    }
}

}  // namespace quenbrook::platform
