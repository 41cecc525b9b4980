/*
 * Checks the rules that decide which Origin and Host headers the local API accepts. Two tables
 * drive corsOrigin and isAllowedHost row by row and identify the failing row in the message. The
 * other two tests cover the filtering of a list of allowed origins and the shape of the built-in
 * origin, which corsOrigin compares exactly.
 */
#include "capture/LocalAPIOriginPolicy.h"

#include "QuenbrookVersion.h"

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

const QString kBuiltIn = QStringLiteral(QUENBROOK_LOCAL_API_WEB_ORIGIN);
const QString kChrome = QStringLiteral("chrome-extension://abcdefghijklmnop");
const QString kFirefox = QStringLiteral("moz-extension://1234-5678");

// The inputs stand in the order of corsOrigin's parameters. expected is the origin to answer with,
// already trimmed, or nullopt when the origin gets none.
struct CorsCase {
    const char* name;
    QString origin;
    bool allowExtensionPages;
    std::set<QString> stored;
    bool nullFallback;
    std::optional<QString> expected;
};

// An extension origin passes when extension pages are allowed or when it is in the stored set.
// Matching is exact once blanks around it are trimmed: a trailing slash or other letter case
// fails, and the word null passes only in lower case and with the fallback on.
TEST(LocalAPIOriginPolicy, CorsOriginTable) {
    const std::vector<CorsCase> table{
        {"empty", "", true, {}, true, std::nullopt},
        {"blank", "  \n", true, {}, true, std::nullopt},
        {"built-in", kBuiltIn, false, {}, false, kBuiltIn},
        {"built-in with trailing slash", kBuiltIn + "/", true, {}, false, std::nullopt},
        {"built-in upper case", kBuiltIn.toUpper(), true, {}, false, std::nullopt},
        {"null without fallback", "null", true, {}, false, std::nullopt},
        {"null with fallback", "null", false, {}, true, QStringLiteral("null")},
        {"NULL with fallback", "NULL", true, {}, true, std::nullopt},
        {"chrome extension trimmed on pairing route", "  " + kChrome + " ", true, {}, false, kChrome},
        {"chrome extension on urls route", kChrome, false, {}, false, std::nullopt},
        {"stored chrome extension on urls route", kChrome, false, {kChrome}, false, kChrome},
        {"firefox extension", kFirefox, true, {}, false, kFirefox},
        {"safari extension",
         "safari-web-extension://x",
         true,
         {},
         false,
         QStringLiteral("safari-web-extension://x")},
        {"extension prefix in upper case", "Chrome-Extension://x", true, {}, false, std::nullopt},
        {"other web site", "https://evil.example", true, {}, true, std::nullopt},
        {"other web site stored by hand",
         "https://evil.example",
         false,
         {"https://evil.example"},
         false,
         QStringLiteral("https://evil.example")},
    };
    for (const CorsCase& c : table) {
        EXPECT_EQ(LocalAPIOriginPolicy::corsOrigin(c.origin, c.allowExtensionPages, c.stored, c.nullFallback),
                  c.expected)
            << c.name;
    }
}

TEST(LocalAPIOriginPolicy, NormalizedAllowedOrigins) {
    // Seven entries shrink to two: blanks, null and other web sites are dropped, and the two
    // spellings of the Firefox origin become one after trimming.
    EXPECT_EQ(LocalAPIOriginPolicy::normalizedAllowedOrigins(
                  {"https://other.example", "  " + kFirefox + "\n", kFirefox, "", "   ", kBuiltIn, "null"}),
              (std::set<QString>{kFirefox, kBuiltIn}));
}

TEST(LocalAPIOriginPolicy, HostTable) {
    // Each row is a Host header, the server's port if known, and the verdict. An allowed host
    // without a port passes, but a port that is given must be a positive number equal to the known
    // one, or just positive when that is nullopt. So localhost:61005 passes for 61005 and for
    // nullopt and fails for 61000.
    const std::vector<std::tuple<std::optional<QString>, std::optional<int>, bool>> table{
        {std::nullopt, 61000, false},
        {QStringLiteral(""), 61000, false},
        {QStringLiteral("localhost"), 61000, true},
        {QStringLiteral("LOCALHOST"), 61000, true},
        {QStringLiteral(" 127.0.0.1 "), 61000, true},
        {QStringLiteral("localhost:"), 61000, false},
        {QStringLiteral("localhost:0"), std::nullopt, false},
        {QStringLiteral("localhost:-5"), std::nullopt, false},
        {QStringLiteral("[::1]:61000"), 61000, false},
        {QStringLiteral("[::1]"), 61000, false},
        {QStringLiteral("0.0.0.0:61000"), 61000, false},
        {QStringLiteral("evil.example"), 61000, false},
        {QStringLiteral("evil.example:61000"), 61000, false},
        {QStringLiteral("127.0.0.1:+61000"), 61000, true},
        {QStringLiteral("127.0.0.1:61000"), 61000, true},
        {QStringLiteral("localhost:61005"), 61005, true},
        {QStringLiteral("localhost:61005"), 61000, false},
        {QStringLiteral("localhost:61005"), std::nullopt, true},
        {QStringLiteral("localhost:99999999999999999999"), std::nullopt, false},
        {QStringLiteral("localhost:61 000"), 61000, false},
        {QStringLiteral("localhost:x"), std::nullopt, false},
    };
    for (const auto& [host, port, expected] : table) {
        EXPECT_EQ(LocalAPIOriginPolicy::isAllowedHost(host, port), expected)
            << host.value_or(QStringLiteral("(none)")).toStdString() << " port " << port.value_or(-1);
    }
}

TEST(LocalAPIOriginPolicy, BuiltInOriginIsAnHttpsOriginWithoutPath) {
    ASSERT_EQ(LocalAPIOriginPolicy::builtInAllowedOrigins().size(), 1u);
    EXPECT_TRUE(kBuiltIn.startsWith("https://"));
    EXPECT_FALSE(kBuiltIn.mid(8).contains('/'));
}

}  // namespace
