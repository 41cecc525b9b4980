#include "shell/ui/QBURLInputWindowController.h"

#include "CaseNames.h"
#include "FixtureGuard.h"
#include "LogCapture.h"
#include "LoopbackHTTPServer.h"
#include "SlowPageServer.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/net/CurlURLLoader.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using quenbrook::QBURLInputWindowController;
using quenbrook::platform::CurlURLLoader;
using quenbrook::test::CaseNameOf;
using quenbrook::test::drainMainQueue;
using quenbrook::test::FixtureGuard;
using quenbrook::test::LogCapture;
using quenbrook::test::LoopbackHTTPServer;
using quenbrook::test::SlowPageServer;
using quenbrook::test::TempHome;
using quenbrook::test::waitUntil;

namespace {

QByteArray pngBytes(QColor color) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct AddedItem {
    QString url;
    QString title;
    std::optional<QByteArray> favicon;
};

// Knows how many reads it passed on are still running: a read counts until its completion has returned,
// so a read started from inside another's completion (the icon after its page) keeps the count above
// zero. The fixture waits for zero before its server and home go: a read failing later, against a
// closed port, would have the loader's thread read the environment (libc's error text) while the
// next test's home rewrites it, and glibc's getenv does not survive a concurrent setenv.
class InFlightLoader : public quenbrook::platform::URLDataLoading {
  public:
    explicit InFlightLoader(std::shared_ptr<URLDataLoading> inner) : inner_(std::move(inner)) {}
    void loadData(const quenbrook::platform::URLRequest& request, Completion completion) override {
        startLoad(request, std::move(completion));
    }
    std::shared_ptr<quenbrook::platform::URLLoadTask> startLoad(
        const quenbrook::platform::URLRequest& request, Completion completion) override {
        running_->fetch_add(1);
        return inner_->startLoad(request, [running = running_, completion = std::move(completion)](
                                              std::optional<QByteArray> data,
                                              std::optional<quenbrook::platform::URLResponse> response,
                                              std::optional<quenbrook::platform::Error> error) {
            completion(std::move(data), std::move(response), std::move(error));
            running->fetch_sub(1);
        });
    }
    int running() const { return running_->load(); }

  private:
    std::shared_ptr<URLDataLoading> inner_;
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};

// Counts the page reads the window itself makes.
class CountingLoader : public quenbrook::platform::URLDataLoading {
  public:
    explicit CountingLoader(std::shared_ptr<URLDataLoading> inner) : inner_(std::move(inner)) {}
    void loadData(const quenbrook::platform::URLRequest& request, Completion completion) override {
        startLoad(request, std::move(completion));
    }
    std::shared_ptr<quenbrook::platform::URLLoadTask> startLoad(
        const quenbrook::platform::URLRequest& request, Completion completion) override {
        ++reads;
        return inner_->startLoad(request, std::move(completion));
    }
    std::atomic<int> reads{0};

  private:
    std::shared_ptr<URLDataLoading> inner_;
};

struct Finished {
    std::optional<QString> url;
    std::optional<QString> title;
};

// A loader kept for the whole process, as the program keeps its shared one: a completion may still be
// releasing what it holds on the loader's queue after the test, and must never drop the last reference to
// the loader on the loader's own thread.
std::shared_ptr<CurlURLLoader> processLifetimeLoader(const CurlURLLoader::Options& options) {
    static auto* kept = new std::vector<std::shared_ptr<CurlURLLoader>>();
    kept->push_back(std::make_shared<CurlURLLoader>(options));
    return kept->back();
}

// The window against a loopback web site, with the real loader whose guard admits only that site; what
// would be stored and what the caller hears are recorded.
class URLInputWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        CurlURLLoader::Options options;
        options.guard = std::make_shared<FixtureGuard>(server.address(), server.port());
        options.idleTimeoutOverride = std::chrono::seconds(5);
        QBURLInputWindowController::Services services;
        auto loader = std::make_shared<InFlightLoader>(processLifetimeLoader(options));
        allReads = loader;
        pageLoader = std::make_shared<CountingLoader>(loader);
        services.loader = pageLoader;
        services.fetchFavicon = [loader](const QUrl& page,
                                         QBURLInputWindowController::FaviconCompletion done) {
            QBURLInputWindowController::fetchFavicon(loader, page, std::move(done));
        };
        services.addURLItem = [this](const QString& url, const QString& title,
                                     const std::optional<QByteArray>& favicon) {
            added.push_back({url, title, favicon});
        };
        controller = std::make_unique<QBURLInputWindowController>(services);
    }

    // Every read this test started (the icon reads the window starts on its own too) has ended and
    // what it queued for the main thread has run, while the window, the site and the home still exist.
    void TearDown() override {
        if (allReads) {
            EXPECT_TRUE(waitUntil([&] { return allReads->running() == 0; }));
        }
        EXPECT_TRUE(drainMainQueue());
    }

    void show() {
        controller->showURLInputWithCompletion(
            [this](std::optional<QString> url, std::optional<QString> title) {
                finished.push_back({std::move(url), std::move(title)});
            });
    }

    // Types the address and waits until the page read it started has completed.
    bool typeURLAndWait(const QString& path) {
        const int before = server.hits(path);
        controller->urlTextField()->setText(server.url(path).toString());
        return waitUntil([&] { return server.hits(path) > before && !controller->isFetching(); }) &&
               drainMainQueue();
    }

    TempHome home;
    LoopbackHTTPServer server;
    std::shared_ptr<InFlightLoader> allReads;
    std::shared_ptr<CountingLoader> pageLoader;
    std::unique_ptr<QBURLInputWindowController> controller;
    std::vector<AddedItem> added;
    std::vector<Finished> finished;
};

