#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quenbrook::platform {

// A TCP listening socket on 127.0.0.1 only. Create, use and destroy it on one thread that runs a Qt
// event loop (a serial queue's worker): accepted sockets are handed over on that thread.
class LoopbackListener {
  public:
    // Receives each accepted socket (non-blocking, close-on-exec); the handler owns it from then on.
    using AcceptHandler = std::function<void(int socket)>;

    static constexpr const char* kErrorDomain = "LoopbackListener";
    // Error codes besides the errno values of the failing call.
    enum : long { InvalidPort = -1 };
    // Out of descriptors (or kernel memory), accepting pauses this long before it tries again.
    static constexpr int kExhaustedPauseMs = 100;

    // Binds 127.0.0.1:`port` with address reuse, so a quick restart gets the same port back although
    // the previous run's connections linger in TIME_WAIT. Null with `error` filled when it fails.
    static std::unique_ptr<LoopbackListener> listen(int port, Error* error);

    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    // Starts accepting; an empty handler stops handing sockets over (they are then closed at once).
    void setAcceptHandler(AcceptHandler handler);
    // Stops listening and closes the socket; the port is free again.
    void cancel();

  private:
    LoopbackListener(int socket, int port);
    void acceptPending();
    void pauseAccepting(int number);

    int socket_ = -1;
    int port_ = 0;
    AcceptHandler handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Logged once per stretch without descriptors.
    bool exhausted_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quenbrook::platform
