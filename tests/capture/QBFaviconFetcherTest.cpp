/*
 * Checks favicon lookup from page text to image bytes. Some tests call pure functions directly:
 * listing candidate addresses, shrinking images to their stored form, refusing oversized pictures.
 * Provided addresses are tested with a scripted loader that must receive no request. The loopback
 * tests start an asynchronous load against local HTTP servers, block on a Handoff until the
 * completion delivers, then judge the outcome by the returned bytes, the servers' hit counters and
 * captured log lines. A LogCapture has to be created before the call whose lines it counts, and
 * server responses have to be set before the fetch starts.
 */
#include "capture/QBFaviconFetcher.h"

#include "CaseNames.h"
#include "FixtureGuard.h"
#include "ImageSamples.h"
#include "LogCapture.h"
#include "LoopbackHTTPServer.h"
#include "LoopbackLoaderTest.h"
#include "ScriptedLoader.h"
#include "WaitFor.h"
#include "platform/net/CurlURLLoader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using quenbrook::QBFaviconFetcher;
using quenbrook::platform::CurlURLLoader;
using quenbrook::test::FixtureGuard;
using quenbrook::test::Handoff;
using quenbrook::test::LogCapture;
using quenbrook::test::LoopbackHTTPServer;
using quenbrook::test::pngImage;

namespace {

const QUrl kPage(QStringLiteral("https://example.org/docs/page.html"));

// --- Candidates ---

struct CandidateCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char* name;
    QString html;
    // Compared as a whole list, so order, length and repeated entries all count.
    QList<QUrl> candidates;
};

class FaviconCandidatesTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(FaviconCandidatesTest, Lists) {
    EXPECT_EQ(QBFaviconFetcher::faviconCandidates(GetParam().html, kPage), GetParam().candidates);
}