// --- Address check ---

struct ValidityCase {
    const char* name;
    QString text;
    bool valid;
};

class URLValidityTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(URLValidityTest, Judges) {
    EXPECT_EQ(QBURLInputWindowController::isValidURL(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Addresses, URLValidityTest,
                         ::testing::Values(ValidityCase{"http", "http://example.org/a", true},
                                           ValidityCase{"https", "https://example.org", true},
                                           ValidityCase{"capital scheme", "HTTP://example.org", false},
                                           ValidityCase{"mixed case scheme", "Https://example.org", false},
                                           ValidityCase{"ftp", "ftp://example.org/file", false},
                                           ValidityCase{"no scheme", "example.org", false},
                                           ValidityCase{"empty", "", false},
                                           ValidityCase{"spaces", "http://exa mple.org", false}),
                         CaseNameOf());

// --- Titles read from a page ---

struct TitleCase {
    const char* name;
    QByteArray html;
    QString title;  // empty: none
};

class URLInputTitleTest : public URLInputWindowTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(URLInputTitleTest, FillsTheTitleField) {
    server.setResponse(QStringLiteral("/page"), LoopbackHTTPServer::page(GetParam().html));
    show();
    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/page")));

    EXPECT_EQ(controller->titleTextField()->text(), GetParam().title);
    EXPECT_EQ(controller->addButton()->isEnabled(), !GetParam().title.isEmpty());
    EXPECT_FALSE(controller->progressIndicator()->isVisible());
    EXPECT_TRUE(controller->statusTextField()->text().isEmpty());
    // A completed read never starts another, also when the page had no title.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(pageLoader->reads.load(), 1);
    EXPECT_FALSE(controller->isFetching());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, URLInputTitleTest,
    ::testing::Values(
        TitleCase{"escaped ampersand", "<html><head><title>Tom &amp; Jerry</title></head></html>",
                  "Tom & Jerry"},
        TitleCase{"ampersand then lt", "<title>A &amp;lt; B</title>", "A < B"},
        TitleCase{"other entities stay", "<title>A&nbsp;B &quot;C&quot; &#39;D&#39;</title>",
                  "A&nbsp;B \"C\" 'D'"},
        TitleCase{"capitals attributes indented",
                  "<HTML><HEAD><TITLE lang=\"en\" data-x='1'>\n      Indented Title\n    </TITLE></HEAD>",
                  "Indented Title"},
        TitleCase{"no title", "<html><body>nothing here</body></html>", ""},
        TitleCase{"empty title", "<title></title>", ""},
        TitleCase{"white space title", "<title>   \n  </title>", ""},
        TitleCase{"title with markup", "<title>a <b>bold</b> move</title>", ""}),
    CaseNameOf());

TEST_F(URLInputWindowTest, FoundTitleReplacesTypedOne) {
    server.setResponse(QStringLiteral("/page"), LoopbackHTTPServer::page("<title>From the page</title>"));
    show();
    const int before = server.hits(QStringLiteral("/page"));
    controller->urlTextField()->setText(server.url(QStringLiteral("/page")).toString());
    controller->titleTextField()->setText(QStringLiteral("typed by hand"));
    ASSERT_TRUE(waitUntil(
        [&] { return server.hits(QStringLiteral("/page")) > before && !controller->isFetching(); }));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(controller->titleTextField()->text(), QStringLiteral("From the page"));
    EXPECT_EQ(controller->extractedTitle(), QStringLiteral("From the page"));
}

TEST_F(URLInputWindowTest, InvalidAddressesReadNothing) {
    show();
    controller->urlTextField()->setText(QStringLiteral("HTTP://") + server.authority() +
                                        QStringLiteral("/page"));
    controller->urlTextField()->setText(QStringLiteral("ftp://") + server.authority() +
                                        QStringLiteral("/page"));
    controller->titleTextField()->setText(QStringLiteral("Title"));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_FALSE(controller->isFetching());
    EXPECT_FALSE(controller->addButton()->isEnabled());
    controller->addButtonClicked();
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(server.totalHits(), 0);
}

// --- Adding, cancelling, closing ---

TEST_F(URLInputWindowTest, AddStoresThePageWithItsOwnIcon) {
    const QByteArray icon = pngBytes(Qt::red);
    server.setResponse(QStringLiteral("/page"),
                       LoopbackHTTPServer::page("<link rel=\"icon\" href=\"/icon.png\"><title>Page</title>"));
    server.setResponse(QStringLiteral("/icon.png"), LoopbackHTTPServer::image(icon));
    show();
    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/page")));
    ASSERT_TRUE(waitUntil([&] { return controller->faviconData().has_value(); }));
    ASSERT_TRUE(controller->addButton()->isEnabled());

    controller->addButton()->click();

    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].url, server.url(QStringLiteral("/page")).toString());
    EXPECT_EQ(added[0].title, QStringLiteral("Page"));
    ASSERT_TRUE(added[0].favicon.has_value());
    EXPECT_EQ(QImage::fromData(*added[0].favicon).pixelColor(0, 0), QColor(Qt::red));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].url, server.url(QStringLiteral("/page")).toString());
    EXPECT_EQ(finished[0].title, QStringLiteral("Page"));
    EXPECT_FALSE(controller->isWindowVisible());
}

