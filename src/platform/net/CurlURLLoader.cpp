/*
 * Fetches http and https addresses with libcurl on one worker thread per loader and hands each
 * outcome to a completion on a delivery queue. A request enters through `start`, which answers
 * data URLs and unusable addresses itself and queues the rest for the worker. The worker's `run`
 * loop starts one easy handle per hop, follows redirects itself so that each new address passes
 * the same checks, and ends the transfer through `deliver`. Transfers in flight belong to the
 * worker alone; other threads reach it through the locked queue, the stop flag, the cancel marks
 * and the poll's wakeup.
 */
#include "platform/net/CurlURLLoader.h"

#include "QuenbrookVersion.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/CurlOptions.h"
#include "platform/net/DataURL.h"
#include "platform/net/OutboundGuard.h"
#include "platform/net/URLLoadingError.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QHostAddress>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quenbrook::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDeliveryQueueLabel = "com.zellmoor.quenbrook.url-loader.delivery";
constexpr const char* kWorkerThreadName = "com.zellmoor.quenbrook.url-loader";
// Caps the poll while transfers run, so that `checkTimers` sees a stalled transfer soon after its
// limit even when libcurl has no timer of its own due.
constexpr auto kLongestPoll = std::chrono::milliseconds(50);

// libcurl needs its global set-up before other use; `call_once` makes loaders built at the same
// moment on several threads wait for the one that runs it.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Applied to the asked address and again to each redirect target, so a redirect cannot leave http
// and https.
bool isNetworkScheme(const QString& scheme) {
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https");
}

// Other 3xx codes, such as 304, are no redirects here and reach the caller as ordinary responses.
bool isRedirectStatus(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Drops a trailing, incomplete UTF-8 sequence so a cut body still decodes.
void cutToCharacterBoundary(QByteArray& bytes) {
    qsizetype i = bytes.size();
    int continuation = 0;
    // Bytes that are not UTF-8 may have no lead byte near the end; after four continuation bytes
    // the search gives up and leaves the body as it is.
    while (i > 0 && continuation < 4) {
        const auto c = static_cast<unsigned char>(bytes.at(i - 1));
        if ((c & 0xC0) != 0x80) {
            int length = 1;
            if ((c & 0xE0) == 0xC0) {
                length = 2;
            } else if ((c & 0xF0) == 0xE0) {
                length = 3;
            } else if ((c & 0xF8) == 0xF0) {
                length = 4;
            }
            // `continuation + 1` is how many bytes of the last character are there. A body ending
            // in E2 82 has 2 of the 3 bytes E2 announces, so both go; one ending in E2 82 AC is
            // whole and stays.
            if (continuation + 1 < length) {
                bytes.truncate(i - 1);
            }
            return;
        }
        --i;
        ++continuation;
    }
}

// `finishHop` calls this only after testing its own flags: a body stopped by `onWrite` or a peer
// refused by `onOpenSocket` would otherwise show up as a plain libcurl write or connect failure.
Error errorForCurlCode(CURLcode code) {
    const QString text = QString::fromUtf8(curl_easy_strerror(code));
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return makeURLLoadingError(URLLoadingErrorCode::TimedOut, text);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return makeURLLoadingError(URLLoadingErrorCode::CannotFindHost, text);
        case CURLE_COULDNT_CONNECT:
            return makeURLLoadingError(URLLoadingErrorCode::CannotConnectToHost, text);
        case CURLE_UNSUPPORTED_PROTOCOL:
            return makeURLLoadingError(URLLoadingErrorCode::UnsupportedURL, text);
        case CURLE_URL_MALFORMAT:
            return makeURLLoadingError(URLLoadingErrorCode::BadURL, text);
        // Comes from the size limit set in `startHop`, when libcurl itself stops a body over the
        // cap; it gives the same error code as the `tooLarge` flag.
        case CURLE_FILESIZE_EXCEEDED:
            return makeURLLoadingError(URLLoadingErrorCode::DataLengthExceedsMaximum, text);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return makeURLLoadingError(URLLoadingErrorCode::SecureConnectionFailed, text);
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return makeURLLoadingError(URLLoadingErrorCode::NetworkConnectionLost, text);
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return makeURLLoadingError(URLLoadingErrorCode::BadServerResponse, text);
        default:
            return makeURLLoadingError(URLLoadingErrorCode::Unknown, text);
    }
}

