// The JSON bodies of the two writing routes, through the request handler with every header right, a
// valid token and an in-memory pairing manager.
#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalAPIAuthProviding.h"
#include "capture/LocalAPIRequestHandler.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace quenbrook;

// Stands in for the pairing store and the token check, so the handler runs without disk or user
// approval. Pairings stay in a map between runs.
class MemoryAuth : public LocalAPIAuthProviding {
  public:
    CreatePairingResult createPairing(const QDateTime&, const PendingPairing& pairing) override {
        // The map is keyed by pairing ID, so finding an equal identity takes a scan; a match
        // returns the earlier ID and stores nothing.
        for (const auto& [id, existing] : pairings_) {
            if (existing.identity == pairing.identity) {
                return {id, std::nullopt};
            }
        }
        // Keep memory flat over millions of runs; joining needs only recent pairings.
        if (pairings_.size() > 1000) {
            // Runs before the insert: with 1001 entries held, the next new identity empties the
            // map and becomes its only entry.
            pairings_.clear();
        }
        pairings_[pairing.pairingID] = pairing;
        return {};
    }
    PairingStatusResult pairingStatus(const QString&) override { return PairingNotFound{}; }
    void requestApproval(const PendingPairing&) override {}
    TokenValidationResult validate(const QString& token) override {
        TokenValidationResult result;
        // Must match the bearer token in the request headers below, and the scope must stay too,
        // or the URL route's bodies could be turned away before they are parsed.
        if (token == QLatin1String("qbk_fuzz")) {
            result.kind = TokenValidationResult::Kind::valid;
            result.record = TokenRecord{};
            result.record->scopes = {QStringLiteral("add_url")};
            result.record->sourceApp = QStringLiteral("chrome");
        }
        return result;
    }
    // A fixed time keeps the clock from changing an answer between runs.
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); }

  private:
    std::map<QString, PendingPairing> pairings_;
};

}  // namespace

// The lowest bit of the first byte picks the route and the rest is the body: "1{}" (0x31) posts
// "{}" to /v1/urls, "0{}" (0x30) to /v1/pairings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no route to pick, and size - 1 below would wrap around.
    if (size == 0) {
        return 0;
    }
    // Static, so a later input can join a pairing made by an earlier one; the handler keeps using
    // this object's address.
    static MemoryAuth auth;
    static LocalAPIRequestHandler handler(
        &auth,
        [](const std::optional<QString>&, const QString& url, const std::optional<QString>&,
           const std::optional<QString>&, const QString&) {
            // A URL that reaches the pipeline must already be trimmed and not empty.
            if (url.trimmed() != url || url.isEmpty()) {
                std::abort();
            }
            return LocalAPIURLPipeline::Result::accepted;
        },
        QStringLiteral("fuzz"), QStringLiteral("1"));
    LocalHTTPRequest request;
    request.diagnosticID = QStringLiteral("req_fuzz");
    request.method = QStringLiteral("POST");
    request.path = (data[0] & 1) ? QStringLiteral("/v1/urls") : QStringLiteral("/v1/pairings");
    request.target = request.path;
    request.headers = {{QStringLiteral("host"), QStringLiteral("localhost")},
                       {QStringLiteral("x-quenbrook-protocol-version"), QStringLiteral("1")},
                       {QStringLiteral("x-quenbrook-client-type"), QStringLiteral("t")},
                       {QStringLiteral("x-quenbrook-client-name"), QStringLiteral("n")},
                       {QStringLiteral("content-type"), QStringLiteral("application/json")},
                       {QStringLiteral("authorization"), QStringLiteral("Bearer qbk_fuzz")}};
    request.body = QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const LocalHTTPResponse response = handler.handle(request, std::nullopt, {}, false);
    // Every answer is one of the routes' own, with a JSON object body.
    static const std::set<int> statuses{200, 202, 400, 429, 500};
    // An empty or malformed body parses to a null document, which is not an object, so it aborts
    // as well.
    if (!statuses.count(response.statusCode) || !QJsonDocument::fromJson(response.body).isObject()) {
        std::abort();
    }
    return 0;
}