TEST_F(URLInputWindowTest, EditedAddressIsStoredWithoutTheOtherPagesIcon) {
    server.setResponse(QStringLiteral("/page"),
                       LoopbackHTTPServer::page("<link rel=\"icon\" href=\"/icon.png\"><title>Page</title>"));
    server.setResponse(QStringLiteral("/icon.png"), LoopbackHTTPServer::image(pngBytes(Qt::blue)));
    show();
    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/page")));
    ASSERT_TRUE(waitUntil([&] { return controller->faviconData().has_value(); }));

    // The page at the edited address has no title (and no icon): the person types one.
    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/elsewhere")));
    EXPECT_TRUE(controller->titleTextField()->text().isEmpty());
    controller->titleTextField()->setText(QStringLiteral("Elsewhere"));
    controller->addButton()->click();

    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].url, server.url(QStringLiteral("/elsewhere")).toString());
    EXPECT_EQ(added[0].title, QStringLiteral("Elsewhere"));
    EXPECT_FALSE(added[0].favicon.has_value());
}

// A title read for an earlier address never stays for a later one: editing the address drops the
// title its page gave and reads the new page; a title the person typed stays, and no read starts.
TEST_F(URLInputWindowTest, EditingTheAddressDropsTheTitleReadForTheOldOne) {
    server.setResponse(QStringLiteral("/"), LoopbackHTTPServer::page("<title>Directory listing</title>"));
    server.setResponse(QStringLiteral("/notes/x"), LoopbackHTTPServer::page("<title>Notes</title>"));
    show();
    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/")));
    ASSERT_EQ(controller->titleTextField()->text(), QStringLiteral("Directory listing"));

    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/notes/x")));
    EXPECT_EQ(controller->titleTextField()->text(), QStringLiteral("Notes"));
    EXPECT_EQ(pageLoader->reads.load(), 2);

    controller->titleTextField()->setText(QStringLiteral("My notes"));
    controller->urlTextField()->setText(server.url(QStringLiteral("/")).toString());
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(controller->titleTextField()->text(), QStringLiteral("My notes"));
    EXPECT_EQ(pageLoader->reads.load(), 2);
    EXPECT_FALSE(controller->isFetching());
    controller->addButton()->click();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].url, server.url(QStringLiteral("/")).toString());
    EXPECT_EQ(added[0].title, QStringLiteral("My notes"));
}