// Same scheme, host and port (the scheme's default when none is given). QUrl has already brought
// short IPv4 forms such as 127.1 to their full form.
bool sameOrigin(const QUrl& url, const QUrl& origin) {
    // A request without an origin matches nothing, so the guard is asked about each of its peers.
    if (origin.isEmpty() || origin.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == origin.scheme().toLower() &&
           url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == origin.port(defaultPort);
}

}  // namespace

// Wakes the worker's poll for a cancel; the loader's end takes the handle away first.
struct CurlWakeup {
    // Held during the wakeup call itself, so the destructor cannot clean up the multi handle while
    // a cancel is still using it.
    std::mutex mutex;
    CURLM* multi = nullptr;

    void wake() {
        std::lock_guard lock(mutex);
        if (multi) {
            curl_multi_wakeup(multi);
        }
    }
};

class CurlLoadTask final : public URLLoadTask {
  public:
    // The weak reference lets a task outlive its loader; a cancel then only sets the mark.
    explicit CurlLoadTask(std::weak_ptr<CurlWakeup> wakeup) : wakeup_(std::move(wakeup)) {}

    // The worker sees the mark on its next turn, before it starts any transfer asked for later.
    void cancel() override {
        // The mark is set before the wakeup: the other way round, the worker could wake, see
        // nothing and go back to its poll.
        cancelled_.store(true);
        if (const auto wakeup = wakeup_.lock()) {
            wakeup->wake();
        }
    }
    bool isCancelled() const { return cancelled_.load(); }

  private:
    std::atomic<bool> cancelled_{false};
    std::weak_ptr<CurlWakeup> wakeup_;
};

struct CurlURLLoader::Impl {
    // One request over all its hops. libcurl keeps its raw address as callback data and as the
    // handle's private pointer, so it is held by `unique_ptr` and stays in place while ownership
    // moves from `incoming` to `active`.
    struct Transfer {
        std::shared_ptr<CurlLoadTask> task;
        Impl* owner = nullptr;
        URLRequest request;
        Completion completion;
        QUrl currentURL;
        // The current hop's handle; null before the first hop, between hops and after the end,
        // which is how `endHop` knows there is nothing to release.
        CURL* easy = nullptr;
        int redirects = 0;
        // Set once in `start` and shared by all hops, while `lastActivity` starts afresh with each
        // hop and each piece of data received.
        SteadyClock::time_point deadline;
        SteadyClock::time_point lastActivity;
        std::chrono::milliseconds idleLimit{0};
        QByteArray body;
        bool hopTrusted = false;
        QHostAddress pinnedPeer;  // the trusted origin's address, once known
        QHostAddress lastPeer;
        // These three flags record why a callback stopped libcurl, whose result code alone does
        // not tell. `startHop` clears them for each hop.
        bool truncated = false;
        bool tooLarge = false;
        bool blocked = false;
    };

    Options options;
    std::shared_ptr<const OutboundGuard> guard;
    std::shared_ptr<DispatchQueue> delivery;
    // libcurl reads this list without copying it, so it is freed only after the worker has ended
    // its last transfer.
    curl_slist* resolveList = nullptr;
    CURLM* multi = nullptr;
    std::shared_ptr<CurlWakeup> wakeup = std::make_shared<CurlWakeup>();
    std::atomic<int> openedSockets{0};

    // Guards `incoming` and `stopping`, which callers' threads and the worker share.
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    bool stopping = false;

    std::vector<std::unique_ptr<Transfer>> active;  // worker thread only
    std::thread worker;

