/*
 * Wraps the static QBFaviconFetcher functions in an object, so callers can reach them through the
 * QBFaviconSource interface.
 */
#include "tracking/QBFaviconSource.h"

#include "capture/QBFaviconFetcher.h"

namespace quenbrook {

namespace {

class FetcherSource : public QBFaviconSource {
  public:
    std::optional<QByteArray> storableIconData(const QByteArray& data) override {
        return QBFaviconFetcher::storableIconData(data);
    }
    void fetchFaviconFor(const QUrl& pageURL, DataCompletion completion) override {
        QBFaviconFetcher::fetchFaviconFor(pageURL, std::move(completion));
    }
};

}  // namespace

// The adapter has no fields of its own, so one instance, built on the first call, serves every
// caller.
std::shared_ptr<QBFaviconSource> QBFaviconSource::fetcher() {
    static const std::shared_ptr<QBFaviconSource> shared = std::make_shared<FetcherSource>();
    return shared;
}

}  // namespace quenbrook
