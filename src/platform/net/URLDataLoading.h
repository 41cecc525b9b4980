#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace quenbrook::platform {

// The one operation every page and icon request goes through. The completion runs exactly once, on
// the loader's delivery queue, never inside loadData.
class URLDataLoading {
  public:
    using Completion = std::function<void(std::optional<QByteArray> data, std::optional<URLResponse> response,
                                          std::optional<Error> error)>;

    virtual ~URLDataLoading() = default;
    virtual void loadData(const URLRequest& request, Completion completion) = 0;
};

}  // namespace quenbrook::platform
