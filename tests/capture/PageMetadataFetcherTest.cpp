/*
 * Tests how a page's title and icon are obtained, from plain text handling up to loading over a
 * socket. The parameterised cases call the static text functions directly, with no loader. The
 * flow tests give the fetcher a scripted loader, then compare both the returned metadata and the
 * recorded requests, so the order of attempts is checked as well as the result. The last group
 * swaps in the real loader and a local server to cover bytes, status codes and redirects. Answers
 * are registered before the fetch starts, and fetchAndWait turns the completion callback into a
 * return value.
 */
#include "capture/PageMetadataFetcher.h"

#include "FixtureGuard.h"
#include "ImageSamples.h"
#include "LogCapture.h"
#include "LoopbackHTTPServer.h"
#include "LoopbackLoaderTest.h"
#include "ScriptedLoader.h"
#include "WaitFor.h"
#include "platform/net/CurlURLLoader.h"

#include <QRegularExpression>

#include "CaseNames.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using quenbrook::PageMetadataFetcher;
using quenbrook::platform::CurlURLLoader;
using quenbrook::platform::URLLoadingErrorCode;
using quenbrook::test::FixtureGuard;
using quenbrook::test::Handoff;
using quenbrook::test::LogCapture;
using quenbrook::test::LoopbackHTTPServer;
using quenbrook::test::ScriptedLoader;
using Metadata = PageMetadataFetcher::Metadata;
using FaviconSource = PageMetadataFetcher::FaviconSource;

namespace {

// --- Titles and character references ---

struct TitleCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits or underscores.
    const char* name;
    QString html;
    // An empty optional means no title was found. Blank titles expect this rather than an empty
    // string.
    std::optional<QString> title;
};

class ExtractTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ExtractTitleTest, Extracts) {
    EXPECT_EQ(PageMetadataFetcher::extractTitle(GetParam().html), GetParam().title);
}

// The first case covers three steps at once: the tag matches in capitals with an attribute, the
// outer spaces go, and "&amp;" and "&#x2014;" become "&" and a dash. A title whose text contains a
// tag gives nothing at all, not its leading "a". One made only of "&amp;" is not blank and yields
// "&".
INSTANTIATE_TEST_SUITE_P(
    Pages, ExtractTitleTest,
    ::testing::Values(
        TitleCase{
            "capitalsAttributeAndReferences",
            QStringLiteral("<html><head><TITLE lang=en>  Fish &amp; Chips &#x2014; Menu </TITLE></head>"),
            QStringLiteral("Fish & Chips \u2014 Menu")},
        TitleCase{"firstOfTwoWins", QStringLiteral("<title>One</title><title>Two</title>"),
                  QStringLiteral("One")},
        TitleCase{"emptyIsNone", QStringLiteral("<title></title>"), std::nullopt},
        TitleCase{"spacesAreNone", QStringLiteral("<title> \n\t </title>"), std::nullopt},
        TitleCase{"markupInsideDoesNotMatch", QStringLiteral("<title>a <b>b</b></title>"), std::nullopt},
        // The second opening is not closed before the "<", but a later one is.
        TitleCase{"laterOpeningMatches", QStringLiteral("<title x>broken <title>Real</title>"),
                  QStringLiteral("Real")},
        TitleCase{"closingCaseIgnored", QStringLiteral("<tItLe>Mixed</TiTlE>"), QStringLiteral("Mixed")},
        TitleCase{"noClosingAngle", QStringLiteral("<title"), std::nullopt},
        TitleCase{"noTitle", QStringLiteral("<html><body>nothing</body></html>"), std::nullopt},
        TitleCase{"entityOnlyStillCounts", QStringLiteral("<title>&amp;</title>"), QStringLiteral("&")}),
    [](const auto& info) { return std::string(info.param.name); });

// A reference that is not accepted is expected back character for character, so for those cases in
// and out are the same.
struct EntityCase {
    const char* name;
    QString in;
    QString out;
};

class DecodeEntitiesTest : public ::testing::TestWithParam<EntityCase> {};

TEST_P(DecodeEntitiesTest, Decodes) {
    EXPECT_EQ(PageMetadataFetcher::decodeHTMLEntities(GetParam().in), GetParam().out);
}

