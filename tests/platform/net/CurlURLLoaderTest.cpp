/*
 * Runs CurlURLLoader against loopback servers and compares what its completion delivers with what
 * the servers saw. Most tests go through load(), which turns the asynchronous completion into a
 * returned Loaded, using a request from trustedRequest() and options from fixtureOptions().
 * Connection and hit counts on the servers separate a refusal made before connecting from a
 * failure that came later. The cancellation tests start several reads, gather their completions in
 * Answers and poll it, because the completions arrive while the test's thread goes on. The trusted
 * page tests at the end leave the guard option at its default instead of installing a
 * FixtureGuard.
 */
#include "platform/net/CurlURLLoader.h"

#include "CaseNames.h"
#include "FixtureGuard.h"
#include "LoopbackHTTPServer.h"
#include "SlowPageServer.h"
#include "WaitFor.h"
#include "platform/net/URLLoadGroup.h"
#include "platform/net/URLLoadingError.h"

#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using quenbrook::platform::CurlURLLoader;
using quenbrook::platform::Error;
using quenbrook::platform::URLLoadingErrorCode;
using quenbrook::platform::URLRequest;
using quenbrook::platform::URLResponse;
using quenbrook::test::FixtureGuard;
using quenbrook::test::Handoff;
using quenbrook::test::LoopbackHTTPServer;
using quenbrook::test::SlowPageServer;

namespace {

// The three completion arguments as they were delivered. They stay optional so that a test can
// tell a missing body or response from an empty one.
struct Loaded {
    std::optional<QByteArray> data;
    std::optional<URLResponse> response;
    std::optional<Error> error;

    // False when there is no error at all, so a load that unexpectedly succeeds fails the
    // expectation instead of reading an empty optional.
    bool failedWith(URLLoadingErrorCode code) const {
        return error && quenbrook::platform::isURLLoadingError(*error, code);
    }
};

// Starts the load and blocks on the handoff until the completion has stored its arguments. If the
// wait brings nothing, the test is marked as failed and an empty Loaded is returned. The caller
// then carries on with no data, no response and no error, so failedWith() is false for whichever
// code it asks about.
Loaded load(CurlURLLoader& loader, const URLRequest& request) {
    Handoff<Loaded> handoff;
    auto set = handoff.setter();
    loader.loadData(request,
                    [set](std::optional<QByteArray> d, std::optional<URLResponse> r, std::optional<Error> e) {
                        set(Loaded{std::move(d), std::move(r), std::move(e)});
                    });
    std::optional<Loaded> loaded = handoff.wait();
    EXPECT_TRUE(loaded.has_value()) << "the completion never ran";
    return loaded.value_or(Loaded{});
}

// Names the request's own URL as the trusted origin, which is what lets a load reach a loopback
// server under the fixture guard. The origin stays at this first URL when redirects lead
// elsewhere.
URLRequest trustedRequest(const QUrl& url) {
    URLRequest request(url, 10.0);
    request.trustedOrigin = url;
    return request;
}

// The default argument is evaluated per call, so loaders built without an explicit guard do not
// share one. Pass a guard in when the test has to read its decisions or build it with an address
// and port.
CurlURLLoader::Options fixtureOptions(
    std::shared_ptr<FixtureGuard> guard = std::make_shared<FixtureGuard>()) {
    CurlURLLoader::Options options;
    options.guard = std::move(guard);
    // Generous, so a loaded machine never turns an answer into a time-out; the time-out tests shorten it.
    options.idleTimeoutOverride = 5s;
    return options;
}

class CurlURLLoaderTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests need not check this
    // server again.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // Built anew for each test, so hit and connection counts start from zero. It also outlives the
    // loaders, which are locals of the test bodies.
    LoopbackHTTPServer server;
};

