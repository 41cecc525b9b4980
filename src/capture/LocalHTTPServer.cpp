/*
 * Accepts local HTTP clients, gathers each one's bytes until the parser finds a whole request or
 * an error, and sends back one answer. Control runs from startOnQueue to the accept handler, then
 * through acceptConnection, received and process. Listener, connections and closure counts belong
 * to one serial queue and so carry no locks; running_ and port_ are atomics because other threads
 * read them. A generation number, raised when a listener is started or stopped, lets a callback
 * from an earlier listener see that it is out of date. Past the connection cap the oldest waiting
 * client is dropped.
 */
#include "capture/LocalHTTPServer.h"

#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalAPIOriginPolicy.h"
#include "capture/LocalAPIURLPipeline.h"
#include "kit/SettingKeys.h"
#include "kit/ZMKitUtils.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LoopbackConnection.h"
#include "platform/net/LoopbackListener.h"

#include <QUuid>

#include <algorithm>

namespace quenbrook {

namespace {
const QString kHTTP = QStringLiteral("HTTP");
}

struct LocalHTTPServer::Connection {
    std::unique_ptr<platform::LoopbackConnection> socket;
    // Everything received since the accept; it is parsed again from the start on each chunk, and
    // emptied once there is an answer.
    QByteArray buffer;
    // Set before the answer is sent: later chunks are then ignored and the connection no longer
    // counts toward the cap, though it stays in the map until it closes.
    bool answered = false;
};

// Connections closed at the cap come in floods when many clients arrive at once; they are reported at
// most once a second, each line with how many were closed since the previous one. Lives on the queue.
struct LocalHTTPServer::LimitLog {
    static constexpr qint64 kIntervalMilliseconds = 1000;

    std::function<qint64()> now;
    // Empty until the first line is written, so the first closure is reported without waiting.
    std::optional<qint64> lastLineAt;
    qint64 pending = 0;
    int open = 0;  // unanswered connections after the latest closure
    // True while a delayed flush is outstanding, so a flood sets up one timer and not one per
    // closure.
    bool flushScheduled = false;

    // How long until the next line may be written; zero or less when it may be written now.
    qint64 remainingMilliseconds() const {
        // With the last line at 5000, a clock of 5300 gives 700 still to wait, and 6200 gives
        // -200, meaning write now.
        return lastLineAt ? kIntervalMilliseconds - (now() - *lastLineAt) : 0;
    }

    void writeLine() {
        QBDiagnosticLog::warning(
            kHTTP, QStringLiteral("connectionClosed reason=limit count=%1 open=%2").arg(pending).arg(open));
        pending = 0;
        lastLineAt = now();
    }
};

std::vector<int> LocalHTTPServer::defaultPortCandidates() {
    std::vector<int> ports;
    for (int port = 61000; port <= 61009; ++port) {
        ports.push_back(port);
    }
    return ports;
}

// Fills in defaults for what the options leave empty; it opens no port, which waits for
// startIfNeeded. The request handler is built last because it takes the instance ID and version.
LocalHTTPServer::LocalHTTPServer(Options options)
    : queue_(platform::DispatchQueue::createSerial(kQueueLabel)),
      defaults_(options.defaults ? options.defaults : &platform::UserDefaults::standard()),
      options_(std::move(options)),
      limitLog_(std::make_shared<LimitLog>()) {
    if (!options_.listenerFactory) {
        options_.listenerFactory = makeLoopbackListener;
    }
    limitLog_->now = options_.monotonicMilliseconds;
    if (!limitLog_->now) {
        limitLog_->now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    instanceID_ = defaults_->get(kLocalAPIInstanceIDKey);
    // The ID is made once and stored, so later runs with the same settings carry the same one.
    if (instanceID_.isEmpty()) {
        instanceID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        defaults_->set(kLocalAPIInstanceIDKey, instanceID_);
    }
    LocalAPIAuthProviding* auth = options_.auth ? options_.auth : &LocalAPIAuthManager::shared();
    LocalAPIRequestHandler::SubmitURLAdd submit =
        options_.submitURLAdd
            ? options_.submitURLAdd
            : LocalAPIRequestHandler::makeSubmitURLAdd([] { return LocalAPIURLPipeline::shared(); });
    const QString version = options_.version.isEmpty() ? ZMKitUtils::shortVersionString() : options_.version;
    requestHandler_ = std::make_unique<LocalAPIRequestHandler>(auth, std::move(submit), instanceID_, version);
}

// Waits for the queue instead of posting to it: blocks queued earlier use this object, and an
// asynchronous teardown could run after its members were gone.
LocalHTTPServer::~LocalHTTPServer() {
    // Sockets and their notifiers belong to the queue's thread; take them down there.
    queue_->sync([this] {
        ++listenerGeneration_;
        listener_.reset();
        connections_.clear();
    });
}

LocalHTTPServer& LocalHTTPServer::shared() {
    static LocalHTTPServer* server = new LocalHTTPServer(Options{});
    return *server;
}

std::optional<int> LocalHTTPServer::port() const {
    const int value = port_.load();
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

void LocalHTTPServer::waitUntilIdle() {
    queue_->sync([] {});
}

int LocalHTTPServer::connectionCount() {
    int count = 0;
    queue_->sync([&] { count = static_cast<int>(connections_.size()); });
    return count;
}

int LocalHTTPServer::openRequestCount() {
    int count = 0;
    queue_->sync([&] { count = unansweredCount(); });
    return count;
}

// Reads connections_ without switching queues, so callers must already be on the server's queue,
// as acceptConnection is and openRequestCount arranges.
int LocalHTTPServer::unansweredCount() const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const auto& entry) { return !entry.second->answered; }));
}