// The numeric limits are tested from both sides. 1114111 is 0x10FFFF, the last code point, and
// decodes, while 1114112 is one past it and stays. 0xD800 is a surrogate, not a character, so it
// stays too. Seven decimal digits are accepted and eight are left alone. Names match in lower case
// only, although the hexadecimal marker may be x or X.
INSTANTIATE_TEST_SUITE_P(
    References, DecodeEntitiesTest,
    ::testing::Values(EntityCase{"PlainText", "plain text", "plain text"},
                      EntityCase{"NamedEntities", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
                      EntityCase{"UppercaseNamesStay", "&AMP; &nbsp;", "&AMP; &nbsp;"},
                      EntityCase{"OutOfRangeStay", "&#xD800; &#1114112;", "&#xD800; &#1114112;"},
                      EntityCase{"NumericForms", "&#65;&#x42;&#X43;", "ABC"},
                      EntityCase{"Emoji", "&#x1F600;", QString::fromUcs4(U"\U0001F600")},
                      EntityCase{"HighestCodePoint", "&#1114111;", QString::fromUcs4(U"\U0010FFFF")},
                      EntityCase{"UnfinishedStay", "a & b &amp c &#; &#x;", "a & b &amp c &#; &#x;"},
                      EntityCase{"TooManyDigitsStay", "&#12345678;", "&#12345678;"},
                      EntityCase{"Adjacent", "x&amp;&amp;y", "x&&y"}),
    quenbrook::test::CaseNameOf{});

// The expected text is joined from pieces so that the null sits inside it as a real character.
// QString compares by length, so a result cut short at the null would not match.
TEST(DecodeEntities, DecimalZeroIsTheNullCharacter) {
    EXPECT_EQ(PageMetadataFetcher::decodeHTMLEntities(QStringLiteral("a&#0;b")),
              QString(QStringLiteral("a")) + QChar(0) + "b");
}

// --- Request flow, with a scripted loader ---

Metadata fetchAndWait(const PageMetadataFetcher& fetcher, const QUrl& page, bool needsTitle,
                      const std::optional<QUrl>& favicon) {
    // The wait gives an empty optional if the completion never ran. That is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value, and the default Metadata
    // lets the caller carry on.
    Handoff<Metadata> handoff;
    fetcher.fetch(page, needsTitle, favicon, QStringLiteral("test-request"), handoff.setter());
    std::optional<Metadata> metadata = handoff.wait();
    EXPECT_TRUE(metadata.has_value()) << "the completion never ran";
    return metadata.value_or(Metadata{});
}

const QUrl kPage(QStringLiteral("https://example.org/a/page.html"));
const QUrl kRootIcon(QStringLiteral("https://example.org/favicon.ico"));

TEST(PageMetadataFlow, TitleGivenLoadsThePageOnceWithTheShortTimeoutOnlyForTheIcon) {
    auto loader = std::make_shared<ScriptedLoader>();
    loader->answer(kPage, "<title>Ignored</title><link rel='icon' href='/i.png'>");
    // The page's "/i.png" is relative, so the answer is registered under the address it resolves
    // to against kPage.
    loader->answer(QUrl("https://example.org/i.png"), quenbrook::test::pngImage(8, 8));
    const PageMetadataFetcher fetcher(loader);

    const Metadata metadata = fetchAndWait(fetcher, kPage, false, std::nullopt);

    // The page does have a title, but the caller did not ask for one.
    EXPECT_FALSE(metadata.title);
    EXPECT_EQ(metadata.faviconData, quenbrook::test::pngImage(8, 8));
    EXPECT_EQ(metadata.faviconSource, FaviconSource::page);
    const auto requests = loader->requests();
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].url, kPage);
    EXPECT_EQ(requests[0].timeoutInterval, 10.0);
}

TEST(PageMetadataFlow, TitleNeededUsesTheLongTimeout) {
    auto loader = std::make_shared<ScriptedLoader>();
    loader->answer(kPage, "<title>Hello</title>");
    const PageMetadataFetcher fetcher(loader);

    const Metadata metadata = fetchAndWait(fetcher, kPage, true, std::nullopt);

    EXPECT_EQ(metadata.title, QStringLiteral("Hello"));
    const auto requests = loader->requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests[0].timeoutInterval, 15.0);
    // Skips the page request. This page names no icon, so the root icon is the only other address
    // tried.
    EXPECT_EQ(loader->requestedURLs().mid(1), QList<QUrl>{kRootIcon});
}

