/*
 * Sends requests straight into the local API's request handler, with no socket, and checks status,
 * JSON body and CORS headers. The fixture joins a real token manager, loaded with two known
 * tokens, to a fake page pipeline and a scripted approval prompt. send turns a Row into a request;
 * rows() is the table for the error and CORS matrix, while the later tests build their own rows
 * and leave the expected fields blank. Token manager and pipeline share one hand-moved clock, so
 * limits by the minute can be tested without waiting.
 */
#include "LocalAPITestSupport.h"
#include "TempHome.h"

#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalAPIRequestHandler.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// This extension is never in the stored set and the next one is, as send passes only
// kStoredExtension. Rows use the two to show where being stored matters.
const QString kExtension = QStringLiteral("chrome-extension://abcdefgh");
const QString kStoredExtension = QStringLiteral("moz-extension://stored");
constexpr int kPort = 61000;
// Clear tokens exist only here and in the request headers; the settings get their hashes in SetUp.
const char* kNoScopeToken = "qbk_noscope";
const char* kGoodToken = "qbk_good";

// One request and the answer expected for it. A cors of nullopt means that the response must carry
// neither Access-Control-Allow-Origin nor Vary.
struct Row {
    const char* name;
    QString method;
    QString path;
    std::map<QString, QString> headers;
    QByteArray body;
    int status;
    QString code;     // error code, or the "status" field of a success
    QString message;  // error message
    std::optional<QString> cors;
};

// Gives the headers of a complete, acceptable write request, changed by extra. A row then names
// only the headers it is about, and the other header checks still pass.
std::map<QString, QString> writeHeaders(std::map<QString, QString> extra = {}) {
    std::map<QString, QString> h{{"host", "127.0.0.1:61000"},
                                 {"x-quenbrook-protocol-version", "1"},
                                 {"x-quenbrook-client-type", "browser-extension"},
                                 {"x-quenbrook-client-name", "Test"},
                                 {"content-type", "application/json"},
                                 {"authorization", QString("Bearer ") + kGoodToken}};
    for (auto& [k, v] : extra) {
        // The marker takes a header out, which is not the same input as an empty or blank value.
        if (v == "<remove>") {
            h.erase(k);
        } else {
            h[k] = v;
        }
    }
    return h;
}

class HandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        defaults_ = std::make_unique<platform::UserDefaults>(home_.filePath("settings"));
        // Two tokens known by their hashes: one without any scope.
        std::vector<TokenRecord> records(2);
        // The records go into the settings before the manager is made, so that it finds them
        // there. records[0] keeps its empty scope list, which lets it pass as a token and fail on
        // the scope.
        records[0].tokenHash = LocalAPIAuthManager::hashToken(kNoScopeToken);
        records[1].tokenHash = LocalAPIAuthManager::hashToken(kGoodToken);
        records[1].scopes = {"add_url"};
        for (TokenRecord& r : records) {
            // The source application set here shows up later as the browser name for pages that
            // don't name one.
            r.sourceApp = "chrome";
            r.clientName = "n";
            r.clientType = "script";
            r.createdAt = QDateTime::currentDateTimeUtc();
        }
        defaults_->setValue(kLocalAPITokenRecordsKey.key(), LocalAPIAuthManager::encodeTokenRecords(records));
        // now is left unset. The records have no expiry, so the tests don't need to move the wall
        // clock.
        LocalAPIAuthManager::Dependencies d;
        d.defaults = defaults_.get();
        d.approvalPresenter = presenter_;
        d.monotonicMilliseconds = monotonic_.function();
        auth_ = std::make_unique<LocalAPIAuthManager>(std::move(d));
        // Pages reach the pipeline through a function that looks it up, and the handler gets a
        // bare pointer to the manager. The last two strings come back from ping as instanceId and
        // version.
        handler_ = std::make_unique<LocalAPIRequestHandler>(
            auth_.get(), LocalAPIRequestHandler::makeSubmitURLAdd([this] { return pipeline_.pipeline(); }),
            "instance-1", "1.2.3");
    }

    // Only the request half of the row is used; name and the expected values are for the caller.
    // The port, the stored set and the diagnostic ID are the same for all requests, so a test can
    // look for req_test in the results.
    LocalHTTPResponse send(const Row& row) {
        LocalHTTPRequest request;
        request.diagnosticID = "req_test";
        request.method = row.method;
        request.target = row.path;
        request.path = row.path;
        request.headers = row.headers;
        request.body = row.body;
        return handler_->handle(request, kPort, {kStoredExtension}, false);
    }

    // Order matters: members are destroyed from last to first, so the handler goes before the
    // manager it points to, and the manager before its settings.
    TempHome home_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<ScriptedApprovalPresenter> presenter_ = std::make_shared<ScriptedApprovalPresenter>();
    // Declared before pipeline_, which is built from it.
    ManualMonotonicClock monotonic_;
    FakePagePipeline pipeline_{monotonic_};
    std::unique_ptr<LocalAPIAuthManager> auth_;
    std::unique_ptr<LocalAPIRequestHandler> handler_;
};