    // Every outcome leaves through here. The completion is moved out on the first call, so a
    // second call for the same transfer does nothing and the caller hears at most once.
    void deliver(Transfer& t, std::optional<QByteArray> data, std::optional<URLResponse> response,
                 std::optional<Error> error) {
        if (!t.completion) {
            return;
        }
        struct Delivery {
            Completion completion;
            std::optional<QByteArray> data;
            std::optional<URLResponse> response;
            std::optional<Error> error;
        };
        auto payload = std::make_shared<Delivery>(
            Delivery{std::move(t.completion), std::move(data), std::move(response), std::move(error)});
        // A moved-from function has an unspecified state; the explicit null is what the check at
        // the top relies on.
        t.completion = nullptr;
        // The completion is taken out and dies inside the block, on the delivery queue: whatever it
        // owns (often the last reference to this loader) must never be released on the worker, which
        // may still hold the posted block for a moment after the queue ran it.
        delivery->async([payload] {
            Completion completion = std::move(payload->completion);
            payload->completion = nullptr;
            completion(std::move(payload->data), std::move(payload->response), std::move(payload->error));
        });
    }

    void fail(Transfer& t, URLLoadingErrorCode code, const QString& message) {
        deliver(t, std::nullopt, std::nullopt, makeURLLoadingError(code, message));
    }

    static size_t onWrite(char* ptr, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const qint64 length = static_cast<qint64>(size * count);
        t->lastActivity = SteadyClock::now();
        const qint64 cap = t->request.maxBodyBytes;
        // A cap of 0 or less means no limit, and a body of exactly the cap is whole. With a cap of
        // 10, 8 bytes held and 5 arriving, a truncating request takes 2 more, then loses any
        // character cut in half.
        if (cap > 0 && t->body.size() + length > cap) {
            if (t->request.truncateOversizedBody) {
                t->body.append(ptr, static_cast<qsizetype>(cap - t->body.size()));
                cutToCharacterBoundary(t->body);
                t->truncated = true;
            } else {
                t->tooLarge = true;
            }
            // Any count other than the one received makes libcurl end with CURLE_WRITE_ERROR,
            // which `finishHop` reads together with the flags.
            return 0;  // stops the transfer
        }
        t->body.append(ptr, static_cast<qsizetype>(length));
        return static_cast<size_t>(length);
    }

    static size_t onHeader(char* /*buffer*/, size_t size, size_t count, void* user) {
        // Header lines count as activity too, so a server still sending headers does not run into
        // the idle limit.
        static_cast<Transfer*>(user)->lastActivity = SteadyClock::now();
        return size * count;
    }

