#pragma once

#include "capture/URLAddParameters.h"
#include "capture/URLAddSubmissionResult.h"

#include <QString>

#include <functional>
#include <optional>

namespace quenbrook {

// The page-submission pipeline as the local API sees it: the one rate limiter shared with the
// quenbrook-add scheme, the pipeline's text cleaners and its submission step. Bound at start-up to
// URLSchemeRateLimiter::shared() and the add request's and pipeline's operations; tests bind fakes.
struct LocalAPIURLPipeline {
    // The scheme's own request and outcome types: the API hands over exactly what the scheme does.
    using Parameters = URLAddParameters;
    using Result = URLAddSubmissionResult::Kind;

    // URLSchemeRateLimiter::shared().allowsRequest(), run synchronously on the limiter's queue.
    std::function<bool()> allowsRequest;
    // URLAddRequest::logURLSchemeError(rateLimitExceeded).
    std::function<void()> logRateLimitExceeded;
    // URLAddRequest::sanitizedText and URLAddRequest::sanitizedFaviconString.
    std::function<std::optional<QString>(const std::optional<QString>&)> sanitizedText;
    std::function<std::optional<QString>(const std::optional<QString>&)> sanitizedFaviconString;
    // URLAddPipeline::submitURLAdd: validates, asks the capture filter and returns before any fetch.
    std::function<Result(const Parameters&)> submitURLAdd;

    // Where start-up binds the real pipeline; the server's shared instance reads it on each page.
    static void setShared(LocalAPIURLPipeline pipeline);
    static LocalAPIURLPipeline shared();
};

}  // namespace quenbrook
