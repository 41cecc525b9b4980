#pragma once

#include "platform/net/URLDataLoading.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace quenbrook::platform {

class CurlLoadTask;
class DispatchQueue;
class OutboundGuard;

// The URL loader on libcurl. Transfers run on one worker thread of their own; completions are
// delivered on a serial delivery queue, so a slow completion never holds up the network.
//
// Only http and https reach the network, always directly (proxy settings of the environment are
// ignored, so the outbound guard sees the real peer); data: URLs are decoded locally; any other scheme
// fails without being read. Redirects are followed here, one hop at a time, so every hop that leaves
// the request's trusted host is checked by the guard when its socket is opened.
class CurlURLLoader final : public URLDataLoading {
  public:
    struct Options {
        // Null: the default guard, which refuses loopback and private peers.
        std::shared_ptr<const OutboundGuard> guard;
        // A request's whole life, redirects included.
        std::chrono::milliseconds totalDeadline{30000};
        // Replaces every request's idle limit; tests use it to make time-outs quick.
        std::optional<std::chrono::milliseconds> idleTimeoutOverride;
        int maxRedirects = 5;
        // "host:port:address" entries that bypass name resolution (tests).
        QStringList resolveOverrides;
        // Null: a serial queue of the loader's own.
        std::shared_ptr<DispatchQueue> deliveryQueue;
    };

    CurlURLLoader();
    explicit CurlURLLoader(Options options);
    // Requests still running complete with Cancelled.
    ~CurlURLLoader() override;
    CurlURLLoader(const CurlURLLoader&) = delete;
    CurlURLLoader& operator=(const CurlURLLoader&) = delete;

    // The process-wide loader with the default guard, made on first use and kept until exit.
    static std::shared_ptr<CurlURLLoader> shared();
    // Stands for shared() until the first request, which makes it: holders bound at start-up do not
    // set up libcurl (and its TLS libraries) before a page or icon is actually fetched.
    static std::shared_ptr<URLDataLoading> sharedOnFirstRequest();

    void loadData(const URLRequest& request, Completion completion) override;
    // Its task's cancel takes the transfer out of libcurl (which closes its connection) before the
    // worker starts any read asked for after the cancel.
    std::shared_ptr<URLLoadTask> startLoad(const URLRequest& request, Completion completion) override;

    // Sockets opened for connections so far; the guard refuses before this count moves.
    int openedSocketCount() const;

  private:
    void start(const URLRequest& request, Completion completion, std::shared_ptr<CurlLoadTask> task);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenbrook::platform