    // Runs when libcurl is about to open a socket for a resolved peer: the one place where the
    // address that will really be connected to is known, whatever DNS answered or a redirect said.
    static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
        auto* t = static_cast<Transfer*>(user);
        if (purpose != CURLSOCKTYPE_IPCXN) {
            return CURL_SOCKET_BAD;
        }
        const QHostAddress peer(&address->addr);
        // The trusted origin is trusted at one address only: the one its first connection used.
        bool trusted = t->hopTrusted;
        if (trusted && !t->pinnedPeer.isNull() &&
            !t->pinnedPeer.isEqual(peer, QHostAddress::TolerantConversion)) {
            trusted = false;
        }
        if (!trusted) {
            // The port is stored in network byte order, hence `ntohs`; an address family other
            // than these two is judged with port 0.
            quint16 port = 0;
            if (address->family == AF_INET) {
                port = ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
            } else if (address->family == AF_INET6) {
                port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
            }
            if (!t->owner->guard->admitsPeer(peer, port)) {
                // libcurl may go on to the host's next address after a refusal, so this flag alone
                // does not mean that the transfer failed.
                t->blocked = true;
                return CURL_SOCKET_BAD;
            }
        } else if (t->pinnedPeer.isNull()) {
            // Kept for the request's later hops, so a redirect back to the origin is held to the
            // same address even if its name now resolves to another.
            t->pinnedPeer = peer;
        }
        t->lastPeer = peer;
        // SOCK_CLOEXEC keeps child processes from inheriting the connection. A failed call gives
        // -1, which is also CURL_SOCKET_BAD, so it can be returned as it is.
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd >= 0) {
            t->owner->openedSockets.fetch_add(1);
        }
        return fd;
    }

    // Returns false only after it has delivered the failure, so callers just drop the transfer.
    // Redirect count, deadline and pinned peer carry over from the hop before.
    bool startHop(Transfer& t) {
        t.easy = curl_easy_init();
        if (!t.easy) {
            fail(t, URLLoadingErrorCode::Unknown, QStringLiteral("Could not start a transfer"));
            return false;
        }
        // Judged anew for each hop: a redirect to another host, scheme or port loses the exemption
        // from the guard.
        t.hopTrusted = sameOrigin(t.currentURL, t.request.trustedOrigin);
        // What a redirect answer carried as its own body must not end up in front of the final
        // one.
        t.body.clear();
        t.truncated = false;
        t.tooLarge = false;
        t.blocked = false;
        t.lastActivity = SteadyClock::now();

        static const QByteArray userAgent =
            QByteArrayLiteral(QUENBROOK_APPLICATION_NAME "/" QUENBROOK_VERSION);
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - SteadyClock::now()).count();
        CURL* e = t.easy;
        // libcurl copies string options, so the temporary encoded address may die after this call.
        curlSetOption(e, CURLOPT_URL, t.currentURL.toEncoded().constData());
        curlSetOption(e, CURLOPT_PRIVATE, &t);
        // Keeps libcurl from using signals for its timeouts, which does not work with several
        // threads.
        curlSetOption(e, CURLOPT_NOSIGNAL, 1L);
        curlSetOption(e, CURLOPT_HTTPGET, 1L);
        curlSetOption(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // `finishHop` follows redirects instead, so that each target has its scheme, host and
        // origin checked before a connection is made.
        curlSetOption(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Direct connections only, so the guard judges the real peer.
        curlSetOption(e, CURLOPT_PROXY, "");
        curlSetOption(e, CURLOPT_NOPROXY, "*");
        // A cached connection was judged for another request's trust; never reuse one.
        curlSetOption(e, CURLOPT_FRESH_CONNECT, 1L);
        curlSetOption(e, CURLOPT_FORBID_REUSE, 1L);
        curlSetOption(e, CURLOPT_OPENSOCKETFUNCTION, &Impl::onOpenSocket);
        curlSetOption(e, CURLOPT_OPENSOCKETDATA, &t);
        curlSetOption(e, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curlSetOption(e, CURLOPT_WRITEDATA, &t);
        curlSetOption(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curlSetOption(e, CURLOPT_HEADERDATA, &t);
        curlSetOption(e, CURLOPT_ACCEPT_ENCODING, "");
        curlSetOption(e, CURLOPT_USERAGENT, userAgent.constData());
        // No header or body callback runs while connecting, so the idle limit bounds this phase as
        // well.
        curlSetOption(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.idleLimit.count()));
        // Only the time left is given: with 60 seconds in all and 45 spent on earlier hops, this
        // hop gets 15. The floor of 1 matters because libcurl takes 0 as no limit.
        curlSetOption(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, remaining)));
        // Left unset when truncating, since libcurl would then refuse a large body whose beginning
        // the caller wants.
        if (t.request.maxBodyBytes > 0 && !t.request.truncateOversizedBody) {
            curlSetOption(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.request.maxBodyBytes));
        }
        if (resolveList) {
            curlSetOption(e, CURLOPT_RESOLVE, resolveList);
        }
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            // The handle never joined the multi handle, so it is released here and not through
            // `endHop`.
            curl_easy_cleanup(e);
            t.easy = nullptr;
            fail(t, URLLoadingErrorCode::Unknown, QStringLiteral("Could not start a transfer"));
            return false;
        }
        return true;
    }

    // A handle must leave the multi handle before it is cleaned up. Calling this again is
    // harmless, which `removeActive` relies on after a timeout or a cancel.
    void endHop(Transfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
    }

    // Returns true while the transfer goes on with another hop.
    bool finishHop(Transfer& t, CURLcode result) {
        long status = 0;
        curlGetInfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        char* redirect = nullptr;
        curlGetInfo(t.easy, CURLINFO_REDIRECT_URL, &redirect);
        // The strings libcurl returns belong to the easy handle, so both are copied before
        // `endHop` frees it.
        const QByteArray redirectTarget = redirect ? QByteArray(redirect) : QByteArray();
        char* contentType = nullptr;
        curlGetInfo(t.easy, CURLINFO_CONTENT_TYPE, &contentType);
        const QByteArray type = contentType ? QByteArray(contentType) : QByteArray();
        endHop(t);

        // A write error that `onWrite` caused still means the server answered, so a redirect with
        // an overlong body of its own is followed all the same.
        const bool answered =
            result == CURLE_OK || (result == CURLE_WRITE_ERROR && (t.truncated || t.tooLarge));
        if (answered && isRedirectStatus(status) && !redirectTarget.isEmpty()) {
            // With a limit of 5, the fifth redirect is followed and the sixth fails.
            if (++t.redirects > options.maxRedirects) {
                fail(t, URLLoadingErrorCode::TooManyRedirects, QStringLiteral("Too many redirects"));
                return false;
            }
            const QUrl next = QUrl::fromEncoded(redirectTarget);
            if (!next.isValid() || !isNetworkScheme(next.scheme()) || next.host().isEmpty()) {
                fail(t, URLLoadingErrorCode::UnsupportedURL,
                     QStringLiteral("Redirect to an unsupported address"));
                return false;
            }
            t.currentURL = next;
            return startHop(t);
        }
        if (t.tooLarge) {
            fail(t, URLLoadingErrorCode::DataLengthExceedsMaximum, QStringLiteral("The body is too large"));
            return false;
        }
        // HTTP errors come this way too: a 404 is delivered as a response with its body, and only
        // the status code sets it apart.
        if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && t.truncated)) {
            URLResponse response;
            response.url = t.currentURL;
            response.statusCode = static_cast<int>(status);
            response.contentType = type;
            response.bodyTruncated = t.truncated;
            response.peerAddress = t.lastPeer;
            deliver(t, t.body, response, std::nullopt);
            return false;
        }
        // Tested after success, because a refused address may have been followed by an admitted
        // one that answered.
        if (t.blocked) {
            fail(t, URLLoadingErrorCode::AddressRefused, QStringLiteral("The peer address is not allowed"));
            return false;
        }
        deliver(t, std::nullopt, std::nullopt, errorForCurlCode(result));
        return false;
    }

    void processMessages() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            Transfer* t = nullptr;
            curlGetInfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            // Copied now because the message dies with its handle, which `finishHop` removes.
            const CURLcode result = message->data.result;
            if (!t) {
                continue;
            }
            if (!finishHop(*t, result)) {
                removeActive(t);
            }
        }
    }

    void removeActive(Transfer* t) {
        for (auto it = active.begin(); it != active.end(); ++it) {
            if (it->get() == t) {
                // The easy handle holds pointers to the transfer, so it has to go before the
                // transfer is destroyed.
                endHop(**it);
                active.erase(it);
                return;
            }
        }
    }

    void checkTimers() {
        const auto now = SteadyClock::now();
        // Collected first and ended afterwards, since `removeActive` erases from the vector being
        // walked.
        std::vector<Transfer*> expired;
        for (const auto& t : active) {
            // With an idle limit of 60 seconds and the last data at second 10, the transfer ends
            // just after second 70, or earlier if the deadline comes first.
            if (now - t->lastActivity > t->idleLimit || now >= t->deadline) {
                expired.push_back(t.get());
            }
        }
        for (Transfer* t : expired) {
            endHop(*t);
            fail(*t, URLLoadingErrorCode::TimedOut, QStringLiteral("The request timed out"));
            removeActive(t);
        }
    }

    // Requests made through `loadData` have no task and cannot be cancelled by the caller.
    static bool isCancelled(const Transfer& t) { return t.task && t.task->isCancelled(); }

    // Removing the handle is libcurl's abort: the connection closes at once.
    void endCancelled() {
        std::vector<Transfer*> cancelled;
        for (const auto& t : active) {
            if (isCancelled(*t)) {
                cancelled.push_back(t.get());
            }
        }
        for (Transfer* t : cancelled) {
            // The connection is closed before the caller is told, so a completion that starts a
            // new request does not overlap with this one.
            endHop(*t);
            fail(*t, URLLoadingErrorCode::Cancelled, QStringLiteral("cancelled"));
            removeActive(t);
        }
    }

    void run() {
        setCurrentThreadName(kWorkerThreadName);
        while (true) {
            std::deque<std::unique_ptr<Transfer>> fresh;
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    break;
                }
                // Taking the whole queue at once keeps the lock short; callers do not wait while
                // transfers are being set up.
                fresh.swap(incoming);
            }
            // Cancelled reads close before the newer ones connect: a read that replaces another never
            // has its connection open beside the old one.
            endCancelled();
            for (auto& t : fresh) {
                if (isCancelled(*t)) {
                    fail(*t, URLLoadingErrorCode::Cancelled, QStringLiteral("cancelled"));
                    continue;
                }
                // On false the failure is already delivered, and the transfer dies with `fresh`.
                if (startHop(*t)) {
                    active.push_back(std::move(t));
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            // Follows `curl_multi_perform`, which produces the messages, and precedes the timers,
            // so a transfer that has just finished is not reported as timed out.
            processMessages();
            checkTimers();
            long curlTimeout = -1;
            curl_multi_timeout(multi, &curlTimeout);
            // With transfers active, a libcurl timer of 10 ms gives a wait of 10, while one of 200
            // ms, or -1 for none, gives 50.
            int wait = static_cast<int>(kLongestPoll.count());
            if (active.empty()) {
                wait = 1000;  // nothing to watch; loadData wakes the poll
            } else if (curlTimeout >= 0 && curlTimeout < wait) {
                wait = static_cast<int>(curlTimeout);
            }
            // A wakeup sent before this call is not lost: it makes the next poll return at once.
            curl_multi_poll(multi, nullptr, 0, wait, nullptr);
        }
        // `start` refuses requests once `stopping` is set, so this takes the last ones that can
        // arrive, and each of them still gets its answer.
        std::deque<std::unique_ptr<Transfer>> left;
        {
            std::lock_guard lock(mutex);
            left.swap(incoming);
        }
        for (auto& t : active) {
            endHop(*t);
            fail(*t, URLLoadingErrorCode::Cancelled, QStringLiteral("cancelled"));
        }
        active.clear();
        for (auto& t : left) {
            fail(*t, URLLoadingErrorCode::Cancelled, QStringLiteral("cancelled"));
        }
    }
};

