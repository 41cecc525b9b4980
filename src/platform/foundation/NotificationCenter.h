#pragma once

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

// Removes its observer when destroyed. Destroy it on the queue the observer is delivered on, or
// accept that one delivery already under way may still run.
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken();
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;

    void remove();
    bool isActive() const { return static_cast<bool>(entry_); }

private:
    friend class NotificationCenter;
    struct Entry;
    explicit ObserverToken(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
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

private:
    friend class ObserverToken;
    std::mutex mutex_;
    std::vector<std::weak_ptr<ObserverToken::Entry>> entries_;
};

}  // namespace quenbrook::platform
