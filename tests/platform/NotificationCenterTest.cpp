/*
 * Checks which observers a NotificationCenter post reaches, on which queue they run and when they
 * stop being called. Handlers are lambdas that write to locals of the test, and an observer stays
 * registered as long as its ObserverToken lives. Observers added with a null queue have run by the
 * time post returns; those given a queue run later, so the tests drain, wait for or synchronise
 * with that queue before judging the result.
 */
#include "WaitFor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using quenbrook::platform::DispatchQueue;
using quenbrook::platform::Notification;
using quenbrook::platform::NotificationCenter;
using quenbrook::platform::ObserverToken;

TEST(NotificationCenter, DeliversByNameAndObject) {
    NotificationCenter center;
    int a = 0;
    int b = 0;
    QStringList seen;
    ObserverToken any =
        center.addObserver(QStringLiteral("Changed"), nullptr, nullptr,
                           [&](const Notification& n) { seen << n.userInfo.value("k").toString(); });
    // The object filter goes by address: a post from &b carries the same name and still does not
    // reach this observer.
    ObserverToken onlyA = center.addObserver(QStringLiteral("Changed"), &a, nullptr,
                                             [&](const Notification&) { seen << QStringLiteral("fromA"); });
    ObserverToken other = center.addObserver(QStringLiteral("Other"), nullptr, nullptr,
                                             [&](const Notification&) { seen << QStringLiteral("other"); });

    center.post(QStringLiteral("Changed"), &b, {{QStringLiteral("k"), QStringLiteral("b")}});
    center.post(QStringLiteral("Changed"), &a, {{QStringLiteral("k"), QStringLiteral("a")}});
    // The list comparison covers order too: the post from b reaches only the unfiltered observer,
    // the one from a reaches both in the order they were added, giving b, a, fromA.
    EXPECT_EQ(seen, (QStringList{"b", "a", "fromA"}));
}

TEST(NotificationCenter, RemovedTokensGetNothingEvenWhenADeliveryWasQueued) {
    NotificationCenter center;
    int calls = 0;
    // Held by pointer so that the token can be destroyed in the middle of the test.
    auto token = std::make_unique<ObserverToken>(center.addObserver(
        QStringLiteral("N"), nullptr, &DispatchQueue::main(), [&](const Notification&) { ++calls; }));
    center.post(QStringLiteral("N"));
    token.reset();  // the delivery above is still in the main queue
    // Without running the main queue the zero below would prove nothing, as the handler would not
    // have had its chance.
    ASSERT_TRUE(quenbrook::test::drainMainQueue());
    EXPECT_EQ(calls, 0);

    // The same name and queue with a living token show that such deliveries do arrive, so the zero
    // above comes from the removal.
    ObserverToken live = center.addObserver(QStringLiteral("N"), nullptr, &DispatchQueue::main(),
                                            [&](const Notification&) { ++calls; });
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 0);  // queued, not synchronous
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
}

TEST(NotificationCenter, QueuedObserversRunOnTheirQueue) {
    NotificationCenter center;
    // Declared before the token, so it is destroyed after it, and the handler's use of the queue
    // stays valid while the observer is registered.
    auto queue = DispatchQueue::createSerial("com.example.observer");
    std::atomic<bool> onQueue{false};
    std::atomic<bool> called{false};
    ObserverToken token =
        center.addObserver(QStringLiteral("N"), nullptr, queue.get(), [&](const Notification&) {
            onQueue = queue->isCurrent();
            called = true;
        });
    center.post(QStringLiteral("N"));
    // On a serial queue an empty sync returns only after the work queued earlier has run, so both
    // flags are final here.
    queue->sync([] {});
    EXPECT_TRUE(called);
    EXPECT_TRUE(onQueue);
}

TEST(NotificationCenter, HandlersMayObserveAndPostWhileBeingCalled) {
    NotificationCenter center;
    int inner = 0;
    // Lives outside the handler; a token local to the handler would end the inner observation as
    // soon as the handler returned.
    ObserverToken added;
    ObserverToken outer =
        center.addObserver(QStringLiteral("Outer"), nullptr, nullptr, [&](const Notification&) {
            added = center.addObserver(QStringLiteral("Inner"), nullptr, nullptr,
                                       [&](const Notification&) { ++inner; });
            // Posting from inside a delivery would deadlock if post held a plain lock while
            // calling handlers.
            center.post(QStringLiteral("Inner"));
        });
    center.post(QStringLiteral("Outer"));
    EXPECT_EQ(inner, 1);
}

// hasObservers must agree with post about who would receive a notification, or a poster that
// skips its details would starve a real observer.
TEST(NotificationCenter, HasObserversMatchesWhatPostWouldReach) {
    int a = 0;
    int b = 0;
    struct Case {
        const char* observedName;  // empty: every name
        const void* observedObject;
        bool removeToken;
        const char* postedName;
        const void* postedObject;
    };
    // The rows carry no expected result, as only agreement is tested. A post reaches the observer
    // in the first, second and fifth rows; the others differ in object or name, or have lost their
    // token.
    const Case cases[] = {
        {"Saved", nullptr, false, "Saved", &a}, {"Saved", &a, false, "Saved", &a},
        {"Saved", &a, false, "Saved", &b},      {"Saved", nullptr, false, "Other", &a},
        {"", nullptr, false, "Saved", &b},      {"", &b, false, "Saved", &a},
        {"Saved", nullptr, true, "Saved", &a},
    };
    for (const Case& c : cases) {
        NotificationCenter center;
        int calls = 0;
        auto token = std::make_unique<ObserverToken>(
            center.addObserver(QString::fromLatin1(c.observedName), c.observedObject, nullptr,
                               [&](const Notification&) { ++calls; }));
        if (c.removeToken) {
            token.reset();
        }
        // Asked before posting, as a poster would do to decide whether the details are worth
        // preparing.
        const bool reported = center.hasObservers(QString::fromLatin1(c.postedName), c.postedObject);
        center.post(QString::fromLatin1(c.postedName), c.postedObject);
        EXPECT_EQ(reported, calls == 1) << c.observedName << " -> " << c.postedName;
    }
}