// MARK: settings

std::set<QString> LocalHTTPServer::allowedExtensionOrigins() const {
    const QVariant value = defaults_->get(kAllowedExtensionOriginsKey);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) {
        return {};
    }
    QStringList origins;
    for (const QVariant& entry : value.toList()) {
        // One entry that is not a string voids the whole list: an origin followed by the number 5
        // gives an empty set, not a set of one.
        if (entry.typeId() != QMetaType::QString) {
            return {};
        }
        origins.append(entry.toString());
    }
    return LocalAPIOriginPolicy::normalizedAllowedOrigins(origins);
}

bool LocalHTTPServer::allowNullOriginFallback() const {
    const QVariant value = defaults_->get(kAllowNullOriginFallbackKey);
    // The stored type must be a real boolean; a number 1 or the text "true" does not switch the
    // fallback on.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void LocalHTTPServer::addAllowedExtensionOrigin(platform::UserDefaults& defaults, const QString& origin) {
    const std::set<QString> added = LocalAPIOriginPolicy::normalizedAllowedOrigins({origin});
    if (added.empty()) {
        return;
    }
    QStringList stored;
    const QVariant value = defaults.get(kAllowedExtensionOriginsKey);
    for (const QVariant& entry : value.toList()) {
        // Unlike allowedExtensionOrigins, which gives up on a mixed list, this skips entries that
        // are not strings and keeps the rest, so the list written back holds strings alone.
        if (entry.typeId() == QMetaType::QString) {
            stored.append(entry.toString());
        }
    }
    std::set<QString> origins = LocalAPIOriginPolicy::normalizedAllowedOrigins(stored);
    origins.insert(added.begin(), added.end());
    defaults.set(kAllowedExtensionOriginsKey, QStringList(origins.begin(), origins.end()));
}

void LocalHTTPServer::addAllowedExtensionOrigin(const QString& origin) {
    addAllowedExtensionOrigin(*defaults_, origin);
}

QStringList LocalHTTPServer::debugAllowedExtensionOrigins() const {
    const std::set<QString> origins = allowedExtensionOrigins();
    return QStringList(origins.begin(), origins.end());
}

bool LocalHTTPServer::debugAllowNullOriginFallback() const {
    return allowNullOriginFallback();
}

void LocalHTTPServer::debugUpdateOriginSettings(const QStringList& allowedOrigins,
                                                bool allowNullOriginFallback) {
    const std::set<QString> origins = LocalAPIOriginPolicy::normalizedAllowedOrigins(allowedOrigins);
    defaults_->set(kAllowedExtensionOriginsKey, QStringList(origins.begin(), origins.end()));
    defaults_->set(kAllowNullOriginFallbackKey, allowNullOriginFallback);
}

void LocalHTTPServer::debugAddAllowedExtensionOrigin(const QString& origin) {
    addAllowedExtensionOrigin(origin);
}

// MARK: listener

std::unique_ptr<platform::LoopbackListener> LocalHTTPServer::makeLoopbackListener(int port,
                                                                                  platform::Error* error) {
    return platform::LoopbackListener::listen(port, error);
}

void LocalHTTPServer::startIfNeeded() {
    queue_->async([this] { startOnQueue(); });
}

void LocalHTTPServer::stop() {
    queue_->async([this] { stopOnQueue(); });
}