// Rows are grouped by the check they aim at. Where a request has two faults, the expected error
// shows which check comes first: a wrong protocol version is reported before a missing client
// type, and a token without scope gets 403 before its body, which isn't JSON, is looked at. A
// change in the order of those checks shows up here.
std::vector<Row> rows() {
    const QByteArray page = R"({"url":"https://example.org/a"})";
    // Has no requestedScopes, which is allowed and falls back to add_url.
    const QByteArray pair = R"({"sourceApp":"chrome","clientName":"Ext","clientType":"browser-extension"})";
    // Enough for the read routes: a bare localhost passes the host check, and no client or token
    // headers are asked for.
    const std::map<QString, QString> host{{"host", "localhost"}};
    // Some rows are easy to mix up. GET on /v1/urls and POST on /v1/ping give 405, while PUT and
    // HEAD on known paths give 404. /v1/pairings has no GET, but /v1/pairings/ is a lookup with an
    // empty ID and answers that the pairing isn't found. An unstored extension may ping and ask
    // for a pairing, and gets CORS headers even when the host is refused, yet posting a page from
    // it is refused without them.
    return {
        // Host and route errors.
        {"NoHost", "GET", "/v1/ping", {}, {}, 403, "forbidden", "Invalid Host header", std::nullopt},
        {"HostWithControlCharacter",
         "GET",
         "/v1/ping",
         {{"host", "localhost\x01"}},
         {},
         403,
         "forbidden",
         "Invalid Host header",
         std::nullopt},
        {"PingWithHostOnly", "GET", "/v1/ping", host, {}, 200, "", "", std::nullopt},
        {"GetUrls",
         "GET",
         "/v1/urls",
         host,
         {},
         405,
         "method_not_allowed",
         "Method not allowed",
         std::nullopt},
        {"GetPairingsWithoutSlash",
         "GET",
         "/v1/pairings",
         host,
         {},
         405,
         "method_not_allowed",
         "Method not allowed",
         std::nullopt},
        {"PostPing",
         "POST",
         "/v1/ping",
         host,
         {},
         405,
         "method_not_allowed",
         "Method not allowed",
         std::nullopt},
        {"PutUrls", "PUT", "/v1/urls", host, {}, 404, "not_found", "Endpoint not found", std::nullopt},
        {"HeadPing", "HEAD", "/v1/ping", host, {}, 404, "not_found", "Endpoint not found", std::nullopt},
        {"PostPairingsWithID", "POST", "/v1/pairings/abc", writeHeaders(), pair, 404, "not_found",
         "Endpoint not found", std::nullopt},
        {"EmptyPairingID",
         "GET",
         "/v1/pairings/",
         host,
         {},
         404,
         "not_found",
         "Pairing not found",
         std::nullopt},
        {"UnknownPairingID",
         "GET",
         "/v1/pairings/pr_x",
         host,
         {},
         404,
         "not_found",
         "Pairing not found",
         std::nullopt},
        {"OptionsOther",
         "OPTIONS",
         "/v2/x",
         {{"host", "localhost"}, {"origin", kExtension}},
         {},
         404,
         "not_found",
         "Endpoint not found",
         std::nullopt},
        // CORS on plain answers.
        {"PingFromExtension",
         "GET",
         "/v1/ping",
         {{"host", "localhost"}, {"origin", kExtension}},
         {},
         200,
         "",
         "",
         kExtension},
        {"PingFromWebSite",
         "GET",
         "/v1/ping",
         {{"host", "localhost"}, {"origin", "https://evil.example"}},
         {},
         200,
         "",
         "",
         std::nullopt},
        {"HostErrorKeepsCors",
         "GET",
         "/v1/ping",
         {{"host", "evil.example"}, {"origin", kExtension}},
         {},
         403,
         "forbidden",
         "Invalid Host header",
         kExtension},
        // Origins on POST.
        {"PostUrlsFromUnstoredExtension", "POST", "/v1/urls", writeHeaders({{"origin", kExtension}}), page,
         403, "forbidden", "Origin is not allowed", std::nullopt},
        {"PostUrlsFromStoredExtension", "POST", "/v1/urls", writeHeaders({{"origin", kStoredExtension}}),
         page, 202, "accepted", "", kStoredExtension},
        {"PostUrlsFromWebSite", "POST", "/v1/urls", writeHeaders({{"origin", "https://evil.example"}}), page,
         403, "forbidden", "Origin is not allowed", std::nullopt},
        {"PostUrlsWithEmptyOrigin", "POST", "/v1/urls", writeHeaders({{"origin", ""}}), page, 202, "accepted",
         "", std::nullopt},
        {"PostPairingFromExtension", "POST", "/v1/pairings", writeHeaders({{"origin", kExtension}}), pair,
         202, "pending_approval", "", kExtension},
        {"PostPairingFromWebSite", "POST", "/v1/pairings", writeHeaders({{"origin", "https://evil.example"}}),
         pair, 403, "forbidden", "Origin is not allowed", std::nullopt},
        {"OriginWithControlCharacterCountsAsAbsent", "POST", "/v1/urls",
         writeHeaders({{"origin", "https://evil.example\rx"}}), page, 202, "accepted", "", std::nullopt},
        // Write headers, in their order.
        {"ProtocolVersion2BeforeClientHeaders", "POST", "/v1/urls",
         writeHeaders({{"x-quenbrook-protocol-version", "2"}, {"x-quenbrook-client-type", "<remove>"}}), page,
         400, "bad_request", "Missing or invalid X-Quenbrook-Protocol-Version header", std::nullopt},
        {"NoClientType", "POST", "/v1/urls", writeHeaders({{"x-quenbrook-client-type", " "}}), page, 400,
         "bad_request", "Missing X-Quenbrook-Client-Type header", std::nullopt},
        {"NoClientName", "POST", "/v1/pairings", writeHeaders({{"x-quenbrook-client-name", "<remove>"}}),
         pair, 400, "bad_request", "Missing X-Quenbrook-Client-Name header", std::nullopt},
        {"PlainText", "POST", "/v1/urls", writeHeaders({{"content-type", "text/plain"}}), page, 415,
         "unsupported_media_type", "Content-Type must be application/json", std::nullopt},
        {"JsonWithCharset", "POST", "/v1/urls",
         writeHeaders({{"content-type", "Application/JSON; charset=utf-8"}}), page, 202, "accepted", "",
         std::nullopt},
        // Bearer token.
        {"NoAuthorization", "POST", "/v1/urls", writeHeaders({{"authorization", "<remove>"}}), page, 401,
         "unauthorized", "Missing or invalid Authorization header", std::nullopt},
        {"BearerOnly", "POST", "/v1/urls", writeHeaders({{"authorization", "Bearer"}}), page, 401,
         "unauthorized", "Missing or invalid Authorization header", std::nullopt},
        {"BearerSpaces", "POST", "/v1/urls", writeHeaders({{"authorization", "Bearer    "}}), page, 401,
         "unauthorized", "Missing or invalid Authorization header", std::nullopt},
        {"BasicScheme", "POST", "/v1/urls", writeHeaders({{"authorization", "Basic abcdefgh"}}), page, 401,
         "unauthorized", "Missing or invalid Authorization header", std::nullopt},
        {"LowerCaseBearer", "POST", "/v1/urls",
         writeHeaders({{"authorization", QString("bearer ") + kGoodToken}}), page, 202, "accepted", "",
         std::nullopt},
        {"UnknownToken", "POST", "/v1/urls", writeHeaders({{"authorization", "Bearer qbk_unknown"}}), page,
         401, "unauthorized", "Invalid bearer token", std::nullopt},
        {"ErrorFromStoredOriginCarriesCors", "POST", "/v1/urls",
         writeHeaders({{"authorization", "Bearer qbk_unknown"}, {"origin", kStoredExtension}}), page, 401,
         "unauthorized", "Invalid bearer token", kStoredExtension},
        {"NoScopeBeforeBody", "POST", "/v1/urls",
         writeHeaders({{"authorization", QString("Bearer ") + kNoScopeToken}}), "not json", 403, "forbidden",
         "Token missing add_url scope", std::nullopt},
        // Bodies.
        {"UrlNotAString", "POST", "/v1/urls", writeHeaders(), R"({"url":5})", 400, "bad_request",
         "Invalid JSON body", std::nullopt},
        {"EmptyBody", "POST", "/v1/urls", writeHeaders(), "", 400, "bad_request", "Invalid JSON body",
         std::nullopt},
        {"ArrayBody", "POST", "/v1/urls", writeHeaders(), "[]", 400, "bad_request", "Invalid JSON body",
         std::nullopt},
        {"MetadataNotStrings", "POST", "/v1/urls", writeHeaders(),
         R"({"url":"https://a.org","metadata":{"a":1}})", 400, "bad_request", "Invalid JSON body",
         std::nullopt},
        {"UrlSpaces", "POST", "/v1/urls", writeHeaders(), R"({"url":"   "})", 400, "bad_request",
         "Missing required field: url", std::nullopt},
        {"UrlNull", "POST", "/v1/urls", writeHeaders(), R"({"url":null})", 400, "bad_request",
         "Missing required field: url", std::nullopt},
        {"InvalidUrl", "POST", "/v1/urls", writeHeaders(), R"({"url":"no scheme"})", 400, "bad_request",
         "Invalid URL", std::nullopt},
        {"Filtered", "POST", "/v1/urls", writeHeaders(), R"({"url":"https://blocked.example"})", 200,
         "ignored", "", std::nullopt},
        {"PairingBodyNotJson", "POST", "/v1/pairings", writeHeaders(), "{", 400, "bad_request",
         "Invalid JSON body", std::nullopt},
        {"PairingScopesNotStrings", "POST", "/v1/pairings", writeHeaders(),
         R"({"sourceApp":"a","clientName":"b","clientType":"c","requestedScopes":[1]})", 400, "bad_request",
         "Invalid JSON body", std::nullopt},
        {"PairingMissingClientName", "POST", "/v1/pairings", writeHeaders(),
         R"({"sourceApp":"a","clientName":"  ","clientType":"c"})", 400, "bad_request",
         "Missing required field: clientName", std::nullopt},
        {"PairingMissingSourceAppFirst", "POST", "/v1/pairings", writeHeaders(), R"({"clientType":"c"})", 400,
         "bad_request", "Missing required field: sourceApp", std::nullopt},
        {"PairingBlankScope", "POST", "/v1/pairings", writeHeaders(),
         R"({"sourceApp":"a","clientName":"b","clientType":"c","requestedScopes":["  "]})", 400,
         "bad_request", "At least one scope is required", std::nullopt},
        {"PairingOtherScope", "POST", "/v1/pairings", writeHeaders(),
         R"({"sourceApp":"a","clientName":"b","clientType":"c","requestedScopes":["add_url","x"]})", 400,
         "bad_request", "Unsupported scope requested", std::nullopt},
    };
}