// The chain is /start, /middle, /end. The first hop is an absolute address and the second a
// relative one, so the final address is right only if "/end" is resolved against the hop that sent
// it. The 404 has to arrive as a normal response with its body, not as an error.
TEST_F(CurlURLLoaderTest, DeliversBodyStatusAndFinalAddressAfterSameHostRedirects) {
    server.setResponse("/start", LoopbackHTTPServer::redirect(server.url("/middle"), 301));
    server.setResponse("/middle", LoopbackHTTPServer::redirect(QUrl("/end"), 307));
    server.setResponse("/end", LoopbackHTTPServer::page("<p>gone</p>", 404));
    CurlURLLoader loader(fixtureOptions());

    const Loaded loaded = load(loader, trustedRequest(server.url("/start")));

    ASSERT_FALSE(loaded.error.has_value()) << loaded.error->message.toStdString();
    EXPECT_EQ(loaded.data.value_or(""), "<p>gone</p>");
    ASSERT_TRUE(loaded.response);
    EXPECT_EQ(loaded.response->statusCode, 404);
    EXPECT_EQ(loaded.response->url, server.url("/end"));
    EXPECT_EQ(server.hits("/end"), 1);
}

// /r0 to /r5 each redirect to the next number. The fifth redirect leads from /r4 to /r5, so /r5 is
// still fetched once; its own redirect would be the sixth, so /r6 is not requested.
TEST_F(CurlURLLoaderTest, StopsAfterFiveRedirects) {
    for (int i = 0; i < 6; ++i) {
        server.setResponse(QStringLiteral("/r%1").arg(i),
                           LoopbackHTTPServer::redirect(server.url(QStringLiteral("/r%1").arg(i + 1))));
    }
    server.setResponse("/r6", LoopbackHTTPServer::page("done"));
    CurlURLLoader loader(fixtureOptions());

    const Loaded loaded = load(loader, trustedRequest(server.url("/r0")));

    EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::TooManyRedirects));
    EXPECT_EQ(server.hits("/r5"), 1);
    EXPECT_EQ(server.hits("/r6"), 0);
}

// The file is not created, so the expected UnsupportedURL has to come from the scheme itself and
// not from an attempt to open the path.
TEST_F(CurlURLLoaderTest, RedirectToAnotherSchemeIsNeverFollowed) {
    QTemporaryDir dir;
    server.setResponse("/to-file", LoopbackHTTPServer::redirect(QUrl::fromLocalFile(dir.filePath("secret"))));
    CurlURLLoader loader(fixtureOptions());

    const Loaded loaded = load(loader, trustedRequest(server.url("/to-file")));

    EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::UnsupportedURL));
}

// Hosts the request did not name go through the guard; the named one does not.
TEST_F(CurlURLLoaderTest, GuardJudgesEveryHostTheRequestDidNotName) {
    server.setResponse("/page", LoopbackHTTPServer::page("hello"));
    CurlURLLoader loader(fixtureOptions());

    // Built by hand without a trusted origin. It is the same address that the second load reads,
    // so trust is the only difference between the two results.
    URLRequest untrusted(server.url("/page"), 10.0);
    const Loaded refused = load(loader, untrusted);
    EXPECT_TRUE(refused.failedWith(URLLoadingErrorCode::AddressRefused));
    // These counts have to be checked before the second load, which does open a connection.
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(loader.openedSocketCount(), 0);

    const Loaded admitted = load(loader, trustedRequest(server.url("/page")));
    EXPECT_EQ(admitted.data.value_or(""), "hello");
    EXPECT_EQ(server.hits("/page"), 1);
}

TEST_F(CurlURLLoaderTest, RedirectThatLeavesTheNamedHostIsRefused) {
    LoopbackHTTPServer second(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(second.isListening());
    second.setResponse("/internal", LoopbackHTTPServer::page("internal"));
    server.setResponse("/hop", LoopbackHTTPServer::redirect(second.url("/internal")));
    // The guard is given the first server's address and port only, so the second server is not
    // covered by it.
    auto guard = std::make_shared<FixtureGuard>(server.address(), server.port());
    CurlURLLoader loader(fixtureOptions(guard));

    const Loaded loaded = load(loader, trustedRequest(server.url("/hop")));

    EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::AddressRefused));
    // Hits alone would miss a connection that was opened and dropped before a request was sent, so
    // connections are counted too.
    EXPECT_EQ(second.connections(), 0);
    EXPECT_EQ(second.totalHits(), 0);
}