void LocalHTTPServer::startOnQueue() {
    if (listener_) {
        return;
    }
    const std::uint64_t generation = ++listenerGeneration_;
    std::vector<int> candidates = options_.portCandidates;
    const QVariant last = defaults_->get(kLocalAPILastPortKey);
    // The remembered port goes first, so a restart keeps it when it is still free. With 61003
    // remembered the order becomes 61003, 61000, 61001, 61002, 61004 and so on. A port outside the
    // candidates is ignored.
    if (last.typeId() == QMetaType::Int || last.typeId() == QMetaType::LongLong) {
        const qint64 lastPort = last.toLongLong();
        auto it = std::find(candidates.begin(), candidates.end(), lastPort);
        if (it != candidates.end()) {
            std::rotate(candidates.begin(), it, it + 1);
        }
    }
    tryStartListener(candidates, 0, generation);
}

void LocalHTTPServer::tryStartListener(const std::vector<int>& candidates, size_t index,
                                       std::uint64_t generation) {
    for (; index < candidates.size(); ++index) {
        // Checked before each attempt, so that an outdated start, or one that finds a listener in
        // place, binds nothing more.
        if (generation != listenerGeneration_ || listener_) {
            return;
        }
        const int candidate = candidates[index];
        platform::Error error;
        std::unique_ptr<platform::LoopbackListener> listener = options_.listenerFactory(candidate, &error);
        if (!listener) {
            // Another program (or another copy of ours) holding a port is the ordinary case the
            // range exists for: said, not reported as an error.
            QBDiagnosticLog::info(kHTTP, QStringLiteral("bindFailed port=%1 error=%2")
                                             .arg(candidate)
                                             .arg(QBDiagnosticLog::errorSummary(error)));
            continue;
        }
        // Binding succeeded, so the listener is ready at once.
        listener_ = std::move(listener);
        // The handler carries this start's generation, so a socket delivered after a stop is
        // recognised in acceptConnection and closed.
        listener_->setAcceptHandler([this, generation](int socket) { acceptConnection(socket, generation); });
        const int port = listener_->port() > 0 ? listener_->port() : candidate;
        currentPort_ = port;
        // The port is published before the running flag, so a thread that sees the flag turn true
        // after a start does not still read the port as 0.
        port_.store(port);
        running_.store(true);
        defaults_->set(kLocalAPILastPortKey, port);
        QBDiagnosticLog::info(kHTTP, QStringLiteral("listening port=%1").arg(port));
        return;
    }
    QBDiagnosticLog::warning(kHTTP, QStringLiteral("allPortsUnavailable"));
}

void LocalHTTPServer::resetListenerState() {
    listener_.reset();
    currentPort_.reset();
    running_.store(false);
    port_.store(0);
}

void LocalHTTPServer::stopOnQueue() {
    // Raised first, even with no listener, to outdate accept handlers from the earlier start.
    // Connections already accepted are not closed here; they stay in connections_ until their own
    // close removes them.
    ++listenerGeneration_;
    if (listener_) {
        listener_->setAcceptHandler(nullptr);
        listener_->cancel();
    }
    resetListenerState();
    QBDiagnosticLog::info(kHTTP, QStringLiteral("stopped"));
}

// MARK: connections

void LocalHTTPServer::acceptConnection(int socket, std::uint64_t generation) {
    auto connection = std::make_unique<Connection>();
    // The socket is wrapped before the checks so that a rejected one also has an owner to close
    // it.
    connection->socket = std::make_unique<platform::LoopbackConnection>(socket);
    if (generation != listenerGeneration_ || !listener_ || !running_.load()) {
        connection->socket->close();
        return;
    }
    // Only connections still waiting for their answer count: answered ones close by themselves once
    // the answer is out (or their linger ends), and counting them would turn busy clients away.
    if (options_.maximumConnections > 0 && unansweredCount() >= options_.maximumConnections) {
        // Refusing the newcomer would let a few clients that open connections and never finish a
        // request keep the API from everyone else; the oldest unanswered connection goes instead.
        auto oldest = std::find_if(connections_.begin(), connections_.end(),
                                   [](const auto& entry) { return !entry.second->answered; });
        // IDs rise and the map is ordered by them, so the first unanswered entry is the oldest.
        // One exists here, because the count has reached a cap above zero.
        connections_.erase(oldest);  // the socket closes as it goes
        noteClosedAtLimit();
    }
    const std::uint64_t id = nextConnectionID_++;
    platform::LoopbackConnection* raw = connection->socket.get();
    connections_[id] = std::move(connection);
    // Closing can happen inside the connection's own callbacks; forget it on a later pass.
    raw->setClosedHandler([this, id] { queue_->async([this, id] { connections_.erase(id); }); });
    raw->setDeadline(options_.connectionDeadline, [id] {
        QBDiagnosticLog::warning(kHTTP,
                                 QStringLiteral("connectionClosed reason=deadline connection=%1").arg(id));
    });
    // Started last, with the map entry and handlers in place, so that received can find the id and
    // a close is noticed.
    raw->start([this, id](const QByteArray& chunk, bool peerFinished) { received(id, chunk, peerFinished); },
               [](const platform::Error& error) { logError(kHTTP, QStringLiteral("receiveFailed"), error); });
}

