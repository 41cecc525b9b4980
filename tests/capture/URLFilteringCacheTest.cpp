// The capture filter's rule test, its waiting requests and its reloads.
#include "capture/URLFilteringCache.h"

#include "LogCapture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace quenbrook;
using quenbrook::test::LogCapture;
using Decision = URLFilteringCache::Decision;
using Snapshot = URLFilteringCache::Snapshot;

namespace {

// A loader whose loads finish when the test says so.
struct ControlledLoader {
    std::mutex mutex;
    // Holds one completion per load in start order, so index 0 belongs to generation 1.
    std::vector<URLFilteringCache::LoadCompletion> calls;

    // The loader just stores the completion and returns, which leaves the load in flight until
    // finish() is called. It keeps a pointer to this object, which must therefore outlive the
    // cache's use of it.
    URLFilteringCache::Loader loader() {
        return [this](URLFilteringCache::LoadCompletion completion) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(completion));
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    // Copies the completion under the lock but runs it after the lock is released. A completion
    // that led to another load would come back into loader() and lock the same non-recursive
    // mutex. An index with no started load throws from at().
    void finish(size_t index, URLFilteringCache::LoadResult result) {
        URLFilteringCache::LoadCompletion completion;
        {
            std::lock_guard lock(mutex);
            completion = calls.at(index);
        }
        completion(std::move(result));
    }
};

platform::Error loadError() {
    return platform::Error(QStringLiteral("Store"), 7, QStringLiteral("broken"));
}

TEST(URLFilterRuleTest, DecisionTable) {
    struct Case {
        const char* name;
        Snapshot rules;
        QString address;
        std::optional<QString> source;
        Decision expected;
    };
    const Case cases[] = {
        {"BlockedSourceBeatsAllow",
         {{"chrome"}, {"docs"}, {}},
         "https://host/docs",
         "Chrome",
         Decision::filter},
        {"AllowBeatsExcludeCaseless",
         {{}, {"Wiki"}, {"host"}},
         "https://host/wiki/x",
         std::nullopt,
         Decision::allow},
        {"ExcludeMatches", {{}, {}, {"HOST"}}, "https://host/x", std::nullopt, Decision::filter},
        {"NoSourceNotTested", {{"chrome"}, {}, {}}, "https://host/", std::nullopt, Decision::allow},
        {"OtherSourceAllowed", {{"chrome"}, {}, {}}, "https://host/", "Firefox", Decision::allow},
        {"EmptyPatternsMatchNothing", {{}, {""}, {""}}, "https://host/", std::nullopt, Decision::allow},
        {"NothingMatches", {{}, {"a.org"}, {"b.org"}}, "https://c.org/", std::nullopt, Decision::allow},
        {"FragmentCounts", {{}, {}, {"secret"}}, "https://host/#secret", std::nullopt, Decision::filter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URLFilteringCache::decision(c.address, c.source, c.rules), c.expected) << c.name;
    }
}

class URLFilteringCacheTest : public ::testing::Test {
  protected:
    // Creating the cache starts the first load at once. The tracking flag is passed as a function,
    // so a test can change it while requests are waiting.
    std::shared_ptr<URLFilteringCache> makeCache() {
        return URLFilteringCache::create(
            loads.loader(), [this] { return trackingEnabled.load(); }, platform::DispatchQueue::main());
    }
    ControlledLoader loads;
    std::atomic<bool> trackingEnabled{true};
};

TEST_F(URLFilteringCacheTest, RequestsWaitForTheFirstLoadInOrder) {
    LogCapture log;
    auto cache = makeCache();
    ASSERT_EQ(loads.count(), 1u);
    std::vector<std::pair<int, Decision>> answers;
    for (int i = 0; i < 3; ++i) {
        const auto evaluation = cache->evaluate(i == 1 ? "https://blocked.org/" : "https://ok.org/",
                                                std::nullopt, [&answers, i](Decision d) {
                                                    EXPECT_TRUE(platform::DispatchQueue::isMainThread());
                                                    answers.push_back({i, d});
                                                });
        // Deferred means the decision will come through the callback; an immediate evaluation
        // carries it in the return value and leaves the callback unused.
        EXPECT_TRUE(evaluation.deferred);
    }
    EXPECT_EQ(loads.count(), 1u);  // one load serves them all
    loads.finish(0, Snapshot{{}, {}, {"blocked"}});
    // The answers are delivered through the main queue, so the test has to run the event loop
    // rather than block.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 5000));
    EXPECT_EQ(answers, (std::vector<std::pair<int, Decision>>{
                           {0, Decision::allow}, {1, Decision::filter}, {2, Decision::allow}}));
    EXPECT_TRUE(
        log.contains("[DEBUG][URLFilter] loaded generation=1 pending=3: 0 blocked sources, 0 allow "
                     "patterns, 1 exclude patterns"));
    // Later requests are answered at once.
    EXPECT_EQ(cache->evaluate("https://blocked.org/", std::nullopt, [](Decision) { FAIL(); }),
              URLFilteringCache::Evaluation::immediate(Decision::filter));
}

TEST_F(URLFilteringCacheTest, FailedFirstLoadAnswersUnavailableAndRetries) {
    LogCapture log;
    auto cache = makeCache();
    std::optional<Decision> answer;
    cache->evaluate("https://a.org/", std::nullopt, [&](Decision d) { answer = d; });
    loads.finish(0, loadError());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, Decision::unavailable);
    EXPECT_TRUE(log.contains("[ERROR][URLFilter] loadFailed generation=1 error=Store/7"));
    // The next request starts a new load.
    answer.reset();
    // The failure left no rules and no load in flight, so this request both starts load 2 and
    // waits for it.
    EXPECT_TRUE(cache->evaluate("https://a.org/", std::nullopt, [&](Decision d) { answer = d; }).deferred);
    ASSERT_EQ(loads.count(), 2u);
    // An empty snapshot counts as loaded rules that match nothing, so the answer is allow and not
    // unavailable.
    loads.finish(1, Snapshot{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, Decision::allow);
}

TEST_F(URLFilteringCacheTest, InvalidateAppliesNewRulesAndAFailedReloadKeepsTheOld) {
    LogCapture log;
    auto cache = makeCache();
    loads.finish(0, Snapshot{{}, {}, {"old.org"}});
    // Fails the test if a request has to wait or its callback runs. No event loop turns between
    // finish() and this call, so new rules must be in force as soon as the completion returns.
    const auto decide = [&](const QString& address) {
        const auto evaluation = cache->evaluate(address, std::nullopt, [](Decision) { FAIL(); });
        EXPECT_FALSE(evaluation.deferred);
        return evaluation.decision;
    };
    EXPECT_EQ(decide("https://old.org/"), Decision::filter);

    cache->invalidateCache();
    EXPECT_TRUE(log.contains("[DEBUG][URLFilter] refreshStarted generation=2"));
    EXPECT_EQ(decide("https://old.org/"), Decision::filter);  // old rules until the new ones arrive
    loads.finish(1, Snapshot{{}, {}, {"new.org"}});
    EXPECT_EQ(decide("https://old.org/"), Decision::allow);
    EXPECT_EQ(decide("https://new.org/"), Decision::filter);

    cache->invalidateCache();
    loads.finish(2, loadError());
    EXPECT_TRUE(log.contains("[ERROR][URLFilter] loadFailed generation=3"));
    // The failed third load leaves the rules of the second one in place; dropping them would make
    // this request wait.
    EXPECT_EQ(decide("https://new.org/"), Decision::filter);
    EXPECT_EQ(cache->currentSnapshot(), (Snapshot{{}, {}, {"new.org"}}));
}

TEST_F(URLFilteringCacheTest, OnlyTheLatestLoadIsApplied) {
    auto cache = makeCache();
    cache->invalidateCache();  // load 1 is now stale
    ASSERT_EQ(loads.count(), 2u);
    loads.finish(1, Snapshot{{}, {}, {"new.org"}});
    // The older load finishes last, so taking results in order of arrival would leave stale.org in
    // force. The cache goes by which load was started last.
    loads.finish(0, Snapshot{{}, {}, {"stale.org"}});
    EXPECT_EQ(cache->currentSnapshot(), (Snapshot{{}, {}, {"new.org"}}));
}

TEST_F(URLFilteringCacheTest, TrackingOffFiltersAtOnceAndAtDelivery) {
    LogCapture log;
    auto cache = makeCache();
    std::optional<Decision> answer;
    EXPECT_TRUE(cache->evaluate("https://a.org/", std::nullopt, [&](Decision d) { answer = d; }).deferred);
    // The flag is turned off while the request waits. The empty rules loaded next would allow the
    // address, so the filter answer shows that the flag is read again at delivery.
    trackingEnabled = false;
    loads.finish(0, Snapshot{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, Decision::filter);
    EXPECT_EQ(cache->evaluate("https://a.org/", std::nullopt, [](Decision) { FAIL(); }),
              URLFilteringCache::Evaluation::immediate(Decision::filter));
    EXPECT_TRUE(log.contains("[DEBUG][URLFilter] rejected reason=tracking-disabled"));
}

TEST_F(URLFilteringCacheTest, ResultAfterTheCacheIsGoneIsDropped) {
    LogCapture log;
    auto cache = makeCache();
    const std::weak_ptr<URLFilteringCache> watched = cache;
    bool answered = false;
    ASSERT_TRUE(cache->evaluate("https://a.org/", std::nullopt, [&](Decision) { answered = true; }).deferred);
    cache.reset();
    // The load in flight does not keep the cache alive...
    EXPECT_TRUE(watched.expired());
    loads.finish(0, Snapshot{});
    // ...and its result, arriving later, is applied to nothing and answers nobody.
    bool drained = false;
    // This block goes into the main queue behind anything the late result may have posted there,
    // so once it has run a wrong answer would have shown itself.
    platform::DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, 5000));
    EXPECT_FALSE(answered);
    EXPECT_FALSE(log.contains("loaded generation"));
}

