/*
 * Turns each local API request into a finished response. The CORS origin is worked out first, so
 * that refusals carry it too; then come the Host check, preflights, the origin check for POSTs,
 * and routing by method and path. An Exchange carries the request and the origin to echo, and the
 * response builders read it for headers and log lines. Pairing begins with a POST, continues with
 * GET polls of the returned id and ends in a token, which page submissions must then present. Both
 * writing routes check their headers before decoding the body.
 */
#include "capture/LocalAPIRequestHandler.h"

#include "capture/HTTPRequestParser.h"
#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalAPIAuthProviding.h"
#include "capture/LocalAPIOriginPolicy.h"
#include "kit/logging/QBDiagnosticLog.h"

#include <QJsonArray>
#include <QUuid>

namespace quenbrook {

namespace {

const QString kHTTP = QStringLiteral("HTTP");
const QString kPairing = QStringLiteral("Pairing");
// These codes go to clients inside the JSON error object as well as to the log, so changing one
// changes the API's answers.
const QString kBadRequest = QStringLiteral("bad_request");
const QString kForbidden = QStringLiteral("forbidden");
const QString kNotFound = QStringLiteral("not_found");
const QString kUnauthorized = QStringLiteral("unauthorized");
const QString kRateLimited = QStringLiteral("rate_limited");
// Used both to match a status path and to cut the id out of it. The final slash keeps a path such
// as /v1/pairingsX from matching.
const QString kPairingsPrefix = QStringLiteral("/v1/pairings/");

// A browser never sends an Origin or Host with a control character or a space inside; such a value
// is no origin or host at all (and could not be echoed safely).
std::optional<QString> cleanHeader(const LocalHTTPRequest& request, const QString& name) {
    std::optional<QString> value = request.header(name);
    if (!value) {
        return std::nullopt;
    }
    for (const QChar c : *value) {
        // 0x21 is the first code after the space, so one comparison covers the space and the
        // control codes below it; 0x7F is the delete character.
        if (c.unicode() < 0x21 || c.unicode() == 0x7F) {
            return std::nullopt;
        }
    }
    return value;
}

// Gives an empty string for a missing header as well as a blank one, so callers need a single
// isEmpty() test for both.
QString trimmedHeader(const LocalHTTPRequest& request, const QString& name) {
    return request.header(name).value_or(QString()).trimmed();
}

}  // namespace

// The handler does not own auth and uses it without a null check, so it must be valid and outlive
// the handler. submitURLAdd may be empty: addURL then reports pages as filtered.
LocalAPIRequestHandler::LocalAPIRequestHandler(LocalAPIAuthProviding* auth, SubmitURLAdd submitURLAdd,
                                               QString instanceID, QString version)
    : auth_(auth),
      submitURLAdd_(std::move(submitURLAdd)),
      instanceID_(std::move(instanceID)),
      version_(std::move(version)) {}

// Sorts paths for the CORS and preflight decisions only; handle does the real routing with its own
// comparisons. A new route therefore has to be added in both places, or its preflight is answered
// with 404.
LocalAPIRequestHandler::PathKind LocalAPIRequestHandler::pathKind(const QString& path) {
    if (path == QLatin1String("/v1/ping")) {
        return PathKind::ping;
    }
    if (path == QLatin1String("/v1/pairings") || path.startsWith(kPairingsPrefix)) {
        return PathKind::pairings;
    }
    if (path == QLatin1String("/v1/urls")) {
        return PathKind::urls;
    }
    return PathKind::other;
}

// The order of the checks matters: each later step relies on the earlier ones having returned.
// Nothing reaches a route before the Host check has passed, and no POST does before its origin has
// been checked.
LocalHTTPResponse LocalAPIRequestHandler::handle(const LocalHTTPRequest& request,
                                                 std::optional<int> currentPort,
                                                 const std::set<QString>& allowedExtensionOrigins,
                                                 bool allowNullOriginFallback) {
    const bool isPost = request.method == QLatin1String("POST");
    if (isPost) {
        QBDiagnosticLog::debug(
            kHTTP, QStringLiteral("request=") + request.diagnosticID + QStringLiteral(" writeReceived"));
    }
    const std::optional<QString> origin = cleanHeader(request, QStringLiteral("origin"));
    const PathKind kind = pathKind(request.path);

    // Holds a reference to the request, so the exchange must not outlive this call.
    Exchange exchange{request, std::nullopt};
    if (origin) {
        // Computed before any refusal, because a browser hides even an error answer from the page
        // when the CORS header is missing. The flag is true for ping and pairing paths, and false
        // for /v1/urls.
        exchange.corsOrigin =
            LocalAPIOriginPolicy::corsOrigin(*origin, kind == PathKind::ping || kind == PathKind::pairings,
                                             allowedExtensionOrigins, allowNullOriginFallback);
    }
    if (!LocalAPIOriginPolicy::isAllowedHost(cleanHeader(request, QStringLiteral("host")), currentPort)) {
        return errorResponse(403, kForbidden, QStringLiteral("Invalid Host header"), exchange);
    }
    // Preflights are answered before the POST origin check. An origin that was not accepted still
    // gets 204, but without the allow headers, which the browser takes as a refusal.
    if (request.method == QLatin1String("OPTIONS")) {
        if (kind == PathKind::other) {
            return errorResponse(404, kNotFound, QStringLiteral("Endpoint not found"), exchange);
        }
        return preflightResponse(exchange);
    }
    // CORS headers only decide whether a page may read an answer; they do not stop a POST from
    // taking effect. The origin is therefore enforced here, before any route runs. Requests with
    // no Origin, or an empty one, pass on to the route's own checks.
    if (isPost && origin && !origin->isEmpty()) {
        // The flag is narrower than the one used for the CORS header above: here ping paths do not
        // set it, only pairing paths do.
        if (!LocalAPIOriginPolicy::corsOrigin(*origin, kind == PathKind::pairings, allowedExtensionOrigins,
                                              allowNullOriginFallback)) {
            return errorResponse(403, kForbidden, QStringLiteral("Origin is not allowed"), exchange);
        }
    }

    const QString& method = request.method;
    const QString& path = request.path;
    if (method == QLatin1String("GET") && path == QLatin1String("/v1/ping")) {
        return ping(exchange);
    }
    if (isPost && path == QLatin1String("/v1/pairings")) {
        // Passes on the Origin as sent, not the CORS value, because the pairing records where it
        // was requested from.
        return createPairing(exchange, origin);
    }
    if (method == QLatin1String("GET") && path.startsWith(kPairingsPrefix)) {
        return pairingStatus(exchange);
    }
    if (isPost && path == QLatin1String("/v1/urls")) {
        return addURL(exchange);
    }
    // A known path with the wrong one of GET and POST gives 405, for example GET /v1/urls. Other
    // methods, such as PUT /v1/urls, fall through to 404, and so does a POST below /v1/pairings/.
    const bool knownPath = path == QLatin1String("/v1/ping") || path == QLatin1String("/v1/pairings") ||
                           path == QLatin1String("/v1/urls");
    if (knownPath && (method == QLatin1String("GET") || isPost)) {
        return errorResponse(405, QStringLiteral("method_not_allowed"), QStringLiteral("Method not allowed"),
                             exchange);
    }
    return errorResponse(404, kNotFound, QStringLiteral("Endpoint not found"), exchange);
}

// Builds the answers that are not errors. Refusals go through errorResponse, which logs them as
// warnings.
LocalHTTPResponse LocalAPIRequestHandler::jsonResponse(int status, const QJsonObject& object,
                                                       const Exchange& exchange) const {
    LocalHTTPResponse response = LocalHTTPResponse::json(status, object);
    // Logs only the status, never the object, which can hold a pairing token. Ping and status
    // polls are GETs and leave no line here.
    if (exchange.request.method == QLatin1String("POST") && status < 400) {
        QBDiagnosticLog::debug(kHTTP, QStringLiteral("request=") + exchange.request.diagnosticID +
                                          QStringLiteral(" response=") + QString::number(status));
    }
    if (exchange.corsOrigin) {
        response.headers[QStringLiteral("Access-Control-Allow-Origin")] = *exchange.corsOrigin;
        // The answer differs by origin, so a cache must not reuse one origin's copy for another.
        response.headers[QStringLiteral("Vary")] = QStringLiteral("Origin");
    }
    return response;
}

LocalHTTPResponse LocalAPIRequestHandler::errorResponse(int status, const QString& code,
                                                        const QString& message,
                                                        const Exchange& exchange) const {
    // The code and message are filled in by one arg() call, so a percent sign followed by a digit
    // in the code is not taken for a placeholder.
    QBDiagnosticLog::warning(kHTTP, QStringLiteral("request=%1 rejected status=%2 code=%3 reason=%4")
                                        .arg(exchange.request.diagnosticID)
                                        .arg(status)
                                        .arg(code, message));
    LocalHTTPResponse response = LocalHTTPResponse::jsonError(status, code, message);
    if (exchange.corsOrigin) {
        response.headers[QStringLiteral("Access-Control-Allow-Origin")] = *exchange.corsOrigin;
        response.headers[QStringLiteral("Vary")] = QStringLiteral("Origin");
    }
    return response;
}

// Built by hand rather than through jsonResponse, since a 204 answer has no JSON body.
LocalHTTPResponse LocalAPIRequestHandler::preflightResponse(const Exchange& exchange) {
    LocalHTTPResponse response;
    response.statusCode = 204;
    response.reasonPhrase = LocalHTTPResponse::reasonPhraseFor(204);
    response.headers = LocalHTTPResponse::baseHeaders();
    response.headers[QStringLiteral("Content-Length")] = QStringLiteral("0");
    // Without an accepted origin none of the allow headers are sent, and the browser then blocks
    // the real request.
    if (exchange.corsOrigin) {
        response.headers[QStringLiteral("Access-Control-Allow-Origin")] = *exchange.corsOrigin;
        response.headers[QStringLiteral("Access-Control-Allow-Methods")] =
            QStringLiteral("GET, POST, OPTIONS");
        // Must name every header that validateWriteHeaders and addURL require of a web client. If
        // one were left out, the browser would refuse to send the POST that carries it.
        response.headers[QStringLiteral("Access-Control-Allow-Headers")] = QStringLiteral(
            "Content-Type, Authorization, Idempotency-Key, X-Quenbrook-Protocol-Version, "
            "X-Quenbrook-Client-Type, X-Quenbrook-Client-Name");
        // In seconds, so a browser may keep this answer for up to a day (24 * 60 * 60).
        response.headers[QStringLiteral("Access-Control-Max-Age")] = QStringLiteral("86400");
        response.headers[QStringLiteral("Vary")] = QStringLiteral("Origin");
    }
    return response;
}

// Returns the refusal to send, or nothing when the headers are in order. The first failing check
// decides the answer, so a request lacking several headers hears about one at a time.
std::optional<LocalHTTPResponse> LocalAPIRequestHandler::validateWriteHeaders(
    const Exchange& exchange) const {
    const LocalHTTPRequest& request = exchange.request;
    // A missing header compares unequal to any string, so this one test refuses both an absent
    // version and a different one. The match is exact: "1" passes, "1.0" does not.
    if (request.header(QStringLiteral("x-quenbrook-protocol-version")) != QStringLiteral("1")) {
        return errorResponse(400, kBadRequest,
                             QStringLiteral("Missing or invalid X-Quenbrook-Protocol-Version header"),
                             exchange);
    }
    if (trimmedHeader(request, QStringLiteral("x-quenbrook-client-type")).isEmpty()) {
        return errorResponse(400, kBadRequest, QStringLiteral("Missing X-Quenbrook-Client-Type header"),
                             exchange);
    }
    if (trimmedHeader(request, QStringLiteral("x-quenbrook-client-name")).isEmpty()) {
        return errorResponse(400, kBadRequest, QStringLiteral("Missing X-Quenbrook-Client-Name header"),
                             exchange);
    }
    const std::optional<QString> contentType = request.header(QStringLiteral("content-type"));
    // Only the start is compared, in lower case, so parameters may follow: "Application/JSON;
    // charset=utf-8" passes.
    if (!contentType || !contentType->toLower().startsWith(QLatin1String("application/json"))) {
        return errorResponse(415, QStringLiteral("unsupported_media_type"),
                             QStringLiteral("Content-Type must be application/json"), exchange);
    }
    return std::nullopt;
}

// Needs neither token nor write headers, so a client can find the app and learn its protocol
// version before pairing.
LocalHTTPResponse LocalAPIRequestHandler::ping(const Exchange& exchange) const {
    const QString version = version_.isEmpty() ? QStringLiteral("Unknown") : version_;
    return jsonResponse(
        200,
        QJsonObject{
            {QStringLiteral("success"), true},
            {QStringLiteral("app"), QStringLiteral("Quenbrook")},
            {QStringLiteral("version"), version},
            {QStringLiteral("protocolVersion"), 1},
            {QStringLiteral("instanceId"), instanceID_},
            {QStringLiteral("capabilities"),
             QJsonObject{{QStringLiteral("pairing"), true}, {QStringLiteral("addUrl"), true}}},
            {QStringLiteral("auth"), QJsonObject{{QStringLiteral("mode"), QStringLiteral("pairing-token")}}}},
        exchange);
}

// Checks the request, builds a pending pairing and hands it to the auth provider, which may answer
// with the id of one already waiting. The answer is 202 in both cases, and the client then polls
// the id it was given.
LocalHTTPResponse LocalAPIRequestHandler::createPairing(const Exchange& exchange,
                                                        const std::optional<QString>& origin) {
    if (std::optional<LocalHTTPResponse> refused = validateWriteHeaders(exchange)) {
        return *refused;
    }
    const std::optional<LocalAPIRequestBodies::PairingCreate> body =
        LocalAPIRequestBodies::decodePairingCreate(exchange.request.body);
    if (!body) {
        return errorResponse(400, kBadRequest, QStringLiteral("Invalid JSON body"), exchange);
    }
    // Read once, so that the creation time stored in the pairing and the time passed to the
    // provider are the same.
    const QDateTime now = auth_->now();
    const auto badRequest = [&](const LocalAPIAuthError& error) {
        return errorResponse(400, kBadRequest, error.message, exchange);
    };

    PendingPairing::Identity identity;
    // Each tuple joins a body field, its name for the error message and the place to store the
    // result. The fields are checked in this order and the first failure ends the request, so a
    // body lacking both clientName and clientType is told about clientName.
    for (const auto& [value, name, target] :
         {std::tuple{&body->sourceApp, "sourceApp", &identity.sourceApp},
          std::tuple{&body->clientName, "clientName", &identity.clientName},
          std::tuple{&body->clientType, "clientType", &identity.clientType}}) {
        auto field = LocalAPIAuthManager::requiredField(*value, QLatin1String(name));
        if (auto* error = std::get_if<LocalAPIAuthError>(&field)) {
            return badRequest(*error);
        }
        *target = std::get<QString>(field);
    }
    // These three are optional: their results are stored unchecked, so they cannot cause a
    // refusal.
    identity.clientInstallID = LocalAPIAuthManager::sanitizedField(body->clientInstallId);
    identity.pluginID = LocalAPIAuthManager::sanitizedField(body->pluginId);
    identity.requestOrigin = LocalAPIAuthManager::sanitizedField(origin);
    // Yields either the scope list or an error, so the error must be ruled out before the list is
    // taken below.
    auto scopes = LocalAPIAuthManager::normalizedScopes(body->requestedScopes);
    if (auto* error = std::get_if<LocalAPIAuthError>(&scopes)) {
        return badRequest(*error);
    }
    identity.requestedScopes = std::get<QStringList>(scopes);

    PendingPairing pairing;
    // Id128 gives 32 hex digits without braces or hyphens, so an id is 35 characters long and fits
    // in a URL path as it stands.
    pairing.pairingID = QStringLiteral("pr_") + QUuid::createUuid().toString(QUuid::Id128).toLower();
    pairing.identity = identity;
    // The identity keeps whatever origin was sent, while the pairing's own origin is set only for
    // a browser extension. For a web page or a client without an Origin it stays unset.
    if (identity.requestOrigin && LocalAPIOriginPolicy::hasExtensionOriginPrefix(*identity.requestOrigin)) {
        pairing.origin = identity.requestOrigin;
    }
    pairing.createdAt = now;
    pairing.status = PendingPairing::Pending{};

    const CreatePairingResult created = auth_->createPairing(now, pairing);
    // Errors come before the id, since nothing may be approved for a pairing that was refused. Two
    // kinds have their own status, 429 and 500; any other becomes a 400 with the provider's
    // message.
    if (created.error) {
        if (created.error->kind == LocalAPIAuthError::Kind::rateLimited) {
            return errorResponse(429, kRateLimited, QStringLiteral("Too many pairing requests"), exchange);
        }
        if (created.error->kind == LocalAPIAuthError::Kind::failed) {
            return errorResponse(500, QStringLiteral("server_error"),
                                 QStringLiteral("Failed to create pairing"), exchange);
        }
        return badRequest(*created.error);
    }
    QString id = pairing.pairingID;
    // The same request is already waiting, so the client gets that pairing's id and no second
    // approval is asked for. The id generated above is dropped.
    if (created.existingPairingID) {
        QBDiagnosticLog::info(kPairing, QStringLiteral("approvalJoinedPending"));
        id = *created.existingPairingID;
    } else {
        auth_->requestApproval(pairing);
    }
    return jsonResponse(202,
                        QJsonObject{{QStringLiteral("success"), true},
                                    {QStringLiteral("pairingId"), id},
                                    {QStringLiteral("status"), QStringLiteral("pending_approval")},
                                    {QStringLiteral("pollAfterMs"), 1000}},
                        exchange);
}

// Answers a poll for the id in the path. The id is the only thing checked here: no token or write
// headers are needed, as the client has no token yet.
LocalHTTPResponse LocalAPIRequestHandler::pairingStatus(const Exchange& exchange) {
    // The prefix is 13 characters long, so "/v1/pairings/pr_ab" gives "pr_ab" and "/v1/pairings/"
    // gives an empty id.
    const QString id = exchange.request.path.mid(kPairingsPrefix.size());
    if (id.isEmpty()) {
        return errorResponse(404, kNotFound, QStringLiteral("Pairing not found"), exchange);
    }
    const PairingStatusResult status = auth_->pairingStatus(id);
    if (const auto* approved = std::get_if<PendingPairing::Approved>(&status)) {
        return jsonResponse(
            200,
            QJsonObject{{QStringLiteral("success"), true},
                        {QStringLiteral("status"), QStringLiteral("approved")},
                        {QStringLiteral("token"), approved->token},
                        {QStringLiteral("scopes"), QJsonArray::fromStringList(approved->scopes)},
                        {QStringLiteral("tokenType"), approved->tokenType}},
            exchange);
    }
    // A denial is a valid answer to the poll, so it comes with 200. Clients must read success and
    // status in the body, not the HTTP code.
    if (const auto* denied = std::get_if<PendingPairing::Denied>(&status)) {
        return jsonResponse(200,
                            QJsonObject{{QStringLiteral("success"), false},
                                        {QStringLiteral("status"), QStringLiteral("denied")},
                                        {QStringLiteral("error"),
                                         QJsonObject{{QStringLiteral("code"), QStringLiteral("user_denied")},
                                                     {QStringLiteral("message"), denied->message}}}},
                            exchange);
    }
    if (std::holds_alternative<PendingPairing::Pending>(status)) {
        return jsonResponse(200,
                            QJsonObject{{QStringLiteral("success"), true},
                                        {QStringLiteral("status"), QStringLiteral("pending_approval")}},
                            exchange);
    }
    // Reached when the result is none of the three states above; the answer is the same as for an
    // empty id.
    return errorResponse(404, kNotFound, QStringLiteral("Pairing not found"), exchange);
}

std::optional<QString> LocalAPIRequestHandler::bearerToken(const std::optional<QString>& authorization) {
    if (!authorization) {
        return std::nullopt;
    }
    // Trimmed before the length test, so "Bearer " with nothing after it shrinks to 6 characters
    // and is refused.
    const QString value = authorization->trimmed();
    // "Bearer " is 7 characters, so at least 8 are needed. "bearer  abc" passes, and cutting 7
    // characters and trimming again leaves "abc".
    if (value.size() <= 7 || !value.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const QString token = value.mid(7).trimmed();
    if (token.isEmpty()) {
        return std::nullopt;
    }
    return token;
}

// A favicon that is incomplete, blank or of another kind is dropped, not reported: the page is
// still submitted without it. The kind serves only as a filter here and is not passed on.
std::optional<QString> LocalAPIRequestHandler::normalizedFavicon(
    const std::optional<LocalAPIRequestBodies::URLAdd::Favicon>& favicon) {
    if (!favicon || !favicon->kind || !favicon->value) {
        return std::nullopt;
    }
    const QString kind = favicon->kind->trimmed().toLower();
    const QString value = favicon->value->trimmed();
    if ((kind != QLatin1String("url") && kind != QLatin1String("data-url")) || value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

// The token and its scope are checked before the body is decoded, so a client without permission
// gets 401 or 403 whatever its JSON looks like.
LocalHTTPResponse LocalAPIRequestHandler::addURL(const Exchange& exchange) {
    if (std::optional<LocalHTTPResponse> refused = validateWriteHeaders(exchange)) {
        return *refused;
    }
    const std::optional<QString> token =
        bearerToken(exchange.request.header(QStringLiteral("authorization")));
    if (!token) {
        return errorResponse(401, kUnauthorized, QStringLiteral("Missing or invalid Authorization header"),
                             exchange);
    }
    const TokenValidationResult validation = auth_->validate(*token);
    if (validation.kind == TokenValidationResult::Kind::invalid) {
        return errorResponse(401, kUnauthorized, QStringLiteral("Invalid bearer token"), exchange);
    }
    if (validation.kind == TokenValidationResult::Kind::expired) {
        return errorResponse(401, kUnauthorized, QStringLiteral("Bearer token expired"), exchange);
    }
    // Read without a check, so the provider must supply a record for every result that is neither
    // invalid nor expired. The reference stays good because validation lives until the method
    // returns.
    const TokenRecord& record = *validation.record;
    if (!record.scopes.count(QStringLiteral("add_url"))) {
        return errorResponse(403, kForbidden, QStringLiteral("Token missing add_url scope"), exchange);
    }
    const std::optional<LocalAPIRequestBodies::URLAdd> body =
        LocalAPIRequestBodies::decodeURLAdd(exchange.request.body);
    if (!body) {
        return errorResponse(400, kBadRequest, QStringLiteral("Invalid JSON body"), exchange);
    }
    // A missing url, a null one and one of only spaces all end up empty and get the same answer.
    const QString url = body->url.value_or(QString()).trimmed();
    if (url.isEmpty()) {
        return errorResponse(400, kBadRequest, QStringLiteral("Missing required field: url"), exchange);
    }
    const std::optional<QString> favicon = normalizedFavicon(body->favicon);
    // The app name stored with the token is the default; a name in the body replaces it for this
    // page only.
    std::optional<QString> sourceApp = record.sourceApp;
    if (body->source && body->source->sourceApp) {
        sourceApp = body->source->sourceApp;
    }
    const LocalAPIURLPipeline::Result result =
        submitURLAdd_ ? submitURLAdd_(body->title, url, favicon, sourceApp, exchange.request.diagnosticID)
                      : LocalAPIURLPipeline::Result::filtered;
    // Without a default label, the compiler can warn when a new result is added. An invalid URL
    // leaves the switch for the 400 below.
    switch (result) {
        case LocalAPIURLPipeline::Result::accepted:
            return jsonResponse(202,
                                QJsonObject{{QStringLiteral("success"), true},
                                            {QStringLiteral("status"), QStringLiteral("accepted")},
                                            {QStringLiteral("requestId"), exchange.request.diagnosticID}},
                                exchange);
        case LocalAPIURLPipeline::Result::filtered:
            // A filtered page counts as success with 200, while 202 means it was accepted. Clients
            // tell them apart by the status field.
            return jsonResponse(200,
                                QJsonObject{{QStringLiteral("success"), true},
                                            {QStringLiteral("status"), QStringLiteral("ignored")},
                                            {QStringLiteral("reason"), QStringLiteral("filtered")}},
                                exchange);
        case LocalAPIURLPipeline::Result::rateLimited:
            return errorResponse(429, kRateLimited, QStringLiteral("Rate limit exceeded"), exchange);
        case LocalAPIURLPipeline::Result::invalidURL:
            break;
    }
    return errorResponse(400, kBadRequest, QStringLiteral("Invalid URL"), exchange);
}

// The returned function keeps its own copy of pipeline, which must not be empty, as it is called
// without a check.
LocalAPIRequestHandler::SubmitURLAdd LocalAPIRequestHandler::makeSubmitURLAdd(
    std::function<LocalAPIURLPipeline()> pipeline) {
    return [pipeline](const std::optional<QString>& title, const QString& url,
                      const std::optional<QString>& favicon, const std::optional<QString>& sourceApp,
                      const QString& requestID) {
        // One snapshot serves the whole submission, so rebinding the shared pipeline meanwhile
        // cannot mix old and new functions.
        const LocalAPIURLPipeline p = pipeline();
        if (!p.allowsRequest || !p.submitURLAdd || !p.sanitizedText || !p.sanitizedFaviconString) {
            // Nothing bound: the page cannot be stored, so it is not accepted.
            return LocalAPIURLPipeline::Result::filtered;
        }
        // Asked only once the needed functions are known to be bound, and before any cleaning, so
        // a refused page costs no further work. Logging the refusal is optional.
        if (!p.allowsRequest()) {
            if (p.logRateLimitExceeded) {
                p.logRateLimitExceeded();
            }
            return LocalAPIURLPipeline::Result::rateLimited;
        }
        LocalAPIURLPipeline::Parameters parameters;
        parameters.diagnosticID = requestID;
        parameters.title = p.sanitizedText(title);
        // The URL goes in as addURL trimmed it, while the title, favicon and app name pass through
        // the pipeline's cleaners.
        parameters.urlString = url;
        parameters.faviconString = p.sanitizedFaviconString(favicon);
        parameters.browserString = p.sanitizedText(sourceApp);
        return p.submitURLAdd(parameters);
    };
}

}  // namespace quenbrook
