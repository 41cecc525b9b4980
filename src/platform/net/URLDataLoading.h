#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook::platform {

// A read started with `URLDataLoading::startLoad`, which its starter may stop. Thread-safe.
// In the program: CurlLoadTask (platform/net/CurlURLLoader.cpp), EndedTask (platform/net/URLLoadGroup.cpp)
// and FlagTask (platform/net/URLDataLoading.cpp).
class URLLoadTask {
  public:
    virtual ~URLLoadTask() = default;
    // Stops the read when it still runs: its connection closes and its completion comes with a
    // Cancelled error (URLLoadingError.h). A read that has already answered is left alone.
    virtual void cancel() = 0;
};

// The one operation every page and icon request goes through. The completion runs exactly once, on
// the loader's delivery queue, never inside loadData.
// In the program: URLLoadGroup (platform/net/URLLoadGroup.h), CurlURLLoader (platform/net/CurlURLLoader.h)
// and SharedLoaderOnFirstRequest (platform/net/CurlURLLoader.cpp).
class URLDataLoading {
  public:
    using Completion = std::function<void(std::optional<QByteArray> data, std::optional<URLResponse> response,
                                          std::optional<Error> error)>;

    virtual ~URLDataLoading() = default;
    virtual void loadData(const URLRequest& request, Completion completion) = 0;
    // The same read, with its task. This fallback, for a loader that cannot stop a transfer, lets the
    // read run on and only answers Cancelled in place of what it brings.
    virtual std::shared_ptr<URLLoadTask> startLoad(const URLRequest& request, Completion completion);
};

}  // namespace quenbrook::platform
