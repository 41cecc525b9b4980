/*
 * Fills one pipeline object with callbacks into the shared rate limiter and the add-URL command,
 * then installs it as the shared one.
 */
#include "capture/URLPipelineBinding.h"

#include "capture/LocalAPIURLPipeline.h"
#include "capture/URLCommand.h"
#include "capture/URLSchemeError.h"
#include "capture/URLSchemeRateLimiter.h"

namespace quenbrook {

void bindLocalAPIToURLCommand() {
    LocalAPIURLPipeline pipeline;
    // A true answer is itself counted against the limit, so ask once per request.
    pipeline.allowsRequest = [] { return URLSchemeRateLimiter::shared().checkRequest(); };
    pipeline.logRateLimitExceeded = [] {
        URLSchemeError error;
        error.kind = URLSchemeError::Kind::rateLimitExceeded;
        URLCommand::logURLSchemeError(error);
    };
    pipeline.sanitizedText = &URLCommand::sanitizedText;
    pipeline.sanitizedFaviconString = &URLCommand::sanitizedFaviconString;
    pipeline.submitURLAdd = [](const URLAddParameters& parameters) {
        // Only the result's kind is passed on.
        return URLCommand::submitURLAdd(parameters).kind;
    };
    LocalAPIURLPipeline::setShared(std::move(pipeline));
}

}  // namespace quenbrook