TEST_F(URLInputWindowTest, CancelAnswersNothingAndAddsNothing) {
    server.setResponse(QStringLiteral("/page"), LoopbackHTTPServer::page("<title>Page</title>"));
    show();
    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/page")));
    controller->cancelButton()->click();
    EXPECT_TRUE(added.empty());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].url.has_value());
    EXPECT_FALSE(finished[0].title.has_value());
    EXPECT_FALSE(controller->isWindowVisible());
}

TEST_F(URLInputWindowTest, CloseButtonCallsNeitherStoreNorCaller) {
    server.setResponse(QStringLiteral("/page"), LoopbackHTTPServer::page("<title>Page</title>"));
    show();
    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/page")));
    controller->window()->close();
    ASSERT_TRUE(drainMainQueue());
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(finished.empty());
    EXPECT_FALSE(controller->isWindowVisible());
}

TEST_F(URLInputWindowTest, NewEntryStartsClean) {
    server.setResponse(QStringLiteral("/page"),
                       LoopbackHTTPServer::page("<link rel=\"icon\" href=\"/icon.png\"><title>Page</title>"));
    server.setResponse(QStringLiteral("/icon.png"), LoopbackHTTPServer::image(pngBytes(Qt::green)));
    show();
    ASSERT_TRUE(typeURLAndWait(QStringLiteral("/page")));
    ASSERT_TRUE(waitUntil([&] { return controller->faviconData().has_value(); }));
    controller->cancelButton()->click();

    show();
    EXPECT_TRUE(controller->urlTextField()->text().isEmpty());
    EXPECT_TRUE(controller->titleTextField()->text().isEmpty());
    EXPECT_FALSE(controller->faviconData().has_value());
    EXPECT_FALSE(controller->addButton()->isEnabled());
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Add URL"));
}

TEST_F(URLInputWindowTest, ReadOfTheLastEntryStopsAndDoesNotFillTheNext) {
    server.setResponse(QStringLiteral("/slow"), LoopbackHTTPServer::page("<title>Old entry</title>"));
    show();
    controller->urlTextField()->setText(server.url(QStringLiteral("/slow")).toString());
    ASSERT_TRUE(controller->isFetching());
    controller->window()->close();  // the close button: the read stops
    show();
    ASSERT_TRUE(waitUntil([&] { return allReads->running() == 0 && !controller->isFetching(); }));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_TRUE(controller->titleTextField()->text().isEmpty());
}

// --- A read that ends after its window or entry went ---

enum class LateSteps {
    ControllerGoneThenAnswer,  // the controller is destroyed, then the site answers
    CancelThenAnswerThenNext,  // Cancel, the site answers, a new entry opens
    CloseThenNextThenAnswer,   // the close button, a new entry opens, then the site answers
};

struct LateReadCase {
    const char* name;
    const char* heldPath;  // "/page": the window's title read; "/icon.png": its icon read
    LateSteps steps;
};

class URLInputLateReadTest : public URLInputWindowTest, public ::testing::WithParamInterface<LateReadCase> {};

