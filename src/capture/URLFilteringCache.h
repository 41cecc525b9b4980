#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Error.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quenbrook {

// The user's URL capture rules as an in-memory snapshot: decisions are made from it at once, requests
// that arrive before the first snapshot wait for it, and a reload that fails keeps the old one.
class URLFilteringCache : public std::enable_shared_from_this<URLFilteringCache> {
  public:
    struct Snapshot {
        QSet<QString> blockedSources;  // lower-cased
        QStringList allowPatterns;
        QStringList excludePatterns;
        bool operator==(const Snapshot&) const = default;
    };
    enum class Decision { allow, filter, unavailable };
    struct Evaluation {
        bool deferred = false;
        Decision decision = Decision::allow;  // meaningful when not deferred
        static Evaluation immediate(Decision d) { return {false, d}; }
        static Evaluation deferredResult() { return {true, Decision::allow}; }
        bool operator==(const Evaluation&) const = default;
    };
    enum class LoadError { invalidFetchRequest = 1, invalidFetchResult = 2 };
    using LoadResult = std::variant<Snapshot, platform::Error>;
    using LoadCompletion = std::function<void(LoadResult)>;
    using Loader = std::function<void(LoadCompletion)>;
    using DecisionCompletion = std::function<void(Decision)>;

    // Tracking-rule row types read into the snapshot.
    static constexpr int kBlockedSourceRuleType = 5;
    static constexpr int kExcludeRuleType = 6;
    static constexpr int kAllowRuleType = 7;

    static constexpr const char* kLogCategory = "URLFilter";
    static constexpr const char* kStateQueueLabel = "URLFilteringCache";
    static constexpr QLatin1StringView kLoadErrorDomain{"URLFilteringCache.LoadError"};

    // What the data model offers for loading the rules; bound at start-up by the program (a fake in
    // tests). `fetchValues` runs inside `perform`'s block on the data model's queue.
    struct RuleStore {
        // Runs the block asynchronously on the data model's child context.
        std::function<void(std::function<void()>)> perform;
        // The `value` of each tracking-rule row of the type (absent values included), or the error
        // of the fetch. An error of domain kLoadErrorDomain stands for a request that could not be made
        // or a result of the wrong kind.
        std::function<std::variant<QList<std::optional<QString>>, platform::Error>(int type)> fetchValues;
    };
    static void setRuleStore(RuleStore store);

    // Makes the cache and starts its first load at once (the loader's completion holds it weakly).
    static std::shared_ptr<URLFilteringCache> create(Loader loader, std::function<bool()> trackingEnabled,
                                                     platform::DispatchQueue& callbackQueue);
    URLFilteringCache(const URLFilteringCache&) = delete;
    URLFilteringCache& operator=(const URLFilteringCache&) = delete;

    // Loads from the bound rule store, "URLTrackingEnabled" at each call, deferred answers on the
    // main queue.
    static const std::shared_ptr<URLFilteringCache>& shared();

    // Reloads the rules; the current snapshot stays in use until the new one has loaded.
    void invalidateCache() { refresh(); }

    // Any thread. The completion runs only for a deferred result, once, on the callback queue.
    Evaluation evaluate(const QString& urlString, const std::optional<QString>& source,
                        DecisionCompletion completion);
    static Decision decision(const QString& urlString, const std::optional<QString>& source,
                             const Snapshot& snapshot);
    void refresh();
    void applyLoadResult(LoadResult result, qint64 generation);

    // Reads the rule rows through the bound rule store.
    static void loadRulesSnapshot(LoadCompletion completion);

    // For tests and the settings window's diagnostics.
    std::optional<Snapshot> currentSnapshot() const;

  private:
    struct PendingRequest {
        QString urlString;
        std::optional<QString> source;
        DecisionCompletion completion;
    };

    URLFilteringCache(Loader loader, std::function<bool()> trackingEnabled,
                      platform::DispatchQueue& callbackQueue);
    qint64 startLoadLocked();
    void callLoader(qint64 generation);

    Loader loader_;
    std::function<bool()> trackingEnabled_;
    platform::DispatchQueue& callbackQueue_;
    std::shared_ptr<platform::DispatchQueue> stateQueue_;
    // Touched on stateQueue_ only.
    std::optional<Snapshot> snapshot_;
    qint64 generation_ = 0;
    std::optional<qint64> loadingGeneration_;
    QList<PendingRequest> pendingRequests_;
};

}  // namespace quenbrook