TEST(PageMetadataFlow, FailedPageAndFailedProvidedIconTryOnlyTheRootIcon) {
    LogCapture log;
    auto loader = std::make_shared<ScriptedLoader>();
    loader->fail(kPage, URLLoadingErrorCode::CannotConnectToHost);
    const QUrl provided(QStringLiteral("https://cdn.example.net/icon.png"));
    loader->fail(provided, URLLoadingErrorCode::TimedOut);
    const PageMetadataFetcher fetcher(loader);

    const Metadata metadata = fetchAndWait(fetcher, kPage, true, provided);

    EXPECT_FALSE(metadata.title);
    EXPECT_FALSE(metadata.faviconData);
    // The source reads as page even though no icon was found, so it means something only when
    // faviconData is set.
    EXPECT_EQ(metadata.faviconSource, FaviconSource::page);
    // A failed page load does not end the fetch: the provided icon is tried next, then the root
    // icon.
    EXPECT_EQ(loader->requestedURLs(), (QList<QUrl>{kPage, provided, kRootIcon}));
    EXPECT_EQ(log.countContaining("[ERROR][Capture] titleFetchFailed error=URLLoadingErrorDomain/-1004"), 1);
    EXPECT_EQ(log.countEndingWith("[DEBUG][Capture] request=test-request iconFallback=automatic"), 1);
    EXPECT_EQ(log.countEndingWith("[DEBUG][Favicon] fetchTimedOut"), 1);
}

TEST(PageMetadataFlow, ProvidedIconWinsOverThePage) {
    auto loader = std::make_shared<ScriptedLoader>();
    loader->answer(kPage, "<title>T</title><link rel=icon href=/page.png>");
    const QUrl provided(QStringLiteral("https://example.org/provided.png"));
    loader->answer(provided, quenbrook::test::pngImage(4, 4));
    const PageMetadataFetcher fetcher(loader);

    const Metadata metadata = fetchAndWait(fetcher, kPage, true, provided);

    EXPECT_EQ(metadata.title, QStringLiteral("T"));
    EXPECT_EQ(metadata.faviconSource, FaviconSource::provided);
    // The page is still loaded because its title is wanted, but the icon it names is never
    // requested.
    EXPECT_EQ(loader->requestedURLs(), (QList<QUrl>{kPage, provided}));
}

TEST(PageMetadataFlow, DecodableDataIconWithoutTitleCompletesBeforeReturningWithoutRequests) {
    auto loader = std::make_shared<ScriptedLoader>();
    const PageMetadataFetcher fetcher(loader);
    const QUrl data(QStringLiteral("data:image/png;base64,") +
                    QString::fromLatin1(quenbrook::test::pngImage(3, 3).toBase64()));
    std::optional<Metadata> result;

    // Called without a handoff because the completion must run before fetch returns. This is also
    // why the callback can refer to a local variable.
    fetcher.fetch(kPage, false, data, QStringLiteral("r"), [&result](Metadata m) { result = std::move(m); });

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->faviconSource, FaviconSource::provided);
    EXPECT_EQ(result->faviconData, quenbrook::test::pngImage(3, 3));
    EXPECT_TRUE(loader->requests().isEmpty());
}

// --- Against a loopback server, through the real loader ---

class PageMetadataLoopbackTest : public quenbrook::test::LoopbackLoaderTest {
  protected:
};

TEST_F(PageMetadataLoopbackTest, EntityLadenPageGivesItsTitleAndIcon) {
    server.setResponse("/menu", LoopbackHTTPServer::page(
                                    "<html><head><TITLE lang=en>  Fish &amp; Chips &#x2014; Menu </TITLE>"
                                    "<link rel=\"icon\" href=\"/fish.png\"></head><body></body></html>"));
    server.setResponse("/fish.png", LoopbackHTTPServer::image(quenbrook::test::pngImage(32, 32)));
    const PageMetadataFetcher fetcher(loader);

    const Metadata metadata = fetchAndWait(fetcher, server.url("/menu"), true, std::nullopt);

    EXPECT_EQ(metadata.title, QStringLiteral("Fish & Chips \u2014 Menu"));
    EXPECT_EQ(metadata.faviconData, quenbrook::test::pngImage(32, 32));
    // One load of the page serves both the title and the icon link.
    EXPECT_EQ(server.hits("/menu"), 1);
}

// An HTTP error status is not a failed load: the 404 body is parsed like any other page.
TEST_F(PageMetadataLoopbackTest, NotFoundPageTitleIsStillUsed) {
    server.setResponse("/missing", LoopbackHTTPServer::page("<title>Page not found</title>", 404));
    const PageMetadataFetcher fetcher(loader);

    const Metadata metadata = fetchAndWait(fetcher, server.url("/missing"), true, std::nullopt);

    EXPECT_EQ(metadata.title, QStringLiteral("Page not found"));
}

