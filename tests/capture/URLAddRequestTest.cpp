// Reading, cleaning and validating add-URL requests.
#include "capture/RawURLReader.h"
#include "capture/URLAddRequest.h"

#include "CaseNames.h"
#include "LogCapture.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::LogCapture;

namespace {

constexpr const char* kMalformed = "[WARN][Capture] Malformed parameters in URL scheme request";
constexpr const char* kMissing = "[WARN][Capture] No URL provided in quenbrook-add:// scheme";

// The expected fields have defaults, so a case lists values only as far as it needs them. A field
// left out is expected to be absent, not ignored.
struct ParseCase {
    const char* name;
    QString url;
    // Expected fields when accepted; `refusal` set when refused.
    const char* refusal = nullptr;
    std::optional<QString> urlString = std::nullopt;
    std::optional<QString> title = std::nullopt;
    std::optional<QString> browser = std::nullopt;
    std::optional<QString> favicon = std::nullopt;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsOrRefuses) {
    const ParseCase& c = GetParam();
    LogCapture log;
    const auto parameters = URLAddRequest::parseURLAddParameters(c.url);
    // A refusal must also give its reason as a complete log line. The fields are not looked at, as
    // there are none to read.
    if (c.refusal) {
        EXPECT_FALSE(parameters.has_value());
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(c.refusal)))
            << log.lines().join('\n').toStdString();
        return;
    }
    ASSERT_TRUE(parameters.has_value()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(parameters->urlString, c.urlString.value_or(QString()));
    EXPECT_EQ(parameters->title, c.title);
    EXPECT_EQ(parameters->browserString, c.browser);
    EXPECT_EQ(parameters->faviconString, c.favicon);
    // A UUID written without braces has 36 characters, 32 hex digits and 4 hyphens. The next check
    // demands that its letters are upper case.
    EXPECT_EQ(parameters->diagnosticID.size(), 36);
    EXPECT_EQ(parameters->diagnosticID, parameters->diagnosticID.toUpper());
    // An accepted request leaves no trace in the log.
    EXPECT_TRUE(log.lines().isEmpty());
}

