// From a quenbrook-add request to the stored item: limit, filter, title and icon, hand-over.
#include "WaitFor.h"
#include "capture/URLAddEnvironment.h"
#include "capture/URLAddPipeline.h"
#include "capture/URLFilteringCache.h"
#include "capture/URLSchemeRateLimiter.h"

#include "DesktopEntryFixture.h"
#include "LogCapture.h"
#include "TempHome.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace quenbrook;
using quenbrook::test::LogCapture;
using quenbrook::test::TempHome;

namespace {

// Scheme handlers come from fake desktop entries (GIO reads the XDG variables once, before main).
const quenbrook::test::DesktopEntryFixture& fixture = quenbrook::test::DesktopEntryFixture::install();

// Title, icon and source are optional so that a missing value can be told from an empty one.
struct StoredItem {
    QString url;
    std::optional<QString> title;
    std::optional<QByteArray> icon;
    std::optional<QString> source;
    QString diagnosticID;
};

// The environment's outside pieces, recording what they are asked.
struct FakePieces {
    // Guards the records and answers while the environment's callbacks use them, whichever thread
    // those run on.
    std::mutex mutex;
    std::vector<StoredItem> stored;
    std::vector<std::pair<QUrl, bool>> pageFetches;  // page, needs title
    std::vector<QUrl> faviconFetches;
    // Replies handed to the pipeline; a test sets them before it submits.
    URLAddEnvironment::PageMetadata pageAnswer;
    std::optional<QByteArray> faviconAnswer;
    QStringList notedExtensions;

    size_t storedCount() {
        std::lock_guard lock(mutex);
        return stored.size();
    }
};

// Shrinks large images and leaves small ones at their size: 256 by 64 is bounded to 128 by 64, and
// keeping the aspect ratio makes it 128 by 32. A null image cannot be saved and gives nullopt.
std::optional<QByteArray> pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.scaled(image.size().boundedTo(QSize(128, 128)), Qt::KeepAspectRatio).save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return bytes;
}

class SubmissionTest : public ::testing::Test {
  public:
    // Also called by hand between table rows, where it gives empty rules and a fresh limiter but
    // leaves trackingEnabled, now and the recorded pieces as they are.
    void SetUp() override {
        // What the program's icon set-up does before the first lookup: offscreen runs have no theme.
        QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        useRules(URLFilteringCache::Snapshot{});
        // The limiter reads the fixture's now instead of the real clock, so tests move time
        // without sleeping.
        limiter = std::make_unique<URLSchemeRateLimiter>([this] { return now; });
    }

    // The loader completes inside the call that starts the load, so decisions are immediate and an
    // item can be stored before the submission returns. The rules are copied into the loader
    // because it outlives the argument. Call this before environment(), which copies the filter
    // pointer.
    void useRules(URLFilteringCache::Snapshot rules) {
        filter = URLFilteringCache::create(
            [rules](URLFilteringCache::LoadCompletion completion) { completion(rules); },
            [this] { return trackingEnabled.load(); }, platform::DispatchQueue::main());
    }

    // The callbacks and the limiter are held by plain pointers into the fixture, so an environment
    // must not be used after it. A new one can be made for each request, because the records and
    // the limiter's count stay in the fixture.
    URLAddEnvironment environment() {
        URLAddEnvironment env;
        FakePieces* p = &pieces;
        env.fetchPageMetadata = [p](const QUrl& page, bool needsTitle, const std::optional<QUrl>&,
                                    const QString&, URLAddEnvironment::PageMetadataCompletion completion) {
            URLAddEnvironment::PageMetadata answer;
            {
                std::lock_guard lock(p->mutex);
                p->pageFetches.push_back({page, needsTitle});
                answer = p->pageAnswer;
            }
            // Runs after the lock is released: the pipeline may go straight on to addURLItem,
            // which locks the same mutex.
            completion(answer);
        };
        env.fetchProvidedFavicon = [p](const QUrl& url, URLAddEnvironment::DataCompletion completion) {
            std::optional<QByteArray> answer;
            {
                std::lock_guard lock(p->mutex);
                p->faviconFetches.push_back(url);
                answer = p->faviconAnswer;
            }
            completion(answer);
        };
        env.storableIconData = &pngOf;
        env.addURLItem = [p](const QString& url, const std::optional<QString>& title,
                             const std::optional<QByteArray>& icon, const std::optional<QString>& source,
                             const QString& id, URLAddEnvironment::ItemCompletion completion) {
            {
                std::lock_guard lock(p->mutex);
                p->stored.push_back({url, title, icon, source, id});
            }
            completion();
        };
        env.noteExtensionUsed = [p](const QString& browserName) {
            std::lock_guard lock(p->mutex);
            p->notedExtensions << browserName;
        };
        env.filter = filter;
        env.limiter = limiter.get();
        return env;
    }

