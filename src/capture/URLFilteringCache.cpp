/*
 * Decides whether an address may be captured, by matching it and its source against an in-memory
 * snapshot of blocked sources, allow patterns and exclude patterns. A request that finds a
 * snapshot is answered at once; one that comes earlier is queued and answered on the callback
 * queue when a load ends. The snapshot, the queued requests and the load generation are touched
 * only on the serial state queue, while the loader is called outside it. A rule store has to be
 * bound before the default loader can succeed.
 */
#include "capture/URLFilteringCache.h"

#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/foundation/UserDefaults.h"

#include <mutex>

namespace quenbrook {

namespace {

QString category() {
    return QString(URLFilteringCache::kLogCategory);
}

// Guards the store returned by boundRuleStore(); hold it for every read or write of that object.
std::mutex& ruleStoreMutex() {
    static std::mutex mutex;
    return mutex;
}

URLFilteringCache::RuleStore& boundRuleStore() {
    static URLFilteringCache::RuleStore store;
    return store;
}

bool containsPattern(const QString& address, const QStringList& patterns) {
    for (const QString& pattern : patterns) {
        // An empty pattern would match every address; it matches nothing.
        if (!pattern.isEmpty() && address.contains(pattern, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void URLFilteringCache::setRuleStore(RuleStore store) {
    std::lock_guard lock(ruleStoreMutex());
    boundRuleStore() = std::move(store);
}

URLFilteringCache::URLFilteringCache(Loader loader, std::function<bool()> trackingEnabled,
                                     platform::DispatchQueue& callbackQueue)
    : loader_(std::move(loader)),
      trackingEnabled_(std::move(trackingEnabled)),
      callbackQueue_(callbackQueue),
      stateQueue_(platform::DispatchQueue::createSerial(kStateQueueLabel)) {}

std::shared_ptr<URLFilteringCache> URLFilteringCache::create(Loader loader,
                                                             std::function<bool()> trackingEnabled,
                                                             platform::DispatchQueue& callbackQueue) {
    // The first load starts here and not in the constructor, because callLoader() uses
    // weak_from_this(), which yields nothing until a shared_ptr owns the object.
    std::shared_ptr<URLFilteringCache> cache(
        new URLFilteringCache(std::move(loader), std::move(trackingEnabled), callbackQueue));
    qint64 generation = 0;
    cache->stateQueue_->sync([&] { generation = cache->startLoadLocked(); });
    cache->callLoader(generation);
    return cache;
}

// The first call creates the cache and starts a load, so a store bound later misses that load; the
// next evaluate() without a snapshot then starts another.
const std::shared_ptr<URLFilteringCache>& URLFilteringCache::shared() {
    static const std::shared_ptr<URLFilteringCache> cache = create(
        &URLFilteringCache::loadRulesSnapshot,
        [] { return platform::UserDefaults::standard().get(kURLTrackingEnabledKey); },
        platform::DispatchQueue::main());
    return cache;
}

// Call only on the state queue. Making the new generation the loading one also disowns a load
// still running.
qint64 URLFilteringCache::startLoadLocked() {
    generation_ += 1;
    loadingGeneration_ = generation_;
    return generation_;
}

// Call outside the state queue: a loader may complete before it returns, as loadRulesSnapshot()
// does with no store bound, and applyLoadResult() then enters that queue synchronously. The weak
// pointer lets a late result be dropped once the cache is gone.
void URLFilteringCache::callLoader(qint64 generation) {
    std::weak_ptr<URLFilteringCache> weak = weak_from_this();
    loader_([weak, generation](LoadResult result) {
        if (auto cache = weak.lock()) {
            cache->applyLoadResult(std::move(result), generation);
        }
    });
}

URLFilteringCache::Decision URLFilteringCache::decision(const QString& urlString,
                                                        const std::optional<QString>& source,
                                                        const Snapshot& snapshot) {
    if (source && snapshot.blockedSources.contains(source->toLower())) {
        return Decision::filter;
    }
    if (containsPattern(urlString, snapshot.allowPatterns)) {
        return Decision::allow;
    }
    if (containsPattern(urlString, snapshot.excludePatterns)) {
        return Decision::filter;
    }
    return Decision::allow;
}

// The completion is used only for a deferred result; with an immediate one the caller must act on
// the returned decision, as the completion is never called.
URLFilteringCache::Evaluation URLFilteringCache::evaluate(const QString& urlString,
                                                          const std::optional<QString>& source,
                                                          DecisionCompletion completion) {
    if (!trackingEnabled_()) {
        QBDiagnosticLog::debug(category(), QStringLiteral("rejected reason=tracking-disabled"));
        return Evaluation::immediate(Decision::filter);
    }
    Evaluation result;
    std::optional<qint64> startedGeneration;
    stateQueue_->sync([&] {
        if (snapshot_) {
            result = Evaluation::immediate(decision(urlString, source, *snapshot_));
            return;
        }
        pendingRequests_.append(PendingRequest{urlString, source, std::move(completion)});
        // Requests arriving during a load share it; only the first one without a running load
        // starts a new one.
        if (!loadingGeneration_) {
            startedGeneration = startLoadLocked();
        }
        result = Evaluation::deferredResult();
    });
    if (startedGeneration) {
        callLoader(*startedGeneration);
    }
    return result;
}

// The current snapshot keeps answering until the new load succeeds.
void URLFilteringCache::refresh() {
    qint64 generation = 0;
    stateQueue_->sync([&] { generation = startLoadLocked(); });
    QBDiagnosticLog::debug(category(), QStringLiteral("refreshStarted generation=%1").arg(generation));
    callLoader(generation);
}

void URLFilteringCache::applyLoadResult(LoadResult result, qint64 generation) {
    bool applied = false;
    std::optional<platform::Error> failure;
    QList<std::pair<PendingRequest, Decision>> resolved;
    Snapshot loaded;
    stateQueue_->sync([&] {
        // If load 1 is running when refresh() starts load 2, the result of 1 is dropped here and
        // waiting requests stay queued for 2.
        if (!loadingGeneration_ || *loadingGeneration_ != generation) {
            return;  // an older load, overtaken by a newer one
        }
        applied = true;
        loadingGeneration_.reset();
        if (auto* error = std::get_if<platform::Error>(&result)) {
            failure = *error;
            // Nothing is waiting in this case, since requests are queued only while there is no
            // snapshot.
            if (snapshot_) {
                return;  // the old rules stay in use
            }
            // Without any rules the waiting requests are answered as unavailable. No load is
            // marked as running now, so the next evaluate() tries again.
            for (auto& request : pendingRequests_) {
                resolved.append({std::move(request), Decision::unavailable});
            }
        } else {
            snapshot_ = std::get<Snapshot>(std::move(result));
            loaded = *snapshot_;
            for (auto& request : pendingRequests_) {
                // Decide before the next line moves the request's strings away.
                const Decision d = decision(request.urlString, request.source, *snapshot_);
                resolved.append({std::move(request), d});
            }
        }
        pendingRequests_.clear();
    });
    if (!applied) {
        return;
    }
    if (failure) {
        logError(category(), QStringLiteral("loadFailed generation=%1").arg(generation), *failure);
    } else {
        QBDiagnosticLog::debug(
            category(),
            QStringLiteral("loaded generation=%1 pending=%2: %3 blocked sources, %4 allow patterns, "
                           "%5 exclude patterns")
                .arg(generation)
                .arg(resolved.size())
                .arg(loaded.blockedSources.size())
                .arg(loaded.allowPatterns.size())
                .arg(loaded.excludePatterns.size()));
    }
    if (resolved.isEmpty()) {
        return;
    }
    // Copied so that the callback does not depend on the cache still being alive.
    auto trackingEnabled = trackingEnabled_;
    callbackQueue_.async([resolved = std::move(resolved), trackingEnabled] {
        for (const auto& [request, d] : resolved) {
            // Tracking may have been turned off while the request waited.
            request.completion(trackingEnabled() ? d : Decision::filter);
        }
    });
}

void URLFilteringCache::loadRulesSnapshot(LoadCompletion completion) {
    RuleStore store;
    {
        // The store is copied under the lock and run after its release, so setRuleStore() is not
        // blocked by a fetch.
        std::lock_guard lock(ruleStoreMutex());
        store = boundRuleStore();
    }
    if (!store.perform || !store.fetchValues) {
        completion(platform::Error(QString(kLoadErrorDomain),
                                   static_cast<long>(LoadError::invalidFetchRequest),
                                   QStringLiteral("No rule store is bound")));
        return;
    }
    store.perform([store, completion = std::move(completion)] {
        Snapshot snapshot;
        for (int type : {kBlockedSourceRuleType, kAllowRuleType, kExcludeRuleType}) {
            auto fetched = store.fetchValues(type);
            if (auto* error = std::get_if<platform::Error>(&fetched)) {
                // One failed rule type abandons the whole load, so a partly filled snapshot is
                // never delivered.
                completion(*error);
                return;
            }
            for (const auto& value : std::get<QList<std::optional<QString>>>(fetched)) {
                if (!value) {
                    continue;
                }
                if (type == kBlockedSourceRuleType) {
                    // Lower-cased to match the lookup in decision(), which lower-cases the source
                    // too.
                    snapshot.blockedSources.insert(value->toLower());
                } else if (type == kAllowRuleType) {
                    snapshot.allowPatterns.append(*value);
                } else {
                    snapshot.excludePatterns.append(*value);
                }
            }
        }
        completion(std::move(snapshot));
    });
}

std::optional<URLFilteringCache::Snapshot> URLFilteringCache::currentSnapshot() const {
    std::optional<Snapshot> copy;
    stateQueue_->sync([&] { copy = snapshot_; });
    return copy;
}

}  // namespace quenbrook
