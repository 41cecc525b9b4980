#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// What the items manager needs of the favicon fetcher; tests put a fake in its place.
// In the program: FetcherSource (tracking/FaviconProvider.cpp).
class FaviconProvider {
  public:
    using DataCompletion = std::function<void(std::optional<QByteArray> data)>;

    virtual ~FaviconProvider() = default;

    // The stored form of an icon (PNG, longest side at most 128 pixels); nothing for data that is no
    // image. Any thread.
    virtual std::optional<QByteArray> storableIconData(const QByteArray& data) = 0;
    // Fetches the page's favicon; the completion runs once, on a queue of the fetcher's choosing.
    virtual void fetchFaviconFor(const QUrl& pageURL, DataCompletion completion) = 0;

    // The program's fetcher.
    static std::shared_ptr<FaviconProvider> fetcher();
};

}  // namespace quenbrook