// Names steered by resolver answers to restricted peers are refused before a socket exists.
struct SteeredCase {
    // Becomes the suffix of the test name, so it has to be unique in the table and made of
    // characters GoogleTest accepts there.
    const char* name;
    // Goes into a colon-separated resolver entry, which is why the IPv6 address is written in
    // brackets.
    const char* address;
};

class SteeredResolveTest : public ::testing::TestWithParam<SteeredCase> {};

TEST_P(SteeredResolveTest, RefusedBeforeAnyConnect) {
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.isListening());
    server.setResponse("/icon.png", LoopbackHTTPServer::page("x"));
    auto guard = std::make_shared<FixtureGuard>(server.address(), server.port());
    CurlURLLoader::Options options = fixtureOptions(guard);
    const QString port = QString::number(server.port());
    options.resolveOverrides = {QStringLiteral("steered.test:") + port + QLatin1Char(':') +
                                QString::fromLatin1(GetParam().address)};
    CurlURLLoader loader(options);

    const Loaded loaded =
        load(loader, URLRequest(QUrl(QStringLiteral("http://steered.test:") + port + "/icon.png"), 10.0));

    EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::AddressRefused));
    EXPECT_EQ(loader.openedSocketCount(), 0);
    EXPECT_EQ(server.connections(), 0);
    const auto decisions = guard->decisions();
    // Without this check an empty list would let the loop below pass although the guard was never
    // asked.
    ASSERT_FALSE(decisions.empty());
    for (const auto& decision : decisions) {
        EXPECT_FALSE(decision.programAdmitted) << decision.address.toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, SteeredResolveTest,
                         ::testing::Values(SteeredCase{"private", "10.0.0.1"},
                                           SteeredCase{"metadata", "169.254.169.254"},
                                           SteeredCase{"mappedLoopback", "[::ffff:127.0.0.1]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second server plays the proxy. If the loader took its proxy from the environment, the request
// would connect there and the count below would not stay at zero.
TEST_F(CurlURLLoaderTest, ProxySettingsOfTheEnvironmentAreIgnored) {
    LoopbackHTTPServer proxy(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(proxy.isListening());
    server.setResponse("/direct", LoopbackHTTPServer::page("direct"));
    const QByteArray proxyURL = "http://" + proxy.authority().toLatin1();
    // libcurl reads the plain HTTP proxy from the lower-case name only, while ALL_PROXY applies to
    // all protocols, so more than one spelling is set.
    qputenv("http_proxy", proxyURL);
    qputenv("HTTP_PROXY", proxyURL);
    qputenv("ALL_PROXY", proxyURL);
    CurlURLLoader loader(fixtureOptions());

    const Loaded loaded = load(loader, trustedRequest(server.url("/direct")));
    // The environment belongs to the whole process, so the variables are removed before the checks
    // and do not reach later tests.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    qunsetenv("ALL_PROXY");

    EXPECT_EQ(loaded.data.value_or(""), "direct");
    EXPECT_EQ(proxy.connections(), 0);
}

// The single hit shows that the time-out struck while waiting for the answer, after the request
// had reached the server, and not during connecting.
TEST_F(CurlURLLoaderTest, StalledAnswerTimesOutOnTheIdleLimit) {
    server.setResponse("/stall", LoopbackHTTPServer::stalled());
    CurlURLLoader::Options options = fixtureOptions();
    options.idleTimeoutOverride = 400ms;
    CurlURLLoader loader(options);

    const Loaded loaded = load(loader, trustedRequest(server.url("/stall")));

    EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::TimedOut));
    EXPECT_EQ(server.hits("/stall"), 1);
}

// The reverse of the test before: the idle limit is 60 s, so a time-out after 400 ms can only come
// from the total deadline.
TEST_F(CurlURLLoaderTest, TotalDeadlineEndsARequestTheIdleLimitWouldKeep) {
    server.setResponse("/stall", LoopbackHTTPServer::stalled());
    CurlURLLoader::Options options = fixtureOptions();
    options.idleTimeoutOverride = 60s;
    options.totalDeadline = 400ms;
    CurlURLLoader loader(options);

    const Loaded loaded = load(loader, trustedRequest(server.url("/stall")));

    EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::TimedOut));
}