    TempHome home;
    FakePieces pieces;
    std::atomic<bool> trackingEnabled{true};
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // Declared after trackingEnabled and now, which their functions read, so these are destroyed
    // first.
    std::shared_ptr<URLFilteringCache> filter;
    std::unique_ptr<URLSchemeRateLimiter> limiter;
};

TEST_F(SubmissionTest, ARequestWithATitleIsStoredWithItsSource) {
    LogCapture log;
    URLAddPipeline::handleAddURL(
        QStringLiteral("quenbrook-add://url?url=https%3A%2F%2Fexample.org%2Fa&title=A%20B&browser=chrome"),
        environment());
    // The fakes answer at once, so the item is there when the call returns.
    ASSERT_EQ(pieces.storedCount(), 1u);
    const StoredItem item = pieces.stored.front();
    EXPECT_EQ(item.url, "https://example.org/a");
    EXPECT_EQ(item.title, "A B");
    EXPECT_EQ(item.source, "Chrome");
    EXPECT_FALSE(item.icon.has_value());
    // The page is still fetched for its icon although the title is known.
    ASSERT_EQ(pieces.pageFetches.size(), 1u);
    EXPECT_FALSE(pieces.pageFetches.front().second);  // no title fetch: a title was given
    // The pipeline makes the request's ID itself here, so the prefix is taken from the stored
    // item.
    const QString prefix = QStringLiteral("[DEBUG][Capture] request=") + item.diagnosticID;
    EXPECT_TRUE(log.lines().contains(prefix + " received"));
    EXPECT_TRUE(log.lines().contains(prefix + " filter=allow"));
    EXPECT_TRUE(log.lines().contains(prefix + " completed icon=automatic"));
}

// The parameter is decoded exactly once: %257e becomes %7e. A second pass would turn that into a
// tilde, which is a different text even if the address is equivalent.
TEST_F(SubmissionTest, TheStoredAddressIsTheTextAsReceived) {
    // Qt would lower-case the host and rewrite the escape; the item's address must stay as sent.
    URLAddPipeline::handleAddURL(QStringLiteral("quenbrook-add://url?url=https%3A%2F%2FExample.ORG%2F%257e"),
                                 environment());
    ASSERT_EQ(pieces.storedCount(), 1u);
    EXPECT_EQ(pieces.stored.front().url, "https://Example.ORG/%7e");
}