TEST_F(HandlerTest, ErrorAndCorsMatrix) {
    // One handler and one standing clock serve the whole table, so accepted rows spend the same
    // per-minute allowance. Few rows are accepted now; a large number of new ones would meet the
    // rate limit.
    for (const Row& row : rows()) {
        const LocalHTTPResponse response = send(row);
        const QJsonObject body = QJsonDocument::fromJson(response.body).object();
        EXPECT_EQ(response.statusCode, row.status) << row.name << " " << response.body.constData();
        if (row.status >= 400) {
            // The default is true, so a body without success fails as well as one that says true.
            EXPECT_EQ(body["success"].toBool(true), false) << row.name;
            EXPECT_EQ(body["error"]["code"].toString(), row.code) << row.name;
            EXPECT_EQ(body["error"]["message"].toString(), row.message) << row.name;
        } else if (!row.code.isEmpty()) {
            EXPECT_EQ(body["status"].toString(), row.code) << row.name;
        }
        const auto cors = response.headers.find("Access-Control-Allow-Origin");
        if (row.cors) {
            // An assertion, because the next line would dereference end(); it also ends the loop,
            // so later rows go unchecked after such a failure.
            ASSERT_NE(cors, response.headers.end()) << row.name;
            EXPECT_EQ(cors->second, *row.cors) << row.name;
            // The allowed origin depends on the request, so Vary has to tell caches to keep
            // answers apart by Origin.
            EXPECT_EQ(response.headers.at("Vary"), "Origin") << row.name;
        } else {
            EXPECT_EQ(cors, response.headers.end()) << row.name;
            EXPECT_EQ(response.headers.count("Vary"), 0u) << row.name;
        }
    }
}

