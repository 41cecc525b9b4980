#pragma once

#include <functional>
#include <memory>

class QUrl;

namespace quenbrook {

class FileItem;
class FaviconProvider;
class ZMDataModel;

namespace platform {
class ManagedObjectID;
}

// Fetches the favicons that stored web pages lack, a few at a time, and stores each one found. Owned
// by the items manager; fetches under way when it goes finish without touching the store.
class FaviconBackFill {
  public:
    // Fetches in flight at once.
    static constexpr int kMaxConcurrentFetches = 4;

    FaviconBackFill(std::function<ZMDataModel*()> dataModel, std::shared_ptr<FaviconProvider> favicons);
    ~FaviconBackFill();
    FaviconBackFill(const FaviconBackFill&) = delete;
    FaviconBackFill& operator=(const FaviconBackFill&) = delete;

    // Queues every stored web page without a favicon (on the data model's shared child).
    void fetchMissingFavicons();
    // Queues one web page; called on its context's queue.
    void fetchFaviconForURLItem(FileItem* item);

  private:
    // The queue, shared with the fetches under way.
    struct State;
    static void startNextFetches(const std::shared_ptr<State>& state);
    static void startFetch(const std::shared_ptr<State>& state, const platform::ManagedObjectID& itemID,
                           const QUrl& url);

    std::shared_ptr<State> state_;
};

}  // namespace quenbrook