// Escapes are decoded exactly once, so %2541 becomes %41 and not A, and a plus sign is not turned
// into a space. Names are case-sensitive. The browser is taken from browser, then source, then
// app; a browser item that cleans to nothing still wins, so source is not consulted. A repeated
// name is malformed even if one of the two has no value. A question mark with nothing behind it
// counts as a missing URL, while no question mark at all is malformed.
INSTANTIATE_TEST_SUITE_P(
    Requests, ParseTest,
    ::testing::Values(
        ParseCase{"Escapes", "quenbrook-add://url?url=https%3A%2F%2Fexample.org%2Fa%3Fb%3D1&title=A%20B",
                  nullptr, "https://example.org/a?b=1", "A B"},
        ParseCase{"PlusStaysPlus", "quenbrook-add://url?url=https://e.org/&title=A+B", nullptr,
                  "https://e.org/", "A+B"},
        ParseCase{"EscapesKeptRaw", "quenbrook-add://url?url=https://e.org/%2541", nullptr,
                  "https://e.org/%41"},
        ParseCase{"QueryEndsAtFragment", "quenbrook-add://url?url=https://e.org/&title=T#title=x", nullptr,
                  "https://e.org/", "T"},
        ParseCase{"SourceWhenNoBrowser", "quenbrook-add://url?url=x:y&source=Chrome&app=Other", nullptr,
                  "x:y", std::nullopt, "Chrome"},
        ParseCase{"AppLast", "quenbrook-add://url?url=x:y&app=Other", nullptr, "x:y", std::nullopt, "Other"},
        ParseCase{"BrowserWinsEvenWhenEmptied", "quenbrook-add://url?url=x:y&browser=%20&source=Chrome",
                  nullptr, "x:y"},
        ParseCase{"UnknownNamesIgnored", "quenbrook-add://url?url=x:y&Title=T&other=1", nullptr, "x:y"},
        ParseCase{"ValuelessItemIgnored", "quenbrook-add://url?url=x:y&title", nullptr, "x:y"},
        ParseCase{"UrlNotTrimmed", "quenbrook-add://url?url=%20x:y%20", nullptr, " x:y "},
        ParseCase{"FaviconCleaned", "quenbrook-add://url?url=x:y&favicon=%20data:a%20", nullptr, "x:y",
                  std::nullopt, std::nullopt, "data:a"},
        ParseCase{"UnicodeDecoded", "quenbrook-add://url?url=x:y&title=%C3%A9t%C3%A9", nullptr, "x:y",
                  QString::fromUtf8("été")},
        ParseCase{"NoQuery", "quenbrook-add://url", kMalformed},
        ParseCase{"RepeatedName", "quenbrook-add://url?url=a:b&url=c:d", kMalformed},
        ParseCase{"RepeatedValuelessName", "quenbrook-add://url?url=a:b&title&title=x", kMalformed},
        ParseCase{"BrokenEscape", "quenbrook-add://url?url=a:b&title=%zz", kMalformed},
        ParseCase{"NotUTF8", "quenbrook-add://url?url=a:b&title=%FF", kMalformed},
        ParseCase{"NotAURL", "quenbrook-add://url?url=a b", kMalformed},
        ParseCase{"TitleWithoutURL", "quenbrook-add://url?title=x", kMissing},
        ParseCase{"EmptyQuery", "quenbrook-add://url?", kMissing},
        ParseCase{"EmptyURL", "quenbrook-add://url?url=&title=x", kMissing},
        ParseCase{"ValuelessURL", "quenbrook-add://url?url&title=x", kMissing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawURLTest, HostIsTakenAsWritten) {
    struct Case {
        QString url;
        std::optional<QString> host;
    };
    // An empty host and no host are different results: three slashes give an empty text, a missing
    // double slash gives nothing. User name and port are cut off, but letter case is kept, which
    // QUrl would not do for a host.
    const Case cases[] = {
        {"quenbrook-add://url?url=x", QStringLiteral("url")},
        {"quenbrook-add://URL?url=x", QStringLiteral("URL")},
        {"quenbrook-add:///?url=x", QStringLiteral("")},
        {"quenbrook-add://user@url:8080/path?url=x", QStringLiteral("url")},
        {"quenbrook-add:url?url=x", std::nullopt},
        {"quenbrook-add://url#?url=x", QStringLiteral("url")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RawURLReader::splitRawURL(c.url).host, c.host) << c.url.toStdString();
    }
    // A question mark behind the hash belongs to the fragment, so there is no query to read.
    EXPECT_FALSE(RawURLReader::splitRawURL("quenbrook-add://url#?url=x").query.has_value());
}

TEST(CleaningTest, Texts) {
    const QString thousand(1000, QChar('x'));
    // "e" with a combining accent is one grapheme cluster of two code units.
    const QString accented = QString::fromUtf8("e\u0301");
    // Yields 1500 clusters in 3000 code units. The limit is 1000 clusters, so 2000 code units must
    // remain; a cut by code units would leave just 500 letters.
    QString clusters;
    for (int i = 0; i < 1500; ++i) {
        clusters += accented;
    }
    struct Case {
        std::optional<QString> input;
        std::optional<QString> expected;
    };
    // A line break becomes one space, also when it is a carriage return and line feed pair, while
    // a NUL disappears without leaving a gap. Trimming covers Unicode spaces such as the em space
    // and the no-break space. Text that ends up empty is reported as absent. Where a NUL is part
    // of the input its length is passed along, because the conversion would otherwise stop there.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("\n\t "), std::nullopt},
        {QStringLiteral("a\r\nb"), QStringLiteral("a b")},
        {QString::fromUtf16(u"a\u0000b", 3), QStringLiteral("ab")},
        {QStringLiteral(" a\nb\n "), QStringLiteral("a b")},
        {QString::fromUtf16(u"\u0000", 1), std::nullopt},
        {QString(1500, QChar('x')), thousand},
        {clusters, clusters.left(2000)},
        {QString::fromUtf16(u"\u2003title\u00a0"), QStringLiteral("title")},
    };
    for (const Case& c : cases) {
        // The message shows at most 40 characters, which keeps the long inputs out of the test
        // output.
        EXPECT_EQ(URLAddRequest::sanitizedText(c.input), c.expected)
            << c.input.value_or("<none>").left(40).toStdString();
    }
}

TEST(CleaningTest, Favicons) {
    const QString prefix = QStringLiteral("data:image/png;base64,");
    // Exactly 1048576 bytes with the prefix included, the largest favicon text that is accepted;
    // one more character is refused.
    const QString atLimit = prefix + QString(1048576 - prefix.size(), QChar('A'));
    const QString overLimit = atLimit + QChar('A');
    // Two-byte characters count as two bytes.
    const QString wideOver = prefix + QString((1048576 - prefix.size()) / 2 + 1, QChar(0x00e9));
    struct Case {
        std::optional<QString> input;
        std::optional<QString> expected;
    };
    // A line break or NUL inside an address refuses the whole value, unlike in titles, where it is
    // replaced or removed. Surrounding spaces are still trimmed.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral(" https://e.org/i.png "), QStringLiteral("https://e.org/i.png")},
        {QStringLiteral("https://e.org/\ni.png"), std::nullopt},
        {QStringLiteral("https://e.org/\ri.png"), std::nullopt},
        {QString::fromUtf16(u"https://e.org/\u0000", 15), std::nullopt},
        {atLimit, atLimit},
        {overLimit, std::nullopt},
        {wideOver, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URLAddRequest::sanitizedFaviconString(c.input), c.expected)
            << c.input.value_or("<none>").left(40).toStdString();
    }
}

struct ValidateCase {
    const char* name;
    QString address;
    bool accepted;
    // Null means that nothing at all may be logged. A word does not imply a refusal, since some
    // accepted addresses are logged as well.
    const char* logWord;  // the debug word written, if any
};

class ValidateTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTest, AcceptsOrRefuses) {
    const ValidateCase& c = GetParam();
    LogCapture log;
    const auto url = URLAddRequest::validatedAddURL(c.address);
    EXPECT_EQ(url.has_value(), c.accepted);
    if (c.logWord) {
        // The word has to form the complete line behind the prefix, so a longer word that contains
        // it does not pass.
        EXPECT_TRUE(log.lines().contains(QStringLiteral("[DEBUG][Capture] ") + QLatin1String(c.logWord)))
            << log.lines().join('\n').toStdString();
    } else {
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
}

// Builds an address of exactly the given length, which must be at least the 20 characters of the
// fixed part. For 8191 it adds 8171 letters.
QString longAddress(int length) {
    const QString head = QStringLiteral("https://example.org/");
    return head + QString(length - head.size(), QChar('a'));
}

// Both the empty address and one of 8192 characters fail with invalidLength; 8191 is the last
// accepted length. An unlisted scheme or a private network host is accepted but noted in the log.
// A mailto address needs no host, while https does. The program's own schemes are refused in any
// letter case, so an added URL cannot trigger another request.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ValidateTest,
    ::testing::Values(ValidateCase{"Plain", "https://example.org/a?b=1#c", true, nullptr},
                      ValidateCase{"Empty", "", false, "invalidLength"},
                      ValidateCase{"AtLimit", longAddress(8191), true, nullptr},
                      ValidateCase{"OverLimit", longAddress(8192), false, "invalidLength"},
                      ValidateCase{"LineFeed", "https://e.org/\n", false, "invalidControlCharacters"},
                      ValidateCase{"CarriageReturn", "https://e.org/\r", false, "invalidControlCharacters"},
                      ValidateCase{"Nul", QString::fromUtf16(u"https://e.org/\u0000", 15), false,
                                   "invalidControlCharacters"},
                      ValidateCase{"Unparsable", "https://e.org/a b", false, "invalidURL"},
                      ValidateCase{"NoScheme", "example.org/a", false, "missingScheme"},
                      ValidateCase{"NoHost", "https:///a", false, "missingHost"},
                      ValidateCase{"UnlistedScheme", "custom://open?x=1", true, "unrecognizedScheme"},
                      ValidateCase{"PrivateNetwork", "http://192.168.1.10/", true,
                                   "privateNetworkDestination"},
                      ValidateCase{"MailtoSkipsHost", "mailto:someone@example.org", true, nullptr},
                      ValidateCase{"Ftp", "ftp://files.example.org/file", true, nullptr},
                      ValidateCase{"OwnScheme", "quenbrook-empty-list:", false, "disallowedScheme"},
                      ValidateCase{"OwnAddScheme", "QUENBROOK-ADD://url?url=x:y", false, "disallowedScheme"},
                      ValidateCase{"Script", "javascript:alert(1)", false, "disallowedScheme"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateNetworkTest, TextOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},    {"LOCALHOST", true},  {"127.0.0.1", true},   {"::1", true},
        {"192.168.0.1", true},  {"10.0.0.1", true},   {"172.200.1.1", true}, {"172.example.org", true},
        {"example.org", false}, {"127.0.0.2", false}, {"100.1.1.1", false},  {"", false},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(URLAddRequest::isPrivateNetworkHost(QString::fromLatin1(host)), expected) << host;
    }
}

TEST(BrowserNameTest, Table) {
    // Known names are matched without regard to case or surrounding spaces, and several spellings
    // share one result, such as msedge and Microsoft Edge. Any other name keeps its text and gets
    // a capital first character. In the entry with a leading space that character is the space
    // itself, so the name stays as it was.
    const std::pair<const char*, const char*> cases[] = {
        {"chrome", "Chrome"},
        {" Google Chrome ", "Chrome"},
        {"CHROMIUM", "Chrome"},
        {"firefox", "Firefox"},
        {"Mozilla Firefox", "Firefox"},
        {"safari", "Safari"},
        {"Safari Browser", "Safari"},
        {"edge", "Edge"},
        {"Microsoft Edge", "Edge"},
        {"msedge", "Edge"},
        {"brave", "Brave"},
        {"Brave Browser", "Brave"},
        {"opera", "Opera"},
        {"opera browser", "Opera"},
        {"vivaldi", "Vivaldi"},
        {"Vivaldi Browser", "Vivaldi"},
        {"arc", "Arc"},
        {"arc browser", "Arc"},
        {"atlas", "Atlas"},
        {"Atlas Browser", "Atlas"},
        {"qutebrowser", "Qutebrowser"},
        {" qutebrowser", " qutebrowser"},
        {"unknown", "Unknown"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(URLAddRequest::normalizedBrowserName(QString::fromUtf8(input)), QString::fromUtf8(expected))
            << input;
    }
    // The first character is a whole grapheme cluster.
    EXPECT_EQ(URLAddRequest::normalizedBrowserName(QString::fromUtf8("e\u0301cole")),
              QString::fromUtf8("E\u0301cole"));
}

}  // namespace
