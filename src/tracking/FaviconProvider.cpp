/*
 * Forwards the favicon interface to the static functions of QBFaviconFetcher, so callers depend
 * only on the abstract class.
 */
#include "tracking/FaviconProvider.h"

#include "capture/QBFaviconFetcher.h"

namespace quenbrook {

namespace {

class FetcherSource : public FaviconProvider {
  public:
    std::optional<QByteArray> storableIconData(const QByteArray& data) override {
        return QBFaviconFetcher::storableIconData(data);
    }
    void fetchFaviconFor(const QUrl& pageURL, DataCompletion completion) override {
        QBFaviconFetcher::fetchFaviconFor(pageURL, std::move(completion));
    }
};

}  // namespace

std::shared_ptr<FaviconProvider> FaviconProvider::fetcher() {
    // Built on the first call, which C++ makes thread-safe for local statics; every caller shares
    // this one stateless object.
    static const std::shared_ptr<FaviconProvider> shared = std::make_shared<FetcherSource>();
    return shared;
}

}  // namespace quenbrook