// The list is not in document order: in hrefFirstListedFirst the link that puts href before rel
// stands second in the markup but comes first in the result. Matching ignores letter case but
// needs quoted attributes, so the unquoted link finds nothing. When no usable link remains, as
// after dropping file and ftp addresses, the result is the single root address /favicon.ico.
// Broken tags ahead of a good link must not swallow it.
INSTANTIATE_TEST_SUITE_P(
    Pages, FaviconCandidatesTest,
    ::testing::Values(
        CandidateCase{"shortcutIcon",
                      "<link rel=\"Shortcut Icon\" href=\"/img/fav.png\">",
                      {QUrl("https://example.org/img/fav.png")}},
        CandidateCase{"stylesheetIgnored",
                      "<link rel=\"stylesheet\" href=\"/s.css\">",
                      {QUrl("https://example.org/favicon.ico")}},
        CandidateCase{"hrefFirstListedFirst",
                      "<link rel='icon' href='rel-first.png'>\n<link href='href-first.png' rel='icon'>",
                      {QUrl("https://example.org/docs/href-first.png"),
                       QUrl("https://example.org/docs/rel-first.png")}},
        CandidateCase{
            "touchAndMaskIcons",
            "<LINK REL=\"apple-touch-icon\" HREF=\"//cdn.example.net/t.png\"><link rel=\"mask-icon\" "
            "href=\"m.svg\" color=\"#000\">",
            {QUrl("https://cdn.example.net/t.png"), QUrl("https://example.org/docs/m.svg")}},
        CandidateCase{"noLinksGivesRootIcon",
                      "<html><head><title>x</title></head></html>",
                      {QUrl("https://example.org/favicon.ico")}},
        CandidateCase{
            "fileAndFtpDropped",
            "<link rel=icon href=\"file:///etc/passwd\"><link rel=\"icon\" href=\"ftp://example.org/f.ico\">",
            {QUrl("https://example.org/favicon.ico")}},
        CandidateCase{
            "unquotedNeverMatches", "<link rel=icon href=/x.png>", {QUrl("https://example.org/favicon.ico")}},
        CandidateCase{"inlineSvgDataIcon",
                      "<link rel=\"icon\" href=\"data:image/svg+xml,<svg><rect/></svg>\">",
                      {QUrl("data:image/svg+xml,<svg><rect/></svg>")}},
        CandidateCase{"unclosedTagsBeforeARealOne",
                      "<link <link rel=\"x\" <link\n<p>text</p><link rel=\"icon\" href=\"/late.png\">",
                      {QUrl("https://example.org/late.png")}},
        CandidateCase{"duplicatesKept",
                      "<link href=\"/a.png\" rel=\"icon\"><link href=\"/a.png\" rel=\"icon\">",
                      {QUrl("https://example.org/a.png"), QUrl("https://example.org/a.png")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaviconCandidates, AbsentHtmlGivesTheRootIcon) {
    // A page whose text could not be had is treated like a page without icon links, so the caller
    // still gets one address to try.
    EXPECT_EQ(QBFaviconFetcher::faviconCandidates(std::nullopt, kPage),
              QList<QUrl>{QUrl("https://example.org/favicon.ico")});
}

TEST(FaviconCandidates, OnlyTheFirst262144CharactersAreSearched) {
    const QString link = QStringLiteral("<link rel=\"icon\" href=\"/late.png\">");
    // The link is 34 characters long, so 262110 spaces go before it and its closing bracket is
    // character 262144, the last one searched. The other string has one more space, which pushes
    // that bracket past the limit and leaves the tag incomplete.
    const QString inside = QString(262144 - link.size(), u' ') + link;
    const QString outside = QString(262144 - link.size() + 1, u' ') + link;
    // The extraction step is called directly because faviconCandidates would replace an empty
    // result with the root icon and hide the difference.
    EXPECT_EQ(QBFaviconFetcher::extractFaviconURLsFrom(inside, kPage).size(), 1);
    EXPECT_TRUE(QBFaviconFetcher::extractFaviconURLsFrom(outside, kPage).isEmpty());
}

TEST(FaviconCandidates, OtherSchemesAreLoggedAsRejected) {
    LogCapture log;
    QBFaviconFetcher::extractFaviconURLsFrom(QStringLiteral("<link rel=\"icon\" href=\"file:///x.png\">"),
                                             kPage);
    // Matching the end of a line leaves open whatever stands before the level and category. The
    // count of one also catches a rejection that is logged twice.
    EXPECT_EQ(log.countEndingWith("[DEBUG][Favicon] rejectedScheme"), 1);
}

// --- Provided addresses and data URLs ---

struct ProvidedCase {
    const char* name;
    QString url;
    // Says whether the completion receives bytes; in both cases it must be called.
    bool yieldsImage;
    // The words expected after the common log prefix, each exactly once. An empty list checks
    // nothing, so it does not claim that the call was silent.
    QStringList logLines;
};

class ProvidedFaviconTest : public ::testing::TestWithParam<ProvidedCase> {};

TEST_P(ProvidedFaviconTest, DecodesOrRefusesWithoutRequests) {
    LogCapture log;
    auto loader = std::make_shared<quenbrook::test::ScriptedLoader>();
    // The outer optional tells whether the completion ran, the inner one whether it brought an
    // image. With a single level, a refusal would look the same as a completion that was never
    // called.
    std::optional<std::optional<QByteArray>> result;

    // The lambda writes to a local variable by reference, which relies on the completion running
    // before this function ends. Provided data URLs and refused addresses are expected to finish
    // inside the call itself.
    QBFaviconFetcher::fetchProvidedFavicon(
        QUrl(GetParam().url), loader,
        [&result](std::optional<QByteArray> data) { result = std::move(data); });

    // This stops the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(result.has_value()) << "must complete before returning";
    EXPECT_EQ(result->has_value(), GetParam().yieldsImage);
    // Neither decoding a data URL nor refusing an address may reach the loader.
    EXPECT_TRUE(loader->requests().isEmpty());
    for (const QString& line : GetParam().logLines) {
        EXPECT_EQ(log.countEndingWith("[DEBUG][Favicon] " + line), 1) << line.toStdString();
    }
}

// A refusal is logged twice: first the precise reason, then the general outcome. Data URLs end
// with dataURLDecodeFailed, other addresses with invalidFaviconURL. For example, an https address
// without a host gives missingHost and invalidFaviconURL, while ftp gives rejectedScheme and
// invalidFaviconURL. The notAnImage case has a proper separator and encoding, so it fails later,
// when the bytes turn out not to be a picture.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ProvidedFaviconTest,
    ::testing::Values(
        ProvidedCase{
            "base64Png", "data:image/png;base64," + QString::fromLatin1(pngImage(2, 2).toBase64()), true, {}},
        ProvidedCase{"percentSvg",
                     "data:image/svg+xml," + QString::fromLatin1(QUrl::toPercentEncoding(
                                                 QString::fromUtf8(quenbrook::test::svgImage(4, 4)))),
                     true,
                     {}},
        ProvidedCase{
            "noComma", "data:image/png;base64", false, {"dataURLMissingSeparator", "dataURLDecodeFailed"}},
        ProvidedCase{"notAnImage",
                     "data:text/plain;base64,aGVsbG8=",
                     false,
                     {"invalidImageData", "dataURLDecodeFailed"}},
        ProvidedCase{"ftp", "ftp://example.org/favicon.ico", false, {"rejectedScheme", "invalidFaviconURL"}},
        ProvidedCase{"file", "file:///tmp/icon.png", false, {"rejectedScheme", "invalidFaviconURL"}},
        ProvidedCase{"noHost", "https:///icon.png", false, {"missingHost", "invalidFaviconURL"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Stored form ---

struct SizeCase {
    const char* name;
    QByteArray data;
    // The expected pixel size after fitting the picture into a square of 128 with its proportions
    // kept.
    QSize stored;
};

class StorableIconTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StorableIconTest, PngOfAtMost128NeverEnlarged) {
    const std::optional<QByteArray> stored = QBFaviconFetcher::storableIconData(GetParam().data);
    ASSERT_TRUE(stored.has_value());
    // The stored form is PNG whatever format came in. The hex escape ends before the P, which is
    // not a hex digit, so the literal is the byte 0x89 followed by three letters.
    EXPECT_TRUE(stored->startsWith("\x89PNG"));
    EXPECT_EQ(quenbrook::test::decodedSize(*stored), GetParam().stored);
}

// Reduction scales both sides by one factor: 300 x 150 becomes 128 x 64. A side that would round
// to nothing stays at one pixel, as with 1 x 1000, whose width would be 0.128. An ICO is
// represented by its largest frame wherever that stands in the file, so 16, 48, 32 gives 48. An
// SVG has no pixels to blur and is drawn at full size, so 10 x 20 becomes 64 x 128.
INSTANTIATE_TEST_SUITE_P(
    Images, StorableIconTest,
    ::testing::Values(SizeCase{"large", pngImage(512, 512), QSize(128, 128)},
                      SizeCase{"small", pngImage(16, 16), QSize(16, 16)},
                      SizeCase{"wide", pngImage(300, 150), QSize(128, 64)},
                      SizeCase{"tallThin", pngImage(1, 1000), QSize(1, 128)},
                      SizeCase{"icoLargestFrame", quenbrook::test::multiSizeIco({16, 48, 32}), QSize(48, 48)},
                      SizeCase{"icoLargestFrameReduced", quenbrook::test::multiSizeIco({16, 256}),
                               QSize(128, 128)},
                      SizeCase{"svgRenderedAt128", quenbrook::test::svgImage(10, 20), QSize(64, 128)},
                      SizeCase{"webp", quenbrook::test::encodedImage(200, 100, "WEBP"), QSize(128, 64)},
                      SizeCase{"jpeg", quenbrook::test::encodedImage(40, 20, "JPEG"), QSize(40, 20)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorableIcon, DataThatIsNoImageGivesNothing) {
    EXPECT_FALSE(QBFaviconFetcher::storableIconData(QByteArray("<html>not an image</html>")));
    EXPECT_FALSE(QBFaviconFetcher::storableIconData(QByteArray()));
    // The overload for an already decoded picture must treat a null image like undecodable bytes.
    EXPECT_FALSE(QBFaviconFetcher::storableIconData(QImage()));
}

// A valid PNG header that announces `side` x `side` pixels.
QByteArray pngAnnouncing(quint32 side) {
    QByteArray png = pngImage(1, 1);
    // In a PNG the signature takes 8 bytes and the first chunk's length and type another 8, so the
    // width starts at byte 16 and the height at byte 20, both big-endian. The pixel data stays
    // that of a 1 x 1 image, which keeps the input tiny however large the announced size.
    qToBigEndian<quint32>(side, png.data() + 16);
    qToBigEndian<quint32>(side, png.data() + 20);
    return png;
}

struct RefusedIconCase {
    const char* name;
    QByteArray data;
};

class RefusedIcon : public ::testing::TestWithParam<RefusedIconCase> {};

// Page icons go through the program's one bounded decoder: a picture that would need more than its
// pixel limit, or an icon file with more frames than any icon has, gives nothing.
TEST_P(RefusedIcon, GivesNoImage) {
    EXPECT_FALSE(QBFaviconFetcher::imageFromData(GetParam().data));
}

// 8192 x 8192 is 67108864 pixels. 60000 x 60000 is 3600000000, which no longer fits a signed
// 32-bit integer, so a limit computed in that type would misjudge it. The frame list is built with
// parentheses to get 200 frames of size 16; braces would give a list of just the two numbers.
INSTANTIATE_TEST_SUITE_P(Limits, RefusedIcon,
                         ::testing::Values(RefusedIconCase{"pngAnnouncing8192Square", pngAnnouncing(8192)},
                                           RefusedIconCase{"pngAnnouncing60000Square", pngAnnouncing(60000)},
                                           RefusedIconCase{
                                               "icoWithMoreFramesThanAnIcon",
                                               quenbrook::test::multiSizeIco(QList<int>(200, 16))}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Trying candidates against loopback servers ---

class FaviconLoopbackTest : public quenbrook::test::LoopbackLoaderTest {
  protected:
    // Turns the asynchronous fetch into a blocking call. The tests pass an address on their own
    // server as trustedPage, since the candidates are loopback addresses too.
    std::optional<QByteArray> firstImage(const QList<QUrl>& urls, const QUrl& trustedPage = {}) {
        Handoff<std::optional<QByteArray>> handoff;
        QBFaviconFetcher::fetchFirstImage(urls, loader, handoff.setter(), trustedPage);
        auto result = handoff.wait();
        // An expectation rather than an assertion, because gtest assertions need a function
        // returning void. It is also what separates a completion that never ran from a fetch that
        // found no image, as both return an empty optional.
        EXPECT_TRUE(result.has_value()) << "the completion never ran";
        return result.value_or(std::nullopt);
    }

    // Runs the whole chain for one page: serve the markup, load it, decode the text, list the
    // candidates and try them. The result is delivered by the inner fetch, not by the page load.
    std::optional<QByteArray> iconOfPage(const QString& html) {
        server.setResponse("/page", LoopbackHTTPServer::page(html.toUtf8()));
        const QUrl page = server.url("/page");
        Handoff<std::optional<QByteArray>> handoff;
        // Taken once and captured by value, so the page callback can hand it on to the second,
        // nested fetch.
        auto set = handoff.setter();
        loader->loadData(
            QBFaviconFetcher::pageRequest(page, 10.0),
            [this, page, set](std::optional<QByteArray> body, auto, auto) {
                // The page's own host goes along as the trusted one. That lets icons on the same
                // loopback server load, while an icon on a different loopback address is blocked.
                QBFaviconFetcher::fetchFirstImage(
                    QBFaviconFetcher::faviconCandidates(QBFaviconFetcher::decodePageText(body), page), loader,
                    set, page.host());
            });
        auto result = handoff.wait();
        EXPECT_TRUE(result.has_value()) << "the completion never ran";
        return result.value_or(std::nullopt);
    }
};

TEST_F(FaviconLoopbackTest, IconLinksAreTriedInOrderUntilOneIsAnImage) {
    server.setResponse("/broken.png", LoopbackHTTPServer::page("<html>oops</html>"));
    server.setResponse("/good.png", LoopbackHTTPServer::image(pngImage(24, 24)));
    server.setResponse("/unused.png", LoopbackHTTPServer::image(pngImage(8, 8)));

    // The link to /unused.png comes first in the markup but has rel before href, so it is listed
    // last. The order tried is missing, broken, good, and the search ends there.
    const auto icon = iconOfPage(
        "<link rel=\"icon\" href=\"/unused.png\"><link href=\"/missing.png\" rel=\"icon\">"
        "<link href=\"/broken.png\" rel=\"icon\"><link href=\"/good.png\" rel=\"icon\">");

    // The bytes come back as served; shrinking to the stored form is a separate step.
    EXPECT_EQ(icon, pngImage(24, 24));
    EXPECT_EQ(server.hits("/missing.png"), 1);
    EXPECT_EQ(server.hits("/broken.png"), 1);
    EXPECT_EQ(server.hits("/unused.png"), 0);
    // The root icon is not added behind links that were found.
    EXPECT_EQ(server.hits("/favicon.ico"), 0);
}

TEST_F(FaviconLoopbackTest, RootIconOnlyForAPageWithoutIconLinks) {
    const QByteArray ico = quenbrook::test::multiSizeIco({16, 32});
    server.setResponse("/favicon.ico", LoopbackHTTPServer::image(ico, "image/x-icon"));

    const auto icon = iconOfPage("<html><head><link rel=\"stylesheet\" href=\"/s.css\"></head></html>");

    // The ICO is returned unchanged, with both frames, and not converted to PNG.
    EXPECT_EQ(icon, ico);
    EXPECT_EQ(server.hits("/favicon.ico"), 1);
    EXPECT_EQ(server.hits("/s.css"), 0);
}

TEST_F(FaviconLoopbackTest, StalledFirstCandidateTimesOutAndTheSecondWins) {
    LogCapture log;
    server.setResponse("/slow.png", LoopbackHTTPServer::stalled());
    server.setResponse("/fast.png", LoopbackHTTPServer::image(pngImage(10, 10)));
    // Has to be set before the fetch starts. It shortens the wait for a server that accepts the
    // request and then sends nothing.
    useIdleLimit(500ms);

    const auto icon = firstImage({server.url("/slow.png"), server.url("/fast.png")}, server.url("/"));

    EXPECT_EQ(icon, pngImage(10, 10));
    // One timeout belongs to the stalled address; the second candidate must not add another.
    EXPECT_EQ(log.countEndingWith("[DEBUG][Favicon] fetchTimedOut"), 1);
}

TEST_F(FaviconLoopbackTest, IconLinkToAnotherLoopbackServerIsBlocked) {
    LogCapture log;
    LoopbackHTTPServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    // Without a listening server, the later count of zero connections would prove nothing.
    ASSERT_TRUE(other.isListening());
    other.setResponse("/icon.png", LoopbackHTTPServer::image(pngImage(8, 8)));

    const auto icon = iconOfPage("<link rel=\"icon\" href=\"" + other.url("/icon.png").toString() + "\">");

    EXPECT_FALSE(icon);
    // Counting connections is stricter than counting hits: the block has to come before a socket
    // is opened, not just before a request is sent.
    EXPECT_EQ(other.connections(), 0);
    EXPECT_EQ(log.countEndingWith("[DEBUG][Favicon] fetchBlocked"), 1);
}

TEST_F(FaviconLoopbackTest, RedirectOfAnIconToAnotherLoopbackServerIsBlocked) {
    LogCapture log;
    LoopbackHTTPServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(other.isListening());
    other.setResponse("/icon.png", LoopbackHTTPServer::image(pngImage(8, 8)));
    server.setResponse("/hop.png", LoopbackHTTPServer::redirect(other.url("/icon.png")));

    const auto icon = iconOfPage("<link rel=\"icon\" href=\"/hop.png\">");

    EXPECT_FALSE(icon);
    // The first hop is on the trusted host and is requested as usual. The check has to be repeated
    // for the redirect target, which is where this load stops.
    EXPECT_EQ(server.hits("/hop.png"), 1);
    EXPECT_EQ(other.connections(), 0);
    EXPECT_EQ(log.countEndingWith("[DEBUG][Favicon] fetchBlocked"), 1);
}

TEST_F(FaviconLoopbackTest, FileIconLinkIsNeverRead) {
    LogCapture log;
    QTemporaryDir dir;
    QFile file(dir.filePath("icon.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A real, decodable picture is written, so an empty result cannot come from a missing or
    // broken file.
    file.write(pngImage(8, 8));
    // Closing flushes the data to disk before the page refers to it.
    file.close();

    const auto icon =
        iconOfPage("<link rel=\"icon\" href=\"" + QUrl::fromLocalFile(file.fileName()).toString() + "\">");

    EXPECT_FALSE(icon);
    EXPECT_EQ(log.countEndingWith("[DEBUG][Favicon] rejectedScheme"), 1);
    EXPECT_EQ(server.hits("/favicon.ico"), 1);  // the page had no usable link
}

TEST_F(FaviconLoopbackTest, DataIconLinkIsDecodedWithoutARequest) {
    const QByteArray png = pngImage(6, 6);

    const auto icon = iconOfPage("<link rel=\"icon\" href=\"data:image/png;base64," +
                                 QString::fromLatin1(png.toBase64()) + "\">");

    // The decoded bytes are returned exactly as they were embedded.
    EXPECT_EQ(icon, png);
    EXPECT_EQ(server.totalHits(), 1);  // the page only
}

TEST_F(FaviconLoopbackTest, AtMostEightCandidatesAreTried) {
    QList<QUrl> urls;
    for (int i = 0; i < 10; ++i) {
        urls.append(server.url(QStringLiteral("/c%1.png").arg(i)));
    }
    // Of the ten addresses, just the last one has an image. The attempts end after c0 to c7, so it
    // is never reached; with a higher limit the result would not be empty.
    server.setResponse("/c9.png", LoopbackHTTPServer::image(pngImage(4, 4)));

    EXPECT_FALSE(firstImage(urls, server.url("/")));
    EXPECT_EQ(server.totalHits(), 8);
}

TEST_F(FaviconLoopbackTest, IconOverOneMebibyteIsRefused) {
    QByteArray png = pngImage(4, 4);
    // The padding alone is 1126400 bytes, more than the 1048576 of one mebibyte. It follows the
    // end of the PNG data, where decoders stop reading, so size is the reason for the refusal and
    // not a damaged picture.
    png.append(QByteArray(1100 * 1024, '\0'));
    server.setResponse("/huge.png", LoopbackHTTPServer::image(png));

    EXPECT_FALSE(firstImage({server.url("/huge.png")}, server.url("/")));
}

// The class operations use the process-wide loader and its real guard: the page the caller named
// may be local, an icon address given on its own may not.
TEST(FaviconSharedLoader, NamedPageMayBeLocalButAGivenIconAddressMayNot) {
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.isListening());
    server.setResponse("/page", LoopbackHTTPServer::page("<link rel=\"icon\" href=\"/i.png\">"));
    server.setResponse("/i.png", LoopbackHTTPServer::image(pngImage(12, 12)));

    Handoff<std::optional<QByteArray>> forPage;
    QBFaviconFetcher::fetchFaviconFor(server.url("/page"), forPage.setter());
    // Comparing with a doubly wrapped value demands both that the completion ran and that it
    // delivered these bytes.
    EXPECT_EQ(forPage.wait(), std::optional<std::optional<QByteArray>>(pngImage(12, 12)));

    // Created after the page fetch, so the count below covers the second call alone.
    LogCapture log;
    Handoff<std::optional<QByteArray>> fromAddress;
    QBFaviconFetcher::fetchFaviconFrom(server.url("/i.png"), fromAddress.setter());
    const auto given = fromAddress.wait();
    ASSERT_TRUE(given.has_value()) << "the completion never ran";
    EXPECT_FALSE(given->has_value());
    // Still the one hit from the page fetch: the direct request was stopped before it reached the
    // server.
    EXPECT_EQ(server.hits("/i.png"), 1);
    EXPECT_EQ(log.countEndingWith("[DEBUG][Favicon] fetchBlocked"), 1);
}

}  // namespace
