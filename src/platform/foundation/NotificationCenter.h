#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quenbrook::platform {

class DispatchQueue;

struct Notification {
    QString name;
    // The posting object; observers may filter on it. Compared by address only, never dereferenced
    // by the centre.
    const void* object = nullptr;
    QVariantMap userInfo;
};

// Posts named notifications to observers, in the order they registered.
class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes `name` (empty: every name) from `object` (null: any object). Without a queue the
    // handler runs synchronously on the posting thread; with one it is queued there asynchronously.
    [[nodiscard]] ObserverToken addObserver(const QString& name, const void* object, DispatchQueue* queue,
                                            Handler handler);

    void post(const Notification& notification);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    // Whether a post of `name` from `object` would reach an observer now, so a poster can skip
    // building user info that nobody would receive.
    bool hasObservers(const QString& name, const void* object);

  private:
    struct Entry;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Entry>> entries_;
};

}  // namespace quenbrook::platform