CurlURLLoader::CurlURLLoader() : CurlURLLoader(Options{}) {}

CurlURLLoader::CurlURLLoader(Options options) : impl_(std::make_unique<Impl>()) {
    initialiseCurlOnce();
    impl_->options = std::move(options);
    // A default guard stands in for a missing one, so `onOpenSocket` can use it without a null
    // check.
    impl_->guard = impl_->options.guard ? impl_->options.guard : std::make_shared<const OutboundGuard>();
    impl_->delivery = impl_->options.deliveryQueue ? impl_->options.deliveryQueue
                                                   : DispatchQueue::createSerial(kDeliveryQueueLabel);
    for (const QString& entry : impl_->options.resolveOverrides) {
        impl_->resolveList = curl_slist_append(impl_->resolveList, entry.toUtf8().constData());
    }
    // The multi handle and the wakeup are filled in before the thread starts, because the worker
    // reads `multi` without a lock.
    impl_->multi = curl_multi_init();
    impl_->wakeup->multi = impl_->multi;
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

CurlURLLoader::~CurlURLLoader() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi);
    // The worker answers all remaining requests as cancelled before this returns; their
    // completions may run after the loader is gone. The destructor must not run on the worker,
    // which cannot join itself.
    impl_->worker.join();
    {
        // Waits for a cancel that is just waking the poll; later ones find null and leave the
        // handle alone.
        std::lock_guard lock(impl_->wakeup->mutex);
        impl_->wakeup->multi = nullptr;
    }
    curl_multi_cleanup(impl_->multi);
    curl_slist_free_all(impl_->resolveList);
}