TEST_F(CurlURLLoaderTest, LongPageIsCutOnACharacterBoundary) {
    // Three-byte characters, so 2 MiB falls inside one of them.
    const QByteArray character = "\xE2\x80\x94";
    // The integer division gives 1,747,626 characters, or 5,242,878 bytes, well over twice the
    // limit set below.
    server.setResponse("/long", LoopbackHTTPServer::page(character.repeated(5 * 1024 * 1024 / 3)));
    CurlURLLoader loader(fixtureOptions());
    URLRequest request = trustedRequest(server.url("/long"));
    request.maxBodyBytes = 2 * 1024 * 1024;
    // Turns an oversized body from a failure into a shortened answer; the next test covers the
    // case without it.
    request.truncateOversizedBody = true;

    const Loaded loaded = load(loader, request);

    ASSERT_TRUE(loaded.data);
    ASSERT_TRUE(loaded.response);
    EXPECT_TRUE(loaded.response->bodyTruncated);
    // The limit is 2,097,152 bytes, which is 699,050 whole characters and 2 bytes over. The three
    // size checks together leave 2,097,150 as the only length that passes.
    EXPECT_LE(loaded.data->size(), request.maxBodyBytes);
    EXPECT_GT(loaded.data->size(), request.maxBodyBytes - 3);
    EXPECT_EQ(loaded.data->size() % 3, 0);
}

// The body is 1.5 MiB against a limit of 1 MiB. Truncation is not asked for, so the load has to
// fail instead of delivering the first part.
TEST_F(CurlURLLoaderTest, OversizedBodyWithoutTruncationFails) {
    server.setResponse("/big.png", LoopbackHTTPServer::image(QByteArray(1536 * 1024, 'x')));
    CurlURLLoader loader(fixtureOptions());
    URLRequest request = trustedRequest(server.url("/big.png"));
    request.maxBodyBytes = 1024 * 1024;

    const Loaded loaded = load(loader, request);

    EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::DataLengthExceedsMaximum));
}

struct LocalCase {
    const char* name;
    const char* url;
    // Chooses the branch the test takes: true expects the body in bytes, false expects an error
    // and ignores bytes.
    bool decodes;
    const char* bytes;
};

class LocalSchemeTest : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalSchemeTest, DataDecodedLocallyOtherSchemesRefused) {
    auto guard = std::make_shared<FixtureGuard>();
    CurlURLLoader loader(fixtureOptions(guard));

    const Loaded loaded = load(loader, URLRequest(QUrl(QString::fromLatin1(GetParam().url)), 10.0));

