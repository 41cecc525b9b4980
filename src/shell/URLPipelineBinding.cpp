/*
 * Connects the add-URL pipeline to the rest of the program by storing callbacks in shared objects.
 * One function builds the local API's pipeline and makes it the shared one. The other two read the
 * shared URLAddEnvironment, replace one callback and install the result; they touch different
 * callbacks, so their order does not matter.
 */
#include "shell/URLPipelineBinding.h"

#include "capture/LocalAPIURLPipeline.h"
#include "capture/URLAddEnvironment.h"
#include "capture/URLAddPipeline.h"
#include "capture/URLAddRequest.h"
#include "capture/URLSchemeError.h"
#include "capture/URLSchemeRateLimiter.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "tracking/QBItemsManager.h"

namespace quenbrook {

void bindLocalAPIToURLAddPipeline() {
    LocalAPIURLPipeline pipeline;
    pipeline.allowsRequest = [] { return URLSchemeRateLimiter::shared().checkRequest(); };
    pipeline.logRateLimitExceeded = [] {
        URLSchemeError error;
        error.kind = URLSchemeError::Kind::rateLimitExceeded;
        URLAddRequest::logURLSchemeError(error);
    };
    pipeline.sanitizedText = &URLAddRequest::sanitizedText;
    pipeline.sanitizedFaviconString = &URLAddRequest::sanitizedFaviconString;
    // The local API gets the kind of the submission's result and nothing else of it.
    pipeline.submitURLAdd = [](const URLAddParameters& parameters) {
        return URLAddPipeline::submitURLAdd(parameters).kind;
    };
    LocalAPIURLPipeline::setShared(std::move(pipeline));
}

void bindURLAddEnvironmentToItemsManager(QBItemsManager* manager) {
    if (!manager) {
        manager = QBItemsManager::sharedItemsManager();
    }
    // This is a copy that goes back in below, so callbacks set earlier survive; a fresh
    // environment would drop them.
    URLAddEnvironment environment = URLAddEnvironment::shared();
    // The lambda keeps the bare pointer, so the manager must outlive the installed environment. An
    // absent title or application name becomes a null string, while absent favicon data stays an
    // empty optional.
    environment.addURLItem = [manager](const QString& url, const std::optional<QString>& title,
                                       const std::optional<QByteArray>& faviconData,
                                       const std::optional<QString>& sourceApplicationName,
                                       const QString& diagnosticID,
                                       URLAddEnvironment::ItemCompletion completion) {
        manager->addURLItem(url, title.value_or(QString()), faviconData,
                            sourceApplicationName.value_or(QString()), diagnosticID, std::move(completion));
    };
    URLAddEnvironment::install(std::move(environment));
}

void bindURLAddEnvironmentToExtensionSuggestions() {
    URLAddEnvironment environment = URLAddEnvironment::shared();
    environment.noteExtensionUsed = [](const QString& browserName) {
        // A name that matches no supported browser is ignored.
        if (const auto browser = SupportedBrowser::fromName(browserName)) {
            BrowserExtensionSuggestionManager::noteExtensionUsed(*browser);
        }
    };
    URLAddEnvironment::install(std::move(environment));
}

}  // namespace quenbrook