using FetchResult = std::variant<QList<std::optional<QString>>, platform::Error>;

// Loads through a rule store whose block runs on a global queue, and waits for the result.
std::optional<URLFilteringCache::LoadResult> loadWith(std::function<FetchResult(int)> fetchValues) {
    URLFilteringCache::RuleStore store;
    store.perform = [](std::function<void()> block) {
        platform::DispatchQueue::global().async(std::move(block));
    };
    store.fetchValues = std::move(fetchValues);
    URLFilteringCache::setRuleStore(store);
    // Result and mutex are shared with the completion because the wait gives up after five
    // seconds; a completion arriving later would otherwise write to dead locals.
    auto result = std::make_shared<std::optional<URLFilteringCache::LoadResult>>();
    auto mutex = std::make_shared<std::mutex>();
    URLFilteringCache::loadRulesSnapshot([result, mutex](URLFilteringCache::LoadResult r) {
        std::lock_guard lock(*mutex);
        *result = std::move(r);
    });
    (void)QTest::qWaitFor(
        [&] {
            std::lock_guard lock(*mutex);
            return result->has_value();
        },
        5000);
    // The store is a process-wide setting, so it is emptied to keep this one out of later tests.
    URLFilteringCache::setRuleStore({});
    std::lock_guard lock(*mutex);
    return *result;
}