    if (GetParam().decodes) {
        ASSERT_FALSE(loaded.error.has_value());
        // The fallback "?" differs from the expected bodies in the table, so missing data cannot
        // pass for a decoded result.
        EXPECT_EQ(loaded.data.value_or("?"), QByteArray(GetParam().bytes));
    } else {
        // The refused cases mix a malformed data URL with schemes the loader does not load, so
        // either error is accepted.
        EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::UnsupportedURL) ||
                    loaded.failedWith(URLLoadingErrorCode::BadURL));
    }
    // Checked for both branches: whether the URL is decoded or refused, no socket is opened and
    // the guard is not consulted, not even for the ftp case, which names an address.
    EXPECT_EQ(loader.openedSocketCount(), 0);
    EXPECT_TRUE(guard->decisions().empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, LocalSchemeTest,
                         ::testing::Values(LocalCase{"base64", "data:text/plain;base64,aGVsbG8=", true,
                                                     "hello"},
                                           LocalCase{"percent", "data:text/plain,a%20b", true, "a b"},
                                           LocalCase{"noComma", "data:text/plain;base64", false, ""},
                                           LocalCase{"file", "file:///etc/hostname", false, ""},
                                           LocalCase{"ftp", "ftp://127.0.0.1/x", false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurlURLLoaderTest, PendingRequestsCompleteWithCancelledWhenTheLoaderGoes) {
    server.setResponse("/stall", LoopbackHTTPServer::stalled());
    // Declared outside the inner block so that it is still there when the loader's end delivers
    // the completion.
    Handoff<bool> handoff;
    auto set = handoff.setter();
    {
        CurlURLLoader::Options options = fixtureOptions();
        // Long enough that the idle limit does not end the request first, which would bring
        // TimedOut where Cancelled is expected.
        options.idleTimeoutOverride = 60s;
        CurlURLLoader loader(options);
        loader.loadData(
            trustedRequest(server.url("/stall")),
            [set](std::optional<QByteArray>, std::optional<URLResponse>, std::optional<Error> e) {
                set(e && quenbrook::platform::isURLLoadingError(*e, URLLoadingErrorCode::Cancelled));
            });
        // The loader must not go before the request has reached the server; otherwise its end
        // would not meet a transfer that is already running.
        while (server.hits("/stall") == 0) {
            std::this_thread::sleep_for(10ms);
        }
    }
    // Fails both for a completion that never ran, which gives an empty optional, and for one that
    // brought another outcome, which gives false.
    EXPECT_EQ(handoff.wait(), std::optional<bool>(true));
}

// --- Stopping a read ---

// What the completions of several reads brought, kept for the test's thread.
class Answers {
  public:
    // The callback captures the shared state and not the Answers object, so a completion that
    // arrives after the object is gone still writes to live memory. Missing data is stored as an
    // empty array, and an error other than Cancelled leaves cancelled false.
    quenbrook::platform::URLDataLoading::Completion completion(int index) {
        return [state = state_, index](std::optional<QByteArray> data, std::optional<URLResponse>,
                                       std::optional<Error> error) {
            std::lock_guard lock(state->mutex);
            state->answers.push_back(
                {index, data.value_or(QByteArray()),
                 error && quenbrook::platform::isURLLoadingError(*error, URLLoadingErrorCode::Cancelled)});
        };
    }
    // Answers are kept in order of arrival, so index is what ties one to the read that was started
    // with it.
    struct Answer {
        int index;
        QByteArray data;
        bool cancelled;
    };
    // Returns a copy made under the lock, so a caller can loop over it while further completions
    // are being added.
    std::vector<Answer> answers() const {
        std::lock_guard lock(state_->mutex);
        return state_->answers;
    }
    // Waits until at least count answers are there, but succeeds only on exactly that number: with
    // three answers, waitForCount(2) returns false. An extra completion that has already arrived
    // is therefore noticed.
    bool waitForCount(size_t count) const {
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (answers().size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        return answers().size() == count;
    }

  private:
    // Kept apart from Answers so that pending callbacks can share its ownership.
    struct State {
        std::mutex mutex;
        std::vector<Answer> answers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Polls every 5 ms for up to 15 s. The condition is evaluated once more for the result, so it must
// be repeatable and still hold at that moment.
bool waitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (!condition() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

URLRequest slowRequest(const SlowPageServer& server, const QString& path) {
    return trustedRequest(QUrl(server.url(path)));
}

TEST(CurlURLLoaderCancel, ClosesTheConnectionAndAnswersCancelled) {
    // The server holds its answer for longer than the 15 s that the waits below allow, so an
    // answer cannot be what ends them.
    SlowPageServer server(30s);
    ASSERT_TRUE(server.isListening());
    CurlURLLoader loader(fixtureOptions());
    Answers answers;
    const auto task = loader.startLoad(slowRequest(server, "/held"), answers.completion(0));
    // Cancelling has to wait until the server has seen the request, otherwise there might be no
    // connection yet for it to close.
    ASSERT_TRUE(waitFor([&] { return server.requestedPaths() == QStringList{"/held"}; }));
    EXPECT_EQ(server.openConnections(), 1);

    task->cancel();
    ASSERT_TRUE(answers.waitForCount(1));
    EXPECT_TRUE(answers.answers()[0].cancelled);
    // The server may notice the close later than the completion arrives, so this is polled, and
    // the counters below are read after it.
    EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; }));
    EXPECT_EQ(server.closedByClientBeforeAnswer(), 1);
    EXPECT_EQ(server.answered(), 0);
    // A second cancel changes nothing; the completion ran once.
    task->cancel();
    // Gives a wrongly repeated completion time to show up before the count is taken.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(answers.answers().size(), 1u);
}

// Each read cancels the one before it, as the Add URL window does on every key: the server never sees
// two connections open, and only the last read is answered.
TEST(CurlURLLoaderCancel, AReadReplacingACancelledOneNeverConnectsBesideIt) {
    // The delay leaves time for the next read to cancel this one before it is answered, while the
    // last read still gets its answer well within the waits.
    SlowPageServer server(600ms);
    ASSERT_TRUE(server.isListening());
    CurlURLLoader loader(fixtureOptions());
    Answers answers;
    const QStringList paths{"/a", "/ab", "/abc", "/abcd", "/abcde", "/abcdef"};
    std::shared_ptr<quenbrook::platform::URLLoadTask> running;
    for (int i = 0; i < paths.size(); ++i) {
        if (running) {
            running->cancel();
        }
        running = loader.startLoad(slowRequest(server, paths[i]), answers.completion(i));
        // Holding each round until its request has been seen makes every read really connect. That
        // is why six accepted connections can be expected below, one per path.
        ASSERT_TRUE(waitFor([&] { return server.requestedPaths().size() == i + 1; }));
    }
    ASSERT_TRUE(answers.waitForCount(size_t(paths.size())));
    // A peak of one means that the cancelled read's connection was gone before its replacement
    // connected.
    EXPECT_EQ(server.mostOpenAtOnce(), 1);
    EXPECT_EQ(server.connectionsAccepted(), int(paths.size()));
    EXPECT_EQ(server.answered(), 1);
    for (const Answers::Answer& answer : answers.answers()) {
        // Completions need not arrive in starting order, so the last read is found by its index, 5
        // for the six paths, and not by its position in the list.
        const bool last = answer.index == paths.size() - 1;
        EXPECT_EQ(answer.cancelled, !last) << answer.index;
        if (last) {
            EXPECT_TRUE(answer.data.contains(SlowPageServer::titleFor("/abcdef").toUtf8()));
        }
    }
    EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; }));
}