// A given title wins over the page's. A page without a title gives the text Untitled URL, but one
// whose title is just blanks gives no title, since cleaning leaves nothing. The third field of the
// answer, not the presence of an icon, decides between the labels provided and automatic: R2 has
// an icon and is still automatic.
TEST_F(SubmissionTest, WebTitlesAndIcons) {
    struct Case {
        const char* name;
        URLAddParameters parameters;
        URLAddEnvironment::PageMetadata answer;
        std::optional<QString> title;
        const char* label;
    };
    // These bytes are not an image, so the comparison below shows that the page's icon is passed
    // on untouched.
    const QByteArray icon("icon-bytes");
    const Case cases[] = {
        {"Untitled",
         {"R1", std::nullopt, "https://e.org/", std::nullopt, std::nullopt},
         {},
         "Untitled URL",
         "automatic"},
        {"FetchedTitleCleaned",
         {"R2", std::nullopt, "https://e.org/", std::nullopt, std::nullopt},
         {QStringLiteral(" Page\nTitle "), icon, false},
         "Page Title",
         "automatic"},
        {"GivenTitleWins",
         {"R3", "Mine", "https://e.org/", std::nullopt, std::nullopt},
         {QStringLiteral("Theirs"), icon, true},
         "Mine",
         "provided"},
        {"BlankFetchedTitle",
         {"R4", std::nullopt, "HTTPS://e.org/", std::nullopt, std::nullopt},
         {QStringLiteral("   "), std::nullopt, false},
         std::nullopt,
         "automatic"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        pieces.pageAnswer = c.answer;
        // The rows share one fixture, so the previous row's item has to go before the count of one
        // can hold.
        pieces.stored.clear();
        EXPECT_EQ(URLAddPipeline::submitURLAdd(c.parameters, environment()),
                  URLAddSubmissionResult::accepted());
        ASSERT_EQ(pieces.storedCount(), 1u) << c.name;
        EXPECT_EQ(pieces.stored.front().title, c.title) << c.name;
        EXPECT_EQ(pieces.stored.front().icon, c.answer.faviconData) << c.name;
        EXPECT_TRUE(log.lines().contains(QStringLiteral("[DEBUG][Capture] request=") +
                                         c.parameters.diagnosticID + " completed icon=" + c.label))
            << c.name;
    }
}

// Without a web page to ask, the icon comes from the sender if one was given and can be had, and
// otherwise from the address's scheme. The icon text unknown in F2 counts as none given, so
// nothing is fetched. F4 gives an icon, its one fetch returns nothing, and the scheme's icon takes
// its place.
TEST_F(SubmissionTest, AddressesWithoutAPageGetIconsByScheme) {
    struct Case {
        const char* name;
        URLAddParameters parameters;
        std::optional<QByteArray> faviconAnswer;
        bool expectFaviconFetch;
        const char* label;
    };
    const Case cases[] = {
        {"Ftp",
         {"F1", std::nullopt, "ftp://files.example.org/file", std::nullopt, std::nullopt},
         std::nullopt,
         false,
         "scheme"},
        {"Mailto",
         {"F2", "Mail", "mailto:someone@example.org", "unknown", std::nullopt},
         std::nullopt,
         false,
         "scheme"},
        {"File",
         {"F3", std::nullopt, "file:///tmp", std::nullopt, std::nullopt},
         std::nullopt,
         false,
         "scheme"},
        {"ProvidedIconFails",
         {"F4", std::nullopt, "ftp://h/x", "data:image/png;base64,AAAA", std::nullopt},
         std::nullopt,
         true,
         "scheme"},
        {"ProvidedIcon",
         {"F5", std::nullopt, "sftp://h/x", "https://h/i.png", std::nullopt},
         QByteArray("png"),
         true,
         "provided"},
        {"OtherSchemeHandlerIcon",
         {"F6", std::nullopt, "custom://open?x=1", std::nullopt, std::nullopt},
         std::nullopt,
         false,
         "scheme"},
        {"NoHandler",
         {"F7", std::nullopt, "tel:+15550100", std::nullopt, std::nullopt},
         std::nullopt,
         false,
         "scheme"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        pieces.stored.clear();
        pieces.pageFetches.clear();
        pieces.faviconFetches.clear();
        pieces.faviconAnswer = c.faviconAnswer;
        EXPECT_EQ(URLAddPipeline::submitURLAdd(c.parameters, environment()),
                  URLAddSubmissionResult::accepted());
        ASSERT_EQ(pieces.storedCount(), 1u) << c.name;
        const StoredItem item = pieces.stored.front();
        EXPECT_TRUE(pieces.pageFetches.empty()) << c.name;  // no page is fetched for these
        EXPECT_EQ(pieces.faviconFetches.size(), c.expectFaviconFetch ? 1u : 0u) << c.name;
        // A missing title stays missing here; the Untitled URL text is used for web pages.
        EXPECT_EQ(item.title, c.parameters.title) << c.name;
        // Stops the test before the dereferences below if a scheme got no icon; even the tel
        // address must have one.
        ASSERT_TRUE(item.icon.has_value()) << c.name;
        if (c.faviconAnswer) {
            EXPECT_EQ(*item.icon, *c.faviconAnswer);
        } else {
            const QImage image = QImage::fromData(*item.icon, "PNG");
            EXPECT_FALSE(image.isNull()) << c.name;
            EXPECT_LE(std::max(image.width(), image.height()), 128) << c.name;
            // The custom scheme's handler names a plain red icon; the others come from the theme.
            const bool red = image.pixelColor(image.width() / 2, image.height() / 2) == QColor(Qt::red);
            EXPECT_EQ(red, QLatin1String(c.name) == QLatin1String("OtherSchemeHandlerIcon")) << c.name;
        }
        const QString prefix = QStringLiteral("[DEBUG][Capture] request=") + c.parameters.diagnosticID;
        EXPECT_TRUE(log.lines().contains(prefix + " completed icon=" + c.label)) << c.name;
        // The fallback line is due just when a fetch was tried and failed: F4 has it, F5 got its
        // icon, and F1 had none to try.
        EXPECT_EQ(log.lines().contains(prefix + " iconFallback=scheme"),
                  c.expectFaviconFetch && !c.faviconAnswer)
            << c.name;
    }
}

TEST_F(SubmissionTest, RefusalsStoreNothing) {
    struct Case {
        const char* name;
        QString request;
        std::function<void(SubmissionTest&)> prepare;
        const char* logged;
    };
    // The host must be exactly url in lower case, so URL and an empty host are both refused. The
    // rule chrome also catches the browser name Google Chrome.
    const Case cases[] = {
        {"OwnScheme", "quenbrook-add://url?url=quenbrook-empty-list:", nullptr,
         "[DEBUG][Capture] disallowedScheme"},
        {"Script", "quenbrook-add://url?url=javascript:alert(1)", nullptr,
         "[WARN][Capture] invalidURLFormat"},
        {"BlockedSource", "quenbrook-add://url?url=https://e.org/&browser=Google%20Chrome",
         [](SubmissionTest& t) {
             t.useRules({{"chrome"}, {}, {}});
         },
         " filter=reject"},
        {"TrackingOff", "quenbrook-add://url?url=https://e.org/",
         [](SubmissionTest& t) { t.trackingEnabled = false; },
         "[DEBUG][URLFilter] rejected reason=tracking-disabled"},
        {"CapitalHost", "quenbrook-add://URL?url=https://e.org/", nullptr, "[WARN][Capture] unsupportedHost"},
        {"EmptyHost", "quenbrook-add:///?url=https://e.org/", nullptr, "[WARN][Capture] unsupportedHost"},
    };
    for (const Case& c : cases) {
        // Gives the row its own limiter and undoes the rules of the BlockedSource row;
        // trackingEnabled is not part of SetUp and is reset separately.
        SetUp();
        trackingEnabled = true;
        if (c.prepare) {
            // Must come before environment(), which takes the filter as it is at that moment.
            c.prepare(*this);
        }
        LogCapture log;
        pieces.stored.clear();
        URLAddPipeline::handleAddURL(c.request, environment());
        // Lets queued work finish, so an item stored late would still be counted.
        ASSERT_TRUE(test::drainMainQueue());
        EXPECT_EQ(pieces.storedCount(), 0u) << c.name;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.name << "\n"
                                                                 << log.lines().join('\n').toStdString();
    }
}

TEST_F(SubmissionTest, SubmissionResults) {
    EXPECT_EQ(URLAddPipeline::submitURLAdd({"S1", std::nullopt, "not a url", std::nullopt, std::nullopt},
                                           environment()),
              URLAddSubmissionResult::invalidURL("not a url"));
    trackingEnabled = false;
    EXPECT_EQ(URLAddPipeline::submitURLAdd({"S2", "t", "https://e.org/", std::nullopt, std::nullopt},
                                           environment()),
              URLAddSubmissionResult::filtered());
    trackingEnabled = true;
    // A filter whose rules fail to load answers later with "unavailable": accepted now, dropped then.
    LogCapture log;
    // The failure is posted to the main queue, so the filter has no rules yet when S3 is
    // submitted. The request is therefore deferred, and the caller gets accepted before the
    // decision is known.
    auto failing = URLFilteringCache::create(
        [](URLFilteringCache::LoadCompletion completion) {
            platform::DispatchQueue::main().async(
                [completion] { completion(platform::Error(QStringLiteral("Store"), 1)); });
        },
        [] { return true; }, platform::DispatchQueue::main());
    auto env = environment();
    env.filter = failing;
    EXPECT_EQ(URLAddPipeline::submitURLAdd({"S3", "t", "https://e.org/", std::nullopt, std::nullopt}, env),
              URLAddSubmissionResult::accepted());
    // Runs the event loop so that the failed load can reach the waiting request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("request=S3 filter=unavailable"); }, 5000));
    EXPECT_TRUE(log.lines().contains("[WARN][Capture] request=S3 filter=unavailable"));
    EXPECT_TRUE(log.lines().contains("[DEBUG][Capture] request=S3 filter=deferred"));
    EXPECT_EQ(pieces.storedCount(), 0u);
}

// Requests are admitted at 0, 100 and so on up to 5900 ms, and the loop leaves the clock at 6000
// ms, where the next is refused. At 59900 ms the first still counts. At 60000 ms it drops out and
// one request gets in, but the one after it is refused, because the second admission, from 100 ms,
// is just 59900 ms old.
TEST_F(SubmissionTest, SixtyRequestsPerMinute) {
    LogCapture log;
    const QString request = QStringLiteral("quenbrook-add://url?url=https://e.org/");
    for (int i = 0; i < 60; ++i) {
        URLAddPipeline::handleAddURL(request, environment());
        now += std::chrono::milliseconds(100);
    }
    EXPECT_EQ(pieces.storedCount(), 60u);
    // The caller learns of the refusal, so whoever handed the page over can say it failed.
    EXPECT_EQ(URLAddPipeline::handleAddURL(request, environment()), URLAddSubmissionResult::rateLimited());
    EXPECT_EQ(pieces.storedCount(), 60u);
    EXPECT_TRUE(log.lines().contains("[WARN][Capture] Rate limit exceeded for URL scheme requests"));
    EXPECT_TRUE(log.lines().contains(
        "[DEBUG][Capture] notificationRequired reason=Rate limit exceeded for URL scheme requests"));
    // Refused requests do not count: once the oldest admitted one is 60 s old, one more gets in.
    now += std::chrono::milliseconds(53900);
    URLAddPipeline::handleAddURL(request, environment());
    EXPECT_EQ(pieces.storedCount(), 60u);
    now += std::chrono::milliseconds(100);  // exactly 60.0 s after the first
    EXPECT_EQ(URLAddPipeline::handleAddURL(request, environment()), URLAddSubmissionResult::accepted());
    EXPECT_EQ(pieces.storedCount(), 61u);
    URLAddPipeline::handleAddURL(request, environment());
    EXPECT_EQ(pieces.storedCount(), 61u);
}

// Safari Browser is shortened to Safari before it is stored and noted. The list comparison also
// shows that Safari was noted once and Chrome not at all.
TEST_F(SubmissionTest, PagesFromSafariNoteItsExtension) {
    URLAddPipeline::handleAddURL(
        QStringLiteral("quenbrook-add://url?url=https://e.org/&browser=Safari%20Browser"), environment());
    // Other browsers' extensions send through the local API, not the scheme.
    URLAddPipeline::handleAddURL(QStringLiteral("quenbrook-add://url?url=https://f.org/&browser=Chrome"),
                                 environment());
    ASSERT_EQ(pieces.storedCount(), 2u);
    EXPECT_EQ(pieces.stored.front().source, "Safari");
    EXPECT_EQ(pieces.notedExtensions, QStringList{"Safari"});
}

}  // namespace