// Rows of type 5 become the blocked sources, type 7 the allow patterns and type 6 the exclude
// patterns. Null rows are dropped. Sources are put in lower case and repeats removed, so Chrome,
// chrome and Safari leave two entries; patterns keep their case, spaces and order, as with the
// blanks around Docs.
TEST(URLFilterRuleStoreTest, RowsBecomeASnapshot) {
    const auto loaded = loadWith([](int type) -> FetchResult {
        switch (type) {
            case 5:
                return QList<std::optional<QString>>{QStringLiteral("Chrome"), QStringLiteral("chrome"),
                                                     std::nullopt, QStringLiteral("Safari")};
            case 6:
                return QList<std::optional<QString>>{QStringLiteral("b"), QStringLiteral("a")};
            case 7:
                return QList<std::optional<QString>>{std::nullopt, QStringLiteral(" Docs ")};
        }
        return platform::Error(QStringLiteral("Store"), 1);
    });
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(std::holds_alternative<Snapshot>(*loaded));
    EXPECT_EQ(std::get<Snapshot>(*loaded), (Snapshot{{"chrome", "safari"}, {" Docs "}, {"b", "a"}}));
}

// Types other than 7 give empty lists, yet the load yields the error itself and no partial
// snapshot; code 9 must come through unchanged.
TEST(URLFilterRuleStoreTest, TheFirstFetchErrorIsTheResult) {
    const auto loaded = loadWith([](int type) -> FetchResult {
        if (type == 7) {
            return platform::Error(QStringLiteral("Store"), 9);
        }
        return QList<std::optional<QString>>{};
    });
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(std::holds_alternative<platform::Error>(*loaded));
    EXPECT_EQ(std::get<platform::Error>(*loaded).code, 9);
}

TEST(URLFilterRuleStoreTest, WithoutAStoreTheLoadFails) {
    URLFilteringCache::setRuleStore({});
    std::optional<URLFilteringCache::LoadResult> result;
    // With no store the completion runs before this call returns, so the result can be checked
    // without waiting and the capture by reference is enough.
    URLFilteringCache::loadRulesSnapshot([&](URLFilteringCache::LoadResult r) { result = std::move(r); });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<platform::Error>(*result));
}

}  // namespace
