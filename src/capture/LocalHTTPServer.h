#pragma once

#include "capture/HTTPRequestParser.h"
#include "capture/LocalAPIRequestHandler.h"
#include "capture/LocalHTTPResponse.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quenbrook {

namespace platform {
class DispatchQueue;
class LoopbackConnection;
class LoopbackListener;
class UserDefaults;
}  // namespace platform

class LocalAPIAuthProviding;

// The loopback HTTP server of the local API: listens on 127.0.0.1 on the first free port of ten,
// reads one request per connection, has it parsed and answered, sends the answer and closes.
// Everything but the two scheduling calls and the settings accessors runs on its serial queue.
class LocalHTTPServer {
  public:
    static constexpr const char* kQueueLabel = "LocalHTTPServer";

    using ListenerFactory =
        std::function<std::unique_ptr<platform::LoopbackListener>(int port, platform::Error* error)>;

    struct Options {
        platform::UserDefaults* defaults = nullptr;  // the standard settings when null
        std::vector<int> portCandidates = defaultPortCandidates();
        ListenerFactory listenerFactory;                    // makeLoopbackListener when empty
        LocalAPIAuthProviding* auth = nullptr;              // the shared manager when null
        LocalAPIRequestHandler::SubmitURLAdd submitURLAdd;  // the shared pipeline when empty
        QString version;                                    // the program's version when empty
        // A request must be complete this long after the accept; slower connections are dropped.
        std::chrono::milliseconds connectionDeadline{10000};
        // After the answer: how long a client that is still sending gets to read it.
        std::chrono::milliseconds linger{1000};
        // At most this many connections may wait for their request to be read and answered; answered
        // ones that are still closing do not count.
        int maximumConnections = 32;
        // Milliseconds of a steady clock (the process's monotonic clock when empty); spaces the lines
        // that report connections closed at the cap.
        std::function<qint64()> monotonicMilliseconds;
    };

    static std::vector<int> defaultPortCandidates();

    explicit LocalHTTPServer(Options options);
    ~LocalHTTPServer();
    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

    static LocalHTTPServer& shared();

    // Both schedule the work on the server's queue and return at once.
    void startIfNeeded();
    void stop();
    bool isRunning() const { return running_.load(); }
    std::optional<int> port() const;
    const QString& instanceID() const { return instanceID_; }

    // The stored origin settings, read anew for every request.
    std::set<QString> allowedExtensionOrigins() const;
    bool allowNullOriginFallback() const;
    void addAllowedExtensionOrigin(const QString& origin);
    static void addAllowedExtensionOrigin(platform::UserDefaults& defaults, const QString& origin);

    QStringList debugAllowedExtensionOrigins() const;
    bool debugAllowNullOriginFallback() const;
    void debugUpdateOriginSettings(const QStringList& allowedOrigins, bool allowNullOriginFallback);
    void debugAddAllowedExtensionOrigin(const QString& origin);

    // The answer for what a connection has received so far, or nothing to read on.
    std::optional<LocalHTTPResponse> process(const QByteArray& buffer, bool peerFinished);

    static std::unique_ptr<platform::LoopbackListener> makeLoopbackListener(int port, platform::Error* error);

    // Runs everything queued on the server's queue so far.
    void waitUntilIdle();
    // Open connections, answered ones that still linger included.
    int connectionCount();
    // Open connections whose request is not answered yet (the ones the cap counts).
    int openRequestCount();

    struct LimitLog;

  private:
    struct Connection;

    int unansweredCount() const;
    void noteClosedAtLimit();

    void startOnQueue();
    void tryStartListener(const std::vector<int>& candidates, size_t index, std::uint64_t generation);
    void resetListenerState();
    void stopOnQueue();
    void acceptConnection(int socket, std::uint64_t generation);
    void received(std::uint64_t id, const QByteArray& chunk, bool peerFinished);

    std::shared_ptr<platform::DispatchQueue> queue_;
    platform::UserDefaults* defaults_;
    Options options_;
    HTTPRequestParser parser_;
    std::unique_ptr<LocalAPIRequestHandler> requestHandler_;
    QString instanceID_;

    // Queue state.
    std::unique_ptr<platform::LoopbackListener> listener_;
    std::uint64_t listenerGeneration_ = 0;
    std::optional<int> currentPort_;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t nextConnectionID_ = 1;
    std::shared_ptr<LimitLog> limitLog_;

    std::atomic<bool> running_{false};
    std::atomic<int> port_{0};
};

}  // namespace quenbrook
