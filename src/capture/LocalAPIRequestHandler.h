#pragma once

#include "capture/LocalAPIRequestBodies.h"
#include "capture/LocalAPIURLPipeline.h"
#include "capture/LocalHTTPRequest.h"
#include "capture/LocalHTTPResponse.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <set>

namespace quenbrook {

class LocalAPIAuthProviding;

// The local API itself: Host and origin checks, CORS preflight, the four routes, the write headers,
// the bearer token and the JSON bodies, turned into status codes and JSON answers.
class LocalAPIRequestHandler {
  public:
    using SubmitURLAdd = std::function<LocalAPIURLPipeline::Result(
        const std::optional<QString>& title, const QString& url, const std::optional<QString>& favicon,
        const std::optional<QString>& sourceApp, const QString& requestID)>;

    // The exchange being answered: the request and the origin to echo in CORS headers, if any.
    struct Exchange {
        const LocalHTTPRequest& request;
        std::optional<QString> corsOrigin;
    };

    LocalAPIRequestHandler(LocalAPIAuthProviding* auth, SubmitURLAdd submitURLAdd, QString instanceID,
                           QString version);

    LocalHTTPResponse handle(const LocalHTTPRequest& request, std::optional<int> currentPort,
                             const std::set<QString>& allowedExtensionOrigins, bool allowNullOriginFallback);

    // The submission step: the shared rate limit first, then the pipeline's cleaners and submission.
    // `pipeline` is read for every page.
    static SubmitURLAdd makeSubmitURLAdd(std::function<LocalAPIURLPipeline()> pipeline);

    // The token of an "Authorization: Bearer <token>" value (the word in any letter case).
    static std::optional<QString> bearerToken(const std::optional<QString>& authorization);
    static std::optional<QString> normalizedFavicon(
        const std::optional<LocalAPIRequestBodies::URLAdd::Favicon>& favicon);
    static LocalHTTPResponse preflightResponse(const Exchange& exchange);

  private:
    enum class PathKind { ping, pairings, urls, other };
    static PathKind pathKind(const QString& path);

    LocalHTTPResponse jsonResponse(int status, const QJsonObject& object, const Exchange& exchange) const;
    LocalHTTPResponse errorResponse(int status, const QString& code, const QString& message,
                                    const Exchange& exchange) const;
    std::optional<LocalHTTPResponse> validateWriteHeaders(const Exchange& exchange) const;
    LocalHTTPResponse ping(const Exchange& exchange) const;
    LocalHTTPResponse createPairing(const Exchange& exchange, const std::optional<QString>& origin);
    LocalHTTPResponse pairingStatus(const Exchange& exchange);
    LocalHTTPResponse addURL(const Exchange& exchange);

    LocalAPIAuthProviding* auth_;
    SubmitURLAdd submitURLAdd_;
    QString instanceID_;
    QString version_;
};

}  // namespace quenbrook
