/*
 * Checks the exact bytes an HTTP response turns into, with no socket or running server. Responses
 * come from the JSON factories, from the preflight helper or are filled in field by field;
 * serialized() then turns status line, headers and body into one byte array, which the tests
 * compare whole or by prefix. Because the comparison is on bytes, header order, the computed
 * length and the blank line before the body are all part of what is fixed here.
 */
#include "capture/LocalAPIRequestHandler.h"
#include "capture/LocalHTTPRequest.h"
#include "capture/LocalHTTPResponse.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace quenbrook;

TEST(LocalHTTPResponse, EmptyObjectBytes) {
    EXPECT_EQ(LocalHTTPResponse::json(200, QJsonObject()).serialized(),
              QByteArray("HTTP/1.1 200 OK\r\n"
                         "Connection: close\r\n"
                         "Content-Length: 2\r\n"
                         "Content-Type: application/json; charset=utf-8\r\n"
                         "Server: QuenbrookLocalHTTP/1\r\n"
                         "\r\n"
                         "{}"));
}

TEST(LocalHTTPResponse, ErrorBytesAndBody) {
    const LocalHTTPResponse response = LocalHTTPResponse::jsonError(404, "not_found", "Endpoint not found");
    const QByteArray bytes = response.serialized();
    // The length is taken from the body that was built, so the head can be compared byte for byte
    // without fixing the order of the JSON keys. The body is compared as a parsed object for the
    // same reason.
    const QByteArray head =
        "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: " +
        QByteArray::number(response.body.size()) +
        "\r\nContent-Type: application/json; charset=utf-8\r\nServer: QuenbrookLocalHTTP/1\r\n\r\n";
    EXPECT_EQ(bytes.left(head.size()), head);
    EXPECT_EQ(QJsonDocument::fromJson(bytes.mid(head.size())).object(),
              QJsonDocument::fromJson(
                  R"({"success":false,"error":{"code":"not_found","message":"Endpoint not found"}})")
                  .object());
}

// With no CORS origin in the exchange the preflight answer carries no Access-Control header. It
// has no Content-Type either, but still states a length of 0.
TEST(LocalHTTPResponse, PreflightWithoutCORSBytes) {
    LocalHTTPRequest request;
    const LocalAPIRequestHandler::Exchange exchange{request, std::nullopt};
    EXPECT_EQ(LocalAPIRequestHandler::preflightResponse(exchange).serialized(),
              QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n"
                         "Server: QuenbrookLocalHTTP/1\r\n\r\n"));
}

// Statuses without a phrase of their own get "Error": 418 and 302 at the end of the table stand
// for that fallback.
TEST(LocalHTTPResponse, ReasonPhrases) {
    const std::vector<std::pair<int, const char*>> table{{200, "OK"},
                                                         {202, "Accepted"},
                                                         {204, "No Content"},
                                                         {400, "Bad Request"},
                                                         {401, "Unauthorized"},
                                                         {403, "Forbidden"},
                                                         {404, "Not Found"},
                                                         {405, "Method Not Allowed"},
                                                         {413, "Payload Too Large"},
                                                         {415, "Unsupported Media Type"},
                                                         {429, "Too Many Requests"},
                                                         {431, "Request Header Fields Too Large"},
                                                         {500, "Internal Server Error"},
                                                         {501, "Not Implemented"},
                                                         {418, "Error"},
                                                         {302, "Error"}};
    for (const auto& [status, phrase] : table) {
        // Cutting at the first carriage return leaves the status line alone, for example "HTTP/1.1
        // 404 Not Found".
        EXPECT_EQ(LocalHTTPResponse::json(status, {}).serialized().split('\r').first(),
                  "HTTP/1.1 " + QByteArray::number(status) + ' ' + phrase);
    }
}

TEST(LocalHTTPResponse, HeaderOrderDoesNotDependOnInsertion) {
    LocalHTTPResponse a = LocalHTTPResponse::json(200, {});
    // Built by hand so that the two CORS headers go in before the standard ones and in reverse
    // order. In the first response they are added last, yet both must serialize alike.
    LocalHTTPResponse b;
    b.statusCode = 200;
    b.reasonPhrase = "OK";
    b.body = a.body;
    b.headers["Vary"] = "Origin";
    b.headers["Access-Control-Allow-Origin"] = "chrome-extension://x";
    for (const auto& [name, value] : a.headers) {
        b.headers[name] = value;
    }
    a.headers["Access-Control-Allow-Origin"] = "chrome-extension://x";
    a.headers["Vary"] = "Origin";
    EXPECT_EQ(a.serialized(), b.serialized());
    EXPECT_TRUE(
        a.serialized().startsWith("HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: chrome-extension://x\r\n"
                                  "Connection: close\r\n"));
}

// A value holding a CR or LF could start a header line of its own, so the whole header is left out
// rather than cut at the break. A lone LF, as in the second value, is enough.
TEST(LocalHTTPResponse, AHeaderThatWouldBreakTheLineIsDropped) {
    LocalHTTPResponse response = LocalHTTPResponse::json(200, {});
    response.headers["Access-Control-Allow-Origin"] = "chrome-extension://x\r\nSet-Cookie: a=b";
    response.headers["X-Other"] = "a\nb";
    const QByteArray bytes = response.serialized();
    EXPECT_FALSE(bytes.contains("Set-Cookie"));
    EXPECT_FALSE(bytes.contains("Access-Control-Allow-Origin"));
    EXPECT_FALSE(bytes.contains("X-Other"));
    // Dropping headers must leave the framing whole: the blank line and the body still follow.
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n{}"));
}