std::shared_ptr<CurlURLLoader> CurlURLLoader::shared() {
    // Never destroyed: requests may still be running while the process exits.
    static auto* loader = new std::shared_ptr<CurlURLLoader>(std::make_shared<CurlURLLoader>());
    return *loader;
}

namespace {

// Lets a loader be handed out early while libcurl's set-up and the worker thread wait for the
// first request.
class SharedLoaderOnFirstRequest final : public URLDataLoading {
  public:
    void loadData(const URLRequest& request, Completion completion) override {
        CurlURLLoader::shared()->loadData(request, std::move(completion));
    }
    std::shared_ptr<URLLoadTask> startLoad(const URLRequest& request, Completion completion) override {
        return CurlURLLoader::shared()->startLoad(request, std::move(completion));
    }
};

}  // namespace

std::shared_ptr<URLDataLoading> CurlURLLoader::sharedOnFirstRequest() {
    static const auto loader = std::make_shared<SharedLoaderOnFirstRequest>();
    return loader;
}

void CurlURLLoader::loadData(const URLRequest& request, Completion completion) {
    start(request, std::move(completion), nullptr);
}

std::shared_ptr<URLLoadTask> CurlURLLoader::startLoad(const URLRequest& request, Completion completion) {
    // The caller gets a task even when `start` answers at once, as for a data URL; cancelling it
    // then changes nothing.
    auto task = std::make_shared<CurlLoadTask>(impl_->wakeup);
    start(request, std::move(completion), task);
    return task;
}