TEST_F(PageMetadataLoopbackTest, PageThatIsNotUTF8GivesNoTitle) {
    LogCapture log;
    // The byte E9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence, and the
    // space after it cannot continue one, so decoding fails.
    server.setResponse("/latin1", LoopbackHTTPServer::page("<title>Caf\xE9 du Nord</title>"));
    const PageMetadataFetcher fetcher(loader);

    const Metadata metadata = fetchAndWait(fetcher, server.url("/latin1"), true, std::nullopt);

    EXPECT_FALSE(metadata.title);
    EXPECT_EQ(log.countEndingWith("[DEBUG][Capture] htmlDecodeFailed"), 1);
    // Without HTML the site's root icon is still tried.
    EXPECT_EQ(server.hits("/favicon.ico"), 1);
}

TEST_F(PageMetadataLoopbackTest, HugePageStillYieldsItsTitleFromTheFirstTwoMebibytes) {
    QByteArray html = "<html><head><title>Big \xE2\x80\x94 page</title></head><body>";
    // Fills the body with about 5 MiB of three-byte dashes. The markup before them takes 52 bytes,
    // so 2097100 bytes remain below the 2 MiB mark. That is 699033 whole dashes and one byte over,
    // which puts the cut inside a character.
    html += QByteArray("\xE2\x80\x94").repeated(5 * 1024 * 1024 / 3);
    server.setResponse("/big", LoopbackHTTPServer::page(html));

    // Watches what the real loader hands over.
    struct Recording : quenbrook::platform::URLDataLoading {
        std::shared_ptr<CurlURLLoader> inner;
        // Shared and atomic because the callback may run on another thread. The callback holds its
        // own reference to it. Keeping the largest size means a later, smaller icon answer does
        // not hide the page's.
        std::shared_ptr<std::atomic<qint64>> largest = std::make_shared<std::atomic<qint64>>(0);
        void loadData(const quenbrook::platform::URLRequest& request, Completion completion) override {
            inner->loadData(request, [largest = largest, completion](auto data, auto response, auto error) {
                if (data && data->size() > *largest) {
                    *largest = data->size();
                }
                completion(std::move(data), std::move(response), std::move(error));
            });
        }
    };
    auto recording = std::make_shared<Recording>();
    // Must be set before the fetch, as loadData forwards through it.
    recording->inner = loader;
    const PageMetadataFetcher fetcher(recording);

    const Metadata metadata = fetchAndWait(fetcher, server.url("/big"), true, std::nullopt);

    EXPECT_EQ(metadata.title, QStringLiteral("Big \u2014 page"));
    EXPECT_LE(recording->largest->load(), 2 * 1024 * 1024);
    // A UTF-8 character has at most four bytes, so dropping an incomplete one at the cut loses no
    // more than three. The lower bound allows for that and still shows the load ran up to the
    // limit.
    EXPECT_GT(recording->largest->load(), 2 * 1024 * 1024 - 4);
}

TEST_F(PageMetadataLoopbackTest, PageRedirectToAnotherLoopbackServerIsBlocked) {
    LogCapture log;
    // Also a loopback address, but not the one the fixture's guard admits.
    LoopbackHTTPServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    // Without a listening server, the zero connection count below would prove nothing.
    ASSERT_TRUE(other.isListening());
    other.setResponse("/admin", LoopbackHTTPServer::page("<title>Router admin</title>"));
    server.setResponse("/moved", LoopbackHTTPServer::redirect(other.url("/admin")));
    const PageMetadataFetcher fetcher(loader);

    const Metadata metadata = fetchAndWait(fetcher, server.url("/moved"), true, std::nullopt);

    EXPECT_FALSE(metadata.title);
    // Zero connections shows that the redirect target was refused before it was contacted, not
    // after its answer arrived.
    EXPECT_EQ(other.connections(), 0);
    EXPECT_EQ(log.countEndingWith("[DEBUG][Capture] fetchBlocked"), 1);
    EXPECT_EQ(log.countContaining("[ERROR][Capture] titleFetchFailed error=URLLoadingErrorDomain/-1300"), 1);
}

TEST_F(PageMetadataLoopbackTest, DataFaviconIsDecodedWithoutAnyRequest) {
    const PageMetadataFetcher fetcher(loader);
    const QByteArray png = quenbrook::test::pngImage(16, 16);
    const QUrl data(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));

    const Metadata metadata = fetchAndWait(fetcher, server.url("/page"), false, data);

    EXPECT_EQ(metadata.faviconData, png);
    EXPECT_EQ(metadata.faviconSource, FaviconSource::provided);
    // Counts connections rather than hits on one path, so a load of the page or of the root icon
    // would show up too.
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