TEST_F(HandlerTest, Preflight) {
    // A preflight carries no token and no client headers, as browsers send it before the real
    // request, and it must still succeed.
    const LocalHTTPResponse allowed = send({"",
                                            "OPTIONS",
                                            "/v1/urls",
                                            {{"host", "localhost"}, {"origin", kStoredExtension}},
                                            {},
                                            0,
                                            "",
                                            "",
                                            {}});
    EXPECT_EQ(allowed.statusCode, 204);
    EXPECT_EQ(allowed.headers.at("Access-Control-Allow-Origin"), kStoredExtension);
    EXPECT_EQ(allowed.headers.at("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    // Browsers compare the real request's headers with this list, so a header that clients must
    // send has to be in it; otherwise their requests stop at the preflight.
    EXPECT_EQ(allowed.headers.at("Access-Control-Allow-Headers"),
              "Content-Type, Authorization, Idempotency-Key, X-Quenbrook-Protocol-Version, "
              "X-Quenbrook-Client-Type, "
              "X-Quenbrook-Client-Name");
    EXPECT_EQ(allowed.headers.at("Access-Control-Max-Age"), "86400");
    EXPECT_EQ(allowed.headers.at("Vary"), "Origin");
    EXPECT_EQ(allowed.headers.at("Content-Length"), "0");
    EXPECT_TRUE(allowed.body.isEmpty());
    const LocalHTTPResponse foreign = send({"",
                                            "OPTIONS",
                                            "/v1/urls",
                                            {{"host", "localhost"}, {"origin", "https://evil.example"}},
                                            {},
                                            0,
                                            "",
                                            "",
                                            {}});
    // A foreign origin also gets 204, but no permission: without the allow headers the browser
    // doesn't send the real request.
    EXPECT_EQ(foreign.statusCode, 204);
    std::map<QString, QString> expected = LocalHTTPResponse::baseHeaders();
    expected["Content-Length"] = "0";
    // Comparing the whole map catches a stray Vary or allow header that checks on single names
    // would miss.
    EXPECT_EQ(foreign.headers, expected);
}

TEST_F(HandlerTest, PingBody) {
    const LocalHTTPResponse response =
        send({"", "GET", "/v1/ping", {{"host", "localhost"}}, {}, 0, "", "", {}});
    // Both sides are parsed, so key order and spacing don't matter, but a missing or extra key
    // fails.
    EXPECT_EQ(
        QJsonDocument::fromJson(response.body).object(),
        QJsonDocument::fromJson(R"({"success":true,"app":"Quenbrook","version":"1.2.3","protocolVersion":1,
                  "instanceId":"instance-1","capabilities":{"pairing":true,"addUrl":true},
                  "auth":{"mode":"pairing-token"}})")
            .object());
}

TEST_F(HandlerTest, PageFieldsReachThePipeline) {
    // The page fields come with blanks around them and the favicon kind in upper case, and the
    // values must still arrive trimmed.
    const LocalHTTPResponse accepted = send(
        {"",
         "POST",
         "/v1/urls",
         writeHeaders(),
         R"({"url":"  https://example.org/a  ","title":" T ","favicon":{"kind":" URL ","value":" https://example.org/i.png "},
             "source":{"sourceApp":"Firefox"}})",
         0,
         "",
         "",
         {}});
    EXPECT_EQ(accepted.statusCode, 202);
    // The ID given to the request comes back to the client and also reaches the pipeline, so an
    // answer can be matched with its page.
    EXPECT_EQ(QJsonDocument::fromJson(accepted.body).object()["requestId"].toString(), "req_test");
    // A favicon kind of link drops the favicon only; the page itself is still submitted.
    send({"",
          "POST",
          "/v1/urls",
          writeHeaders(),
          R"({"url":"https://example.org/b","favicon":{"kind":"link","value":"x"}})",
          0,
          "",
          "",
          {}});
    const auto pages = pipeline_.submitted();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].urlString, "https://example.org/a");
    EXPECT_EQ(pages[0].title, QString("T"));
    EXPECT_EQ(pages[0].faviconString, QString("https://example.org/i.png"));
    // The source named in the body wins over the chrome of the token's record.
    EXPECT_EQ(pages[0].browserString, QString("Firefox"));
    EXPECT_EQ(pages[0].diagnosticID, "req_test");
    EXPECT_EQ(pages[1].faviconString, std::nullopt);
    EXPECT_EQ(pages[1].browserString, QString("chrome"));  // the token's source application
}