// Runs on the caller's thread. Refusals and data URLs also go through `deliver`, so their
// completions run on the delivery queue like those of fetched addresses.
void CurlURLLoader::start(const URLRequest& request, Completion completion,
                          std::shared_ptr<CurlLoadTask> task) {
    auto t = std::make_unique<Impl::Transfer>();
    t->task = std::move(task);
    t->owner = impl_.get();
    t->request = request;
    t->completion = std::move(completion);
    t->currentURL = request.url;
    // A given peer holds the origin to that address from the first connection on; a null one
    // leaves the choice to the first socket opened for the origin.
    t->pinnedPeer = request.trustedPeer;
    const auto now = SteadyClock::now();
    // Counted from the request, so time spent in the queue uses it up too.
    t->deadline = now + impl_->options.totalDeadline;
    // Seconds become milliseconds: 30.5 gives 30500, and zero or a negative interval gives 1.
    t->idleLimit = impl_->options.idleTimeoutOverride
                       ? *impl_->options.idleTimeoutOverride
                       : std::chrono::milliseconds(
                             static_cast<long long>(std::max(0.001, request.timeoutInterval) * 1000.0));

    const QString scheme = request.url.scheme().toLower();
    if (scheme == QLatin1String("data")) {
        const DataURL::Result decoded = DataURL::decode(request.url);
        if (decoded.status != DataURL::Status::Decoded) {
            impl_->fail(*t, URLLoadingErrorCode::BadURL, QStringLiteral("The data URL cannot be decoded"));
            return;
        }
        URLResponse response;
        response.url = request.url;
        // Keeps only the part before the first semicolon: "text/plain;charset=utf-8" becomes
        // "text/plain".
        response.contentType = decoded.header.split(';').value(0);
        QByteArray bytes = decoded.bytes;
        // The same cap rules as in `onWrite`, applied here because data URLs never reach libcurl.
        if (request.maxBodyBytes > 0 && bytes.size() > request.maxBodyBytes) {
            if (!request.truncateOversizedBody) {
                impl_->fail(*t, URLLoadingErrorCode::DataLengthExceedsMaximum,
                            QStringLiteral("The body is too large"));
                return;
            }
            bytes.truncate(static_cast<qsizetype>(request.maxBodyBytes));
            cutToCharacterBoundary(bytes);
            response.bodyTruncated = true;
        }
        impl_->deliver(*t, bytes, response, std::nullopt);
        return;
    }
    if (!isNetworkScheme(scheme)) {
        impl_->fail(*t, URLLoadingErrorCode::UnsupportedURL,
                    QStringLiteral("Only http and https are fetched"));
        return;
    }
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        impl_->fail(*t, URLLoadingErrorCode::BadURL, QStringLiteral("The address has no host"));
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        // Checked under the same lock as the push: a request either gets in before the worker's
        // last look at the queue or is refused here, so none is left without an answer.
        if (impl_->stopping) {
            impl_->fail(*t, URLLoadingErrorCode::Cancelled, QStringLiteral("cancelled"));
            return;
        }
        impl_->incoming.push_back(std::move(t));
    }
    // Without this, a request to an idle loader could wait out the worker's poll of up to a
    // second.
    curl_multi_wakeup(impl_->multi);
}

int CurlURLLoader::openedSocketCount() const {
    // Counts sockets created, including those whose connection failed afterwards.
    return impl_->openedSockets.load();
}

}  // namespace quenbrook::platform