namespace {

// Writes the held-back count once its second is over, looking again until it is.
void scheduleLimitLogFlush(const std::weak_ptr<platform::DispatchQueue>& queue,
                           const std::weak_ptr<LocalHTTPServer::LimitLog>& weak,
                           std::chrono::milliseconds wait) {
    // Weak references keep a waiting timer from holding the queue or the log alive after the
    // server is gone.
    const std::shared_ptr<platform::DispatchQueue> target = queue.lock();
    if (!target) {
        return;
    }
    target->after(wait, [queue, weak] {
        const std::shared_ptr<LocalHTTPServer::LimitLog> log = weak.lock();
        // Nothing pending means noteClosedAtLimit already wrote the count itself; clearing the
        // flag lets the next held-back closure set a new timer.
        if (!log || log->pending == 0) {
            if (log) {
                log->flushScheduled = false;
            }
            return;
        }
        const qint64 remaining = log->remainingMilliseconds();
        // A newer line may have restarted the interval since this timer was set, so it waits for
        // what remains, leaving flushScheduled set.
        if (remaining > 0) {
            scheduleLimitLogFlush(queue, weak, std::chrono::milliseconds(remaining));
            return;
        }
        log->flushScheduled = false;
        log->writeLine();
    });
}

}  // namespace

// Called after the old connection is erased and before the newcomer is added, so the open count
// leaves both out. If a line was written at 0 ms and closures follow at 200 and 300, the first
// sets a timer for 800 ms and one line with count=2 follows at about 1000.
void LocalHTTPServer::noteClosedAtLimit() {
    LimitLog& log = *limitLog_;
    ++log.pending;
    log.open = unansweredCount();
    const qint64 remaining = log.remainingMilliseconds();
    if (remaining <= 0) {
        log.writeLine();
        return;
    }
    // The rest of this second's closures are reported when it is over, even if no more follow.
    if (!log.flushScheduled) {
        log.flushScheduled = true;
        scheduleLimitLogFlush(queue_, limitLog_, std::chrono::milliseconds(remaining));
    }
}

void LocalHTTPServer::received(std::uint64_t id, const QByteArray& chunk, bool peerFinished) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->answered) {
        return;
    }
    Connection& connection = *it->second;
    connection.buffer.append(chunk);
    const std::optional<LocalHTTPResponse> response = process(connection.buffer, peerFinished);
    if (!response) {
        return;
    }
    connection.answered = true;
    connection.buffer.clear();
    connection.socket->finish(response->serialized(), options_.linger,
                              [](std::optional<platform::Error> error) {
                                  if (error) {
                                      logError(kHTTP, QStringLiteral("sendFailed"), *error);
                                  }
                              });
}

// A full request goes to the handler, a parse failure becomes a JSON error, and anything else
// means more bytes are needed. That last case returns nothing, unless the peer has finished
// sending, when it becomes a 400. Origin settings are read here, per request, so a change applies
// without a restart.
std::optional<LocalHTTPResponse> LocalHTTPServer::process(const QByteArray& buffer, bool peerFinished) {
    HTTPRequestParser::Outcome outcome = parser_.parse(buffer);
    if (auto* request = std::get_if<LocalHTTPRequest>(&outcome)) {
        return requestHandler_->handle(*request, currentPort_, allowedExtensionOrigins(),
                                       allowNullOriginFallback());
    }
    HTTPRequestParser::Failure failure;
    if (auto* parsed = std::get_if<HTTPRequestParser::Failure>(&outcome)) {
        failure = *parsed;
    } else if (peerFinished) {
        failure = {400, QStringLiteral("bad_request"), QStringLiteral("Incomplete HTTP request")};
    } else {
        return std::nullopt;
    }
    QBDiagnosticLog::warning(kHTTP, QStringLiteral("request=unparsed rejected status=%1 code=%2 reason=%3")
                                        .arg(failure.status)
                                        .arg(failure.code, failure.message));
    return LocalHTTPResponse::jsonError(failure.status, failure.code, failure.message);
}

}  // namespace quenbrook