TEST(CurlURLLoaderCancel, ACancelAfterTheAnswerChangesNothing) {
    SlowPageServer server(0ms);
    ASSERT_TRUE(server.isListening());
    CurlURLLoader loader(fixtureOptions());
    Answers answers;
    const auto task = loader.startLoad(slowRequest(server, "/quick"), answers.completion(0));
    // The completion must have run before the cancel, or this would test a cancel that wins the
    // race.
    ASSERT_TRUE(answers.waitForCount(1));
    task->cancel();
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(answers.answers().size(), 1u);
    EXPECT_FALSE(answers.answers()[0].cancelled);
    EXPECT_TRUE(answers.answers()[0].data.contains("Page /quick"));
}

// A group's end stops its running reads, and a read asked of it afterwards never connects.
TEST(URLLoadGroupEnd, StopsTheRunningReadsAndEveryLaterOne) {
    SlowPageServer server(30s);
    ASSERT_TRUE(server.isListening());
    // The loader is held by a shared pointer because the group is built from one, and the group
    // then starts its reads through it.
    auto loader = std::make_shared<CurlURLLoader>(fixtureOptions());
    quenbrook::platform::URLLoadGroup group(loader);
    Answers answers;
    // One read is started through each entry point. The task that startLoad returns is dropped, so
    // the group has to be able to stop that read without the caller's help.
    group.loadData(slowRequest(server, "/one"), answers.completion(0));
    group.startLoad(slowRequest(server, "/two"), answers.completion(1));
    ASSERT_TRUE(waitFor([&] { return server.requestedPaths().size() == 2; }));
    EXPECT_EQ(server.openConnections(), 2);

    group.end();
    ASSERT_TRUE(answers.waitForCount(2));
    EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; }));
    // A read asked of an ended group still gets its completion, with Cancelled, while the accepted
    // count stays at 2.
    group.loadData(slowRequest(server, "/late"), answers.completion(2));
    ASSERT_TRUE(answers.waitForCount(3));
    for (const Answers::Answer& answer : answers.answers()) {
        EXPECT_TRUE(answer.cancelled) << answer.index;
    }
    EXPECT_EQ(server.connectionsAccepted(), 2);
    EXPECT_TRUE(group.hasEnded());
}

