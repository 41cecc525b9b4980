/*
 * Checks how raw bytes from a connection are turned into a complete request, a demand for more
 * bytes, or a failure with status, code and message. A table covers the limits and the malformed
 * input, and its rows also pin which check wins when several apply. Separate tests then look at
 * the fields of an accepted request, at how the path is cut from the target, and at buffers that
 * end too early. Every parse starts from the whole buffer with a new parser, so nothing carries
 * over between calls.
 */
#include "CaseNames.h"
#include "capture/HTTPRequestParser.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace quenbrook;

namespace {

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct ParseCase {
    const char* name;
    QByteArray buffer;
    // Expected outcome: status 0 = complete, -1 = incomplete, else the failure.
    int status;
    // Code and message are compared only for failures, so rows with status 0 or -1 leave them
    // empty.
    const char* code = "";
    const char* message = "";
};

QByteArray repeated(char c, qsizetype n) {
    return QByteArray(n, c);
}

// Builds header lines with distinct names, X-H0, X-H1 and so on, so a row about their number does
// not also repeat a name. The blank line that ends the section is left to the caller.
QByteArray headers(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += "X-H" + QByteArray::number(i) + ": v\r\n";
    }
    return out;
}

// Only the request line with its line end, 23 bytes; each row adds its own headers and blank line.
const QByteArray kGet = "GET /v1/ping HTTP/1.1\r\n";

// Limits are tested on both sides. The size gate row at the limit fills up to exactly 16384 +
// 1048576 + 4 bytes, as the 23 of kGet and the 2 of the blank line are taken off the filler; one
// byte more gives 413. The request line at its limit is 5 + 4082 + 9 = 4096 bytes. Order matters
// too: a 65th header without a colon is reported as too many headers, not as malformed, so moving
// a check in the parser can break a row whose input did not change.
std::vector<ParseCase> parseCases() {
    return {
        // Every check in its order, and what passes each.
        {"SizeGateOverHeaderPlusBody", repeated('a', 16384 + 1048576 + 5), 413, "payload_too_large",
         "Request too large"},
        {"SizeGateAtLimitIsNotStep1", kGet + "\r\n" + repeated('a', 16384 + 1048576 + 4 - kGet.size() - 2),
         0},
        {"NoBlankLineAtHeaderLimitIsIncomplete", repeated('a', 16384), -1},
        {"NoBlankLineOverHeaderLimit", repeated('a', 16385), 431, "headers_too_large",
         "Request headers too large"},
        {"HeaderSectionOverLimit", repeated('a', 16385) + "\r\n\r\n", 431, "headers_too_large",
         "Request headers too large"},
        {"InvalidUTF8", "GET /\xff HTTP/1.1\r\n\r\n", 400, "bad_request", "Invalid header encoding"},
        {"OverlongUTF8", "GET /\xc0\xaf HTTP/1.1\r\n\r\n", 400, "bad_request", "Invalid header encoding"},
        {"EmptyRequestLine", "\r\n\r\n", 400, "bad_request", "Missing request line"},
        {"EmptyRequestLineBeforeHeaders", "\r\nHost: x\r\n\r\n", 400, "bad_request", "Missing request line"},
        {"RequestLineTooLong", "GET /" + repeated('a', 4096) + " HTTP/1.1\r\n\r\n", 400, "bad_request",
         "Request line too long"},
        {"RequestLineAtLimit", "GET /" + repeated('a', 4096 - 14) + " HTTP/1.1\r\n\r\n", 0},
        {"TwoTokens", "GET /v1/ping\r\n\r\n", 400, "bad_request", "Malformed request line"},
        {"TabsAreNoSeparator", "GET\t/v1/ping\tHTTP/1.1\r\n\r\n", 400, "bad_request",
         "Malformed request line"},
        {"FourTokens", "GET / x HTTP/1.1\r\n\r\n", 400, "bad_request", "Malformed request line"},
        {"RunsOfSpaces", "GET    /v1/ping   HTTP/1.1\r\n\r\n", 0},
        {"Version2", "GET / HTTP/2.0\r\n\r\n", 400, "bad_request", "Unsupported HTTP version"},
        {"Version10", "GET / HTTP/1.0\r\n\r\n", 0},
        {"VersionLowerCase", "get /v1/ping?x=1 http/1.1\r\n\r\n", 0},
        {"SixtyFourHeaders", kGet + headers(64) + "\r\n", 0},
        {"SixtyFiveHeaders", kGet + headers(65) + "\r\n", 431, "headers_too_large", "Too many headers"},
        {"SixtyFifthIsMalformedToo", kGet + headers(64) + "no colon\r\n\r\n", 431, "headers_too_large",
         "Too many headers"},
        {"MalformedHeader", kGet + "no colon\r\n\r\n", 400, "bad_request", "Malformed header"},
        {"EmptyHeaderName", kGet + " : x\r\n\r\n", 400, "bad_request", "Empty header name"},
        {"DuplicateContentLength", kGet + "Content-Length: 1\r\ncontent-length: 1\r\n\r\nx", 400,
         "bad_request", "Duplicate Content-Length"},
        {"TransferEncodingIdentity", kGet + "Transfer-Encoding: identity\r\n\r\n", 400, "bad_request",
         "Transfer-Encoding is not supported"},
        {"ContentLengthWord", kGet + "Content-Length: 12 bytes\r\n\r\n", 400, "bad_request",
         "Invalid Content-Length"},
        {"ContentLengthEmpty", kGet + "Content-Length:\r\n\r\n", 400, "bad_request",
         "Invalid Content-Length"},
        {"ContentLengthNegative", kGet + "Content-Length: -1\r\n\r\n", 400, "bad_request",
         "Invalid Content-Length"},
        {"ContentLengthBeyond64Bits", kGet + "Content-Length: 9223372036854775808\r\n\r\n", 400,
         "bad_request", "Invalid Content-Length"},
        {"ContentLengthMinusZero", kGet + "Content-Length: -0\r\n\r\n", 0},
        {"ContentLengthPlus", kGet + "Content-Length: +3\r\n\r\nabc", 0},
        {"ContentLengthOverLimit", kGet + "Content-Length: 1048577\r\n\r\n", 413, "payload_too_large",
         "Request body exceeds limit"},
        {"BodyShort", kGet + "Content-Length: 5\r\n\r\nabc", -1},
        {"BodyLonger", kGet + "Content-Length: 5\r\n\r\nabcdefg", 0},
        {"LFOnlyNeverEnds", "GET / HTTP/1.1\nHost: x\n\n", -1},
        {"TwoHostsFirstWins", kGet + "Host: a\r\nHost: b\r\n\r\n", 0},
    };
}

class ParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, Outcome) {
    const ParseCase& c = GetParam();
    // The outcome holds exactly one of three types, and the status of the row picks which one is
    // demanded.
    const HTTPRequestParser::Outcome outcome = HTTPRequestParser().parse(c.buffer);
    if (c.status == 0) {
        ASSERT_TRUE(std::holds_alternative<LocalHTTPRequest>(outcome));
    } else if (c.status == -1) {
        ASSERT_TRUE(std::holds_alternative<HTTPRequestParser::Incomplete>(outcome));
    } else {
        // This must be fatal: std::get on the next line throws if the outcome holds another type.
        ASSERT_TRUE(std::holds_alternative<HTTPRequestParser::Failure>(outcome));
        const auto& failure = std::get<HTTPRequestParser::Failure>(outcome);
        // Compares status, code and message together, so a change of wording fails the row as
        // well.
        EXPECT_EQ(failure, (HTTPRequestParser::Failure{c.status, QString::fromLatin1(c.code),
                                                       QString::fromLatin1(c.message)}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserTable, ::testing::ValuesIn(parseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The input mixes cases on purpose. The method comes out in upper case and header names are found
// in lower case, while the target stays as it was sent. Of the two Host lines the first wins,
// without the spaces around it, and "b:c" shows that a header is split at its first colon only.
TEST(HTTPRequestParser, FieldsOfACompleteRequest) {
    const auto outcome = HTTPRequestParser().parse(
        "get /v1/ping?x=1 http/1.1\r\nHost:  127.0.0.1:61000 \r\nX-A: b:c\r\nHOST: other\r\n"
        "Content-Length: 5\r\n\r\nabcdefg");
    ASSERT_TRUE(std::holds_alternative<LocalHTTPRequest>(outcome));
    const auto& request = std::get<LocalHTTPRequest>(outcome);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/ping?x=1");
    EXPECT_EQ(request.path, "/v1/ping");
    EXPECT_EQ(request.header("host"), QStringLiteral("127.0.0.1:61000"));
    EXPECT_EQ(request.header("x-a"), QStringLiteral("b:c"));
    // Seven bytes follow the blank line, but Content-Length is 5, so "fg" is not part of the body.
    EXPECT_EQ(request.body, "abcde");
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^req_[0-9a-f]{32}$")).match(request.diagnosticID).hasMatch());
    // A second request must get a different ID, so a fixed value of the right form would not pass.
    const auto again = HTTPRequestParser().parse("GET /v1/ping HTTP/1.1\r\n\r\n");
    EXPECT_NE(std::get<LocalHTTPRequest>(again).diagnosticID, request.diagnosticID);
}

// The path ends at the first question mark, so "/a?b?c" gives "/a" and "?x" gives an empty path.
// Escapes stay as they are: "%20" is not decoded here.
TEST(HTTPRequestParser, PathOfTargets) {
    for (const auto& [target, path] : std::vector<std::pair<QByteArray, QString>>{
             {"/a?b?c", "/a"}, {"?x", ""}, {"/plain", "/plain"}, {"/p%20q", "/p%20q"}}) {
        const auto outcome = HTTPRequestParser().parse("GET " + target + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(std::holds_alternative<LocalHTTPRequest>(outcome));
        EXPECT_EQ(std::get<LocalHTTPRequest>(outcome).path, path) << target.constData();
    }
}

// The server asks again with every chunk it reads: no proper prefix of a valid request may end the
// exchange, neither as a request nor as a failure.
TEST(HTTPRequestParser, EveryProperPrefixOfAValidRequestIsIncomplete) {
    // The last letter of the URL takes two bytes in UTF-8, so the body has 26 bytes but 25
    // characters. Content-Length counts bytes, and some prefixes end in the middle of that letter.
    const QByteArray body = "{\"url\":\"https://e.org/\xc3\xa9\"}";
    // The first request is complete at its blank line, the second only with the last byte of its
    // body, so both ways of ending are covered.
    const std::vector<QByteArray> requests{
        "GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1:61000\r\n\r\n",
        "POST /v1/urls HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\nAuthorization: Bearer qbk_x\r\n\r\n" + body,
    };
    for (const QByteArray& request : requests) {
        // The whole request has to parse first; otherwise the prefixes would be cut from something
        // that is not valid.
        ASSERT_TRUE(std::holds_alternative<LocalHTTPRequest>(HTTPRequestParser().parse(request)));
        // Runs from the empty buffer to one byte short of the whole. A header cut in half must
        // therefore count as incomplete, not as malformed.
        for (qsizetype n = 0; n < request.size(); ++n) {
            EXPECT_TRUE(std::holds_alternative<HTTPRequestParser::Incomplete>(
                HTTPRequestParser().parse(request.left(n))))
                << "prefix of " << n << " bytes";
        }
    }
}

}  // namespace