TEST_P(URLInputLateReadTest, LeavesWhatWentMeanwhileUntouched) {
    server.setResponse(QStringLiteral("/page"),
                       LoopbackHTTPServer::page("<link rel=\"icon\" href=\"/icon.png\"><title>Late</title>"));
    server.setResponse(QStringLiteral("/icon.png"), LoopbackHTTPServer::image(pngBytes(Qt::red)));
    const QString held = QString::fromLatin1(GetParam().heldPath);
    server.hold(held);
    show();
    controller->urlTextField()->setText(server.url(QStringLiteral("/page")).toString());
    ASSERT_TRUE(waitUntil([&] { return server.hits(held) > 0; }));

    switch (GetParam().steps) {
        case LateSteps::ControllerGoneThenAnswer:
            controller.reset();
            server.release(held);
            break;
        case LateSteps::CancelThenAnswerThenNext:
            controller->cancelButton()->click();
            server.release(held);
            ASSERT_TRUE(waitUntil([&] { return allReads->running() == 0; }));
            ASSERT_TRUE(drainMainQueue());
            show();
            break;
        case LateSteps::CloseThenNextThenAnswer:
            controller->window()->close();
            show();
            server.release(held);
            break;
    }
    ASSERT_TRUE(waitUntil([&] { return allReads->running() == 0; }));
    ASSERT_TRUE(drainMainQueue());

    EXPECT_TRUE(added.empty());
    if (!controller) {
        EXPECT_TRUE(finished.empty());
        return;
    }
    EXPECT_TRUE(controller->urlTextField()->text().isEmpty());
    EXPECT_TRUE(controller->titleTextField()->text().isEmpty());
    EXPECT_FALSE(controller->faviconData().has_value());
    EXPECT_FALSE(controller->isFetching());
    EXPECT_FALSE(controller->progressIndicator()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Timings, URLInputLateReadTest,
    ::testing::Values(
        LateReadCase{"title read controller gone", "/page", LateSteps::ControllerGoneThenAnswer},
        LateReadCase{"title read cancel answer next", "/page", LateSteps::CancelThenAnswerThenNext},
        LateReadCase{"title read close next answer", "/page", LateSteps::CloseThenNextThenAnswer},
        LateReadCase{"icon read controller gone", "/icon.png", LateSteps::ControllerGoneThenAnswer},
        LateReadCase{"icon read cancel answer next", "/icon.png", LateSteps::CancelThenAnswerThenNext},
        LateReadCase{"icon read close next answer", "/icon.png", LateSteps::CloseThenNextThenAnswer}),
    CaseNameOf());

}  // namespace

namespace {

// Typing an address key by key against a site that answers each page only after a while: each key
// stops the read of the address before it, so the site never has two connections open; no stopped
// read is logged as a failure, and the title is the page of the whole address. Closing the window
// stops the read still running (here the icon's) at once.
TEST(URLInputTyping, KeepsOnePageReadOpenAndClosingEndsIt) {
    TempHome home;
    LogCapture log;
    SlowPageServer site(std::chrono::milliseconds(1500));
    ASSERT_TRUE(site.isListening());
    CurlURLLoader::Options options;
    options.guard = std::make_shared<FixtureGuard>(QHostAddress(QStringLiteral("127.0.0.1")), site.port());
    options.idleTimeoutOverride = std::chrono::seconds(5);
    auto loader = std::make_shared<InFlightLoader>(processLifetimeLoader(options));
    QBURLInputWindowController::Services services;
    services.loader = loader;  // the icon too, through the window's own reads
    std::vector<AddedItem> added;
    services.addURLItem = [&](const QString& url, const QString& title,
                              const std::optional<QByteArray>& icon) {
        added.push_back({url, title, icon});
    };
    auto controller = std::make_unique<QBURLInputWindowController>(services);
    controller->showURLInputWithCompletion([](std::optional<QString>, std::optional<QString>) {});

    QString typed = site.url(QString());
    controller->urlTextField()->setText(typed);
    for (const QChar key : QStringLiteral("/abcdef")) {
        QTest::qWait(80);
        typed += key;
        controller->urlTextField()->setText(typed);
    }
    ASSERT_TRUE(waitUntil([&] {
        return controller->titleTextField()->text() == SlowPageServer::titleFor(QStringLiteral("/abcdef"));
    })) << site.requestedPaths().join(' ').toStdString();
    EXPECT_EQ(site.mostOpenAtOnce(), 1) << site.requestedPaths().join(' ').toStdString();
    EXPECT_EQ(site.answered(), 1);
    EXPECT_GE(site.connectionsAccepted(), 2);
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to fetch metadata")))
        << log.messages().join('\n').toStdString();

    // The icon's read of the page is under way; the close button ends it without waiting for the site.
    ASSERT_TRUE(waitUntil([&] { return site.openConnections() == 1; }));
    controller->window()->close();
    EXPECT_TRUE(waitUntil([&] { return site.openConnections() == 0; }, 1000));
    EXPECT_EQ(site.answered(), 1);
    EXPECT_TRUE(waitUntil([&] { return loader->running() == 0; }));
    EXPECT_TRUE(drainMainQueue());
    EXPECT_EQ(site.mostOpenAtOnce(), 1);
    EXPECT_TRUE(added.empty());
    controller.reset();
    EXPECT_TRUE(drainMainQueue());
}

}  // namespace