// The callback and the inner block each own the loader, and either may let go last. If it is the
// callback, the loader is destroyed from inside its own completion and must cope with that.
TEST_F(CurlURLLoaderTest, LastOwnerMayLetGoInsideACompletion) {
    server.setResponse("/p", LoopbackHTTPServer::page("x"));
    Handoff<bool> handoff;
    auto set = handoff.setter();
    {
        auto loader = std::make_shared<CurlURLLoader>(fixtureOptions());
        loader->loadData(trustedRequest(server.url("/p")),
                         [loader, set](std::optional<QByteArray> data, auto, auto) mutable {
                             // Comes before set(), so that a destruction started here is over when
                             // the test's thread wakes up.
                             loader.reset();
                             set(data.has_value());
                         });
    }
    EXPECT_EQ(handoff.wait(), std::optional<bool>(true));
}

}  // namespace

namespace {

// The page the user named is trusted on its own scheme, host and port and at the address its
// connection used, nowhere else: a page on one loopback port cannot make the program fetch from
// another, whether through an icon address, a redirect, a short address form or a name.
struct OtherPortCase {
    // Used as the test name's suffix, so it has to be unique and free of punctuation.
    const char* name;
    // The trusted page and the request, given the page's port and the other server's port.
    std::function<QUrl(quint16 page)> trustedPage;
    // Gives the address that must not be reached. It takes both ports because they are known only
    // once the servers listen.
    std::function<QUrl(quint16 page, quint16 other)> requested;
    // When true, the request goes to /hop on the page and is redirected to the target. When false,
    // the target is requested directly, as an icon named by the page would be.
    bool redirectFromThePage;
};

// The path must begin with a slash, since it is appended straight after the port.
QUrl at(const char* host, quint16 port, const char* path) {
    return QUrl(QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(port).arg(QLatin1String(path)));
}

class TrustedPageTest : public ::testing::TestWithParam<OtherPortCase> {};

// The trusted origin is the page in each case, while the target is always the other server's
// /secret. Refusal must come before a connection to that server exists.
TEST_P(TrustedPageTest, NoOtherPortIsReached) {
    const OtherPortCase& c = GetParam();
    LoopbackHTTPServer page;
    LoopbackHTTPServer other;
    ASSERT_TRUE(page.isListening());
    ASSERT_TRUE(other.isListening());
    other.setResponse("/secret", LoopbackHTTPServer::page("secret"));
    const QUrl target = c.requested(page.port(), other.port());
    // Set for all cases, but requested only by those that redirect, which is why the expected hit
    // count below is 1 or 0.
    page.setResponse("/hop", LoopbackHTTPServer::redirect(target));
    CurlURLLoader::Options options;  // the real guard: loopback is refused unless trusted
    options.idleTimeoutOverride = 5s;
    for (quint16 port : {page.port(), other.port()}) {
        // The name resolves for both ports, so a refusal comes from the trust rule and not from a
        // failed lookup.
        options.resolveOverrides << QStringLiteral("site.test:%1:127.0.0.1").arg(port);
    }
    CurlURLLoader loader(options);

    // Resolving /hop against the trusted page keeps its host and port, so the first hop is within
    // the trusted origin and only the redirect leaves it.
    URLRequest request(c.redirectFromThePage ? c.trustedPage(page.port()).resolved(QUrl("/hop")) : target,
                       10.0);
    request.trustedOrigin = c.trustedPage(page.port());
    const Loaded loaded = load(loader, request);

    EXPECT_TRUE(loaded.failedWith(URLLoadingErrorCode::AddressRefused));
    EXPECT_EQ(page.hits("/hop"), c.redirectFromThePage ? 1 : 0);
    EXPECT_EQ(other.connections(), 0);
    EXPECT_EQ(other.totalHits(), 0);
}

// 127.1 is a short way to write 127.0.0.1. The name and localhost cases share the page's host
// exactly, so only the port tells the target from the trusted origin.
INSTANTIATE_TEST_SUITE_P(
    Loopback, TrustedPageTest,
    ::testing::Values(
        OtherPortCase{"IconOnAnotherPort", [](quint16 p) { return at("127.0.0.1", p, "/"); },
                      [](quint16, quint16 o) { return at("127.0.0.1", o, "/secret"); }, false},
        OtherPortCase{"RedirectToAnotherPort", [](quint16 p) { return at("127.0.0.1", p, "/"); },
                      [](quint16, quint16 o) { return at("127.0.0.1", o, "/secret"); }, true},
        OtherPortCase{"RedirectToAShortAddressForm", [](quint16 p) { return at("127.0.0.1", p, "/"); },
                      [](quint16, quint16 o) { return at("127.1", o, "/secret"); }, true},
        OtherPortCase{"NameOnAnotherPort", [](quint16 p) { return at("site.test", p, "/"); },
                      [](quint16, quint16 o) { return at("site.test", o, "/secret"); }, false},
        OtherPortCase{"NameRedirectedToAnotherPort", [](quint16 p) { return at("site.test", p, "/"); },
                      [](quint16, quint16 o) { return at("site.test", o, "/secret"); }, true},
        OtherPortCase{"LocalhostOnAnotherPort", [](quint16 p) { return at("localhost", p, "/"); },
                      [](quint16, quint16 o) { return at("localhost", o, "/secret"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The page's own origin stays readable, and tells which address it used; at another address the
// same origin is judged like any other.
TEST(TrustedPage, TheOwnOriginIsReadAtThePinnedAddressOnly) {
    // A single server serves both loads. The first carries no pinned address, the second one that
    // does not match.
    LoopbackHTTPServer page;
    ASSERT_TRUE(page.isListening());
    page.setResponse("/icon.png", LoopbackHTTPServer::page("icon"));
    CurlURLLoader::Options options;
    options.idleTimeoutOverride = 5s;
    options.resolveOverrides << QStringLiteral("site.test:%1:127.0.0.1").arg(page.port());
    CurlURLLoader loader(options);

    URLRequest own(at("site.test", page.port(), "/icon.png"), 10.0);
    own.trustedOrigin = at("site.test", page.port(), "/");
    const Loaded loaded = load(loader, own);
    EXPECT_EQ(loaded.data.value_or(""), "icon");
    ASSERT_TRUE(loaded.response.has_value());
    // The response reports the address the connection really used, which a caller can pass on as
    // trustedPeer in later requests.
    EXPECT_EQ(loaded.response->peerAddress, QHostAddress(QStringLiteral("127.0.0.1")));

    URLRequest elsewhere = own;
    elsewhere.trustedPeer = QHostAddress(QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(load(loader, elsewhere).failedWith(URLLoadingErrorCode::AddressRefused));
    // Still the one hit of the first load, so the refused request did not reach the server.
    EXPECT_EQ(page.hits("/icon.png"), 1);
}

}  // namespace