TEST_F(HandlerTest, SixtyFirstPageWithinAMinuteCountingTheSchemeIsRateLimited) {
    // Half of the minute's sixty comes through the scheme route and half through the API: 30 + 30
    // = 60, and the next of either kind is refused.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(pipeline_.schemeRequest());
    }
    // The same address each time: repeats are accepted and counted like new pages.
    const Row page{"", "POST", "/v1/urls", writeHeaders(), R"({"url":"https://example.org/"})", 0,
                   "", "",     {}};
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(send(page).statusCode, 202) << i;
    }
    const LocalHTTPResponse refused = send(page);
    EXPECT_EQ(refused.statusCode, 429);
    EXPECT_EQ(QJsonDocument::fromJson(refused.body).object().value("error")["message"].toString(),
              "Rate limit exceeded");
    EXPECT_EQ(pipeline_.rateLimitLogs(), 1);
    EXPECT_FALSE(pipeline_.schemeRequest());
    // All sixty were taken at one clock reading, so they drop out of the window together at 60 s.
    monotonic_.advanceSeconds(60);
    EXPECT_EQ(send(page).statusCode, 202);
}

TEST_F(HandlerTest, RepeatedPairingJoinsAndShowsOneAlert) {
    LogCapture log;
    // The scope is listed twice to show that the prompt gets it once.
    const Row pair{
        "",
        "POST",
        "/v1/pairings",
        writeHeaders({{"origin", kExtension}}),
        R"({"sourceApp":"chrome","clientName":"Ext","clientType":"browser-extension","requestedScopes":["add_url","add_url"]})",
        0,
        "",
        "",
        {}};
    const QJsonObject first = QJsonDocument::fromJson(send(pair).body).object();
    const QJsonObject second = QJsonDocument::fromJson(send(pair).body).object();
    // A repeat while the first is pending gets the same ID and adds no alert, so a client may ask
    // again without bothering the user.
    EXPECT_EQ(first["pairingId"], second["pairingId"]);
    EXPECT_TRUE(first["pairingId"].toString().startsWith("pr_"));
    EXPECT_EQ(first["pollAfterMs"].toInt(), 1000);
    EXPECT_EQ(presenter_->shown(), 1);
    EXPECT_TRUE(log.contains("approvalJoinedPending"));
    // The origin in the prompt comes from the request header, not from the body, which has none.
    const auto request = presenter_->requests().front();
    EXPECT_EQ(request.origin, kExtension);
    EXPECT_EQ(request.requestedScopes, QStringList{"add_url"});
}

}  // namespace
