#include "capture/URLPipelineBinding.h"

#include "capture/LocalAPIURLPipeline.h"
#include "capture/URLAddParameters.h"
#include "capture/URLAddSubmissionResult.h"
#include "capture/URLCommand.h"
#include "capture/URLSchemeError.h"
#include "capture/URLSchemeRateLimiter.h"

namespace quenbrook {

namespace {

LocalAPIURLPipeline::Result toPipelineResult(URLAddSubmissionResult::Kind kind) {
    switch (kind) {
        case URLAddSubmissionResult::Kind::invalidURL:
            return LocalAPIURLPipeline::Result::invalidURL;
        case URLAddSubmissionResult::Kind::rateLimited:
            return LocalAPIURLPipeline::Result::rateLimited;
        case URLAddSubmissionResult::Kind::filtered:
            return LocalAPIURLPipeline::Result::filtered;
        case URLAddSubmissionResult::Kind::accepted:
            break;
    }
    return LocalAPIURLPipeline::Result::accepted;
}

}  // namespace

void bindLocalAPIToURLCommand() {
    LocalAPIURLPipeline pipeline;
    pipeline.allowsRequest = [] { return URLSchemeRateLimiter::shared().checkRequest(); };
    pipeline.logRateLimitExceeded = [] {
        URLSchemeError error;
        error.kind = URLSchemeError::Kind::rateLimitExceeded;
        URLCommand::logURLSchemeError(error);
    };
    pipeline.sanitizedText = &URLCommand::sanitizedText;
    pipeline.sanitizedFaviconString = &URLCommand::sanitizedFaviconString;
    pipeline.submitURLAdd = [](const LocalAPIURLPipeline::Parameters& p) {
        URLAddParameters parameters;
        parameters.diagnosticID = p.diagnosticID;
        parameters.title = p.title;
        parameters.urlString = p.urlString;
        parameters.faviconString = p.faviconString;
        parameters.browserString = p.browserString;
        return toPipelineResult(URLCommand::submitURLAdd(parameters).kind);
    };
    LocalAPIURLPipeline::setShared(std::move(pipeline));
}

}  // namespace quenbrook
