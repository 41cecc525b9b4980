// The server as a client sees it: curl and raw sockets against a running instance on a port range of
// the test's own.
#include "LocalAPITestSupport.h"
#include "RawSocketClient.h"
#include "TempHome.h"

#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalHTTPServer.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LoopbackListener.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// A curl answer taken apart. When curl printed nothing the status is 0, and a body that is not a
// JSON object leaves both error strings empty, so a failed request shows up as a mismatch in the
// test and not as a crash.
struct CurlResult {
    int status = 0;
    QByteArray head;
    QJsonObject body;
    QString errorMessage() const { return body.value("error")["message"].toString(); }
    QString errorCode() const { return body.value("error")["code"].toString(); }
};

// The counts of the "closed at the cap" lines so far, as "count=N".
QStringList limitLines(const LogCapture& log) {
    QStringList counts;
    // The group takes in the "count=" prefix, so tests can compare whole strings such as
    // "count=4".
    static const QRegularExpression pattern(QStringLiteral("connectionClosed reason=limit (count=\\d+)"));
    for (const QString& line : log.lines()) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch()) {
            counts << match.captured(1);
        }
    }
    return counts;
}

// Closures are logged in batches, so the number of lines says little; the sum of their counts is
// the number of connections closed. The lines "count=1" and "count=4" give 5.
int closedAtLimit(const LogCapture& log) {
    int total = 0;
    for (const QString& count : limitLines(log)) {
        // Skips the six characters of "count=".
        total += count.mid(6).toInt();
    }
    return total;
}

// Runs a real server on loopback with a scripted approval, hand-moved clocks and a fake page
// pipeline. SetUp builds the settings and the auth manager but no server, so a test can change the
// options before it calls start(). The server gets raw pointers and a callback into the fixture,
// which is why it has to go before the other members.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ports_ = freePortRange();
        // An empty list means no free range was found. The fatal check in SetUp keeps the test
        // body from running without ports.
        ASSERT_EQ(ports_.size(), 10u);
        settingsPath_ = home_.filePath("settings");
        defaults_ = std::make_unique<platform::UserDefaults>(settingsPath_);
        LocalAPIAuthManager::Dependencies d;
        d.defaults = defaults_.get();
        // The callback holds its own reference to the clock, so it does not depend on the fixture
        // object. The lock lets the time be read on one thread while the test moves it on another.
        auto wall = wallClock_;
        d.now = [wall] {
            std::lock_guard lock(wall->mutex);
            return wall->now;
        };
        d.monotonicMilliseconds = monotonic_.function();
        d.approvalPresenter = presenter_;
        platform::UserDefaults* defaults = defaults_.get();
        // Approval writes the origin to the same settings the server is given, which is how an
        // approved extension page gets past the origin check in later requests.
        d.onOriginApproved = [defaults](const QString& origin) {
            LocalHTTPServer::addAllowedExtensionOrigin(*defaults, origin);
        };
        auth_ = std::make_unique<LocalAPIAuthManager>(std::move(d));
    }
    // Ends the server while the settings, auth manager and pipeline it points to are still alive.
    void TearDown() override { server_.reset(); }

    LocalHTTPServer::Options options() {
        LocalHTTPServer::Options o;
        o.defaults = defaults_.get();
        o.portCandidates = ports_;
        o.auth = auth_.get();
        // Passes a function that makes a pipeline. Whatever it returns works on the state in
        // pipeline_, so the API and schemeRequest() draw on one limiter window.
        o.submitURLAdd = LocalAPIRequestHandler::makeSubmitURLAdd([this] { return pipeline_.pipeline(); });
        return o;
    }
    // Replaces the server and waits until it runs, since port() is dereferenced right after. A
    // test that restarts must reset server_ first: the new server is constructed before the
    // assignment destroys the old one. A failed check here leaves this helper but not the calling
    // test.
    void start(LocalHTTPServer::Options o) {
        server_ = std::make_unique<LocalHTTPServer>(std::move(o));
        server_->startIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return server_->isRunning(); }));
        port_ = *server_->port();
    }
    void start() { start(options()); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    CurlResult curl(const QStringList& arguments) {
        QProcess process;
        // "-i" puts the response head into the output for parsing. The empty "Expect:" stops curl
        // from asking for a 100 Continue, whose head would otherwise come first and be taken for
        // the answer. curl's 10 s limit ends before the 15 s wait below.
        process.start(QStandardPaths::findExecutable("curl"),
                      QStringList{"-s", "-i", "--max-time", "10", "-H", "Expect:"} + arguments);
        // The scripted presenter answers on the main thread; keep its loop turning while curl runs.
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, 15000);
        CurlResult result;
        const QByteArray out = process.readAllStandardOutput();
        const qsizetype split = out.indexOf("\r\n\r\n");
        // The head loses the line break of its last header, so a check that includes "\r\n" works
        // just for headers that have another one after them.
        result.head = out.left(split);
        result.body = QJsonDocument::fromJson(out.mid(split + 4)).object();
        // "HTTP/1.1 " is nine characters, so the three digits of the status start at offset 9.
        result.status = out.mid(9, 3).toInt();
        return result;
    }
    // The headers a write request needs. With an empty token there is no Authorization header at
    // all, which is a different case from a token the server does not know.
    static QStringList writeHeaders(const QString& token = {}) {
        QStringList h{
            "-H", "X-Quenbrook-Protocol-Version: 1", "-H", "X-Quenbrook-Client-Type: browser-extension",
            "-H", "X-Quenbrook-Client-Name: Test",   "-H", "Content-Type: application/json"};
        if (!token.isEmpty()) {
            h << "-H"
              << "Authorization: Bearer " + token;
        }
        return h;
    }
    // Asks for a pairing; "-d" makes curl send a POST. The client name goes into the JSON without
    // escaping, so it must not hold quotes or backslashes. Another name makes another pairing,
    // while repeating the same request joins the pending one.
    CurlResult pair(const QStringList& extra = {}, const char* clientName = "Ext") {
        return curl(
            writeHeaders() + extra +
            QStringList{
                "-d",
                QString(R"({"sourceApp":"chrome","clientName":"%1","clientType":"browser-extension"})")
                    .arg(clientName),
                base() + "/v1/pairings"});
    }
    CurlResult poll(const QString& id) { return curl({base() + "/v1/pairings/" + id}); }
    CurlResult postPage(const QString& token, const QStringList& extra = {}) {
        return curl(
            writeHeaders(token) + extra +
            QStringList{"-d", R"({"url":"https://example.org/page","title":"A page"})", base() + "/v1/urls"});
    }
    // Sends bytes that curl would not produce and reads the answer. Shutting down the write side
    // tells the server that nothing more will come, while the answer can still be read.
    QByteArray raw(const QByteArray& request, bool shutdownAfter = false) {
        RawSocketClient client(port_);
        EXPECT_TRUE(client.connected());
        client.send(request);
        if (shutdownAfter) {
            client.shutdownWrite();
        }
        return client.readAll();
    }
    // Waits for the pairing to leave "pending_approval", then polls once more for the token. Any
    // other status ends the wait, a denial included, so callers check the result by its length or
    // by using it.
    QString approvedToken(const QString& id) {
        EXPECT_TRUE(waitUntil([&] { return poll(id).body["status"].toString() != "pending_approval"; }));
        return poll(id).body["token"].toString();
    }
    // Moves the time that token expiry goes by. The monotonic clock stays where it is, so the page
    // limiter does not notice.
    void advanceWallClock(qint64 seconds) {
        std::lock_guard lock(wallClock_->mutex);
        wallClock_->now = wallClock_->now.addSecs(seconds);
    }

    struct WallClock {
        std::mutex mutex;
        // A fixed start, so token ages depend on what the test adds and not on how long it runs.
        QDateTime now = QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10), Qt::UTC);
    };

    TempHome home_;
    std::vector<int> ports_;
    // Kept so that a test can open the same settings file again, as a restarted program would.
    QString settingsPath_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<WallClock> wallClock_ = std::make_shared<WallClock>();
    ManualMonotonicClock monotonic_;
    std::shared_ptr<ScriptedApprovalPresenter> presenter_ = std::make_shared<ScriptedApprovalPresenter>();
    // Must be declared after monotonic_, which it copies. The copy shares the counter, so both
    // follow the same time.
    FakePagePipeline pipeline_{monotonic_};
    std::unique_ptr<LocalAPIAuthManager> auth_;
    std::unique_ptr<LocalHTTPServer> server_;
    int port_ = 0;
};

TEST_F(ServerTest, PingHeadersInOrderAndAStableInstanceID) {
    start();
    // Sent raw so that the whole head can be compared. The length comes from the received body,
    // because the instance ID is not known beforehand.
    const QByteArray answer =
        raw("GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) + "\r\n\r\n");
    const qsizetype split = answer.indexOf("\r\n\r\n");
    const QByteArray body = answer.mid(split + 4);
    EXPECT_EQ(answer.left(split + 4),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nContent-Type: application/json; charset=utf-8\r\n"
                  "Server: QuenbrookLocalHTTP/1\r\n\r\n");
    const QString instance = QJsonDocument::fromJson(body).object()["instanceId"].toString();
    EXPECT_EQ(instance.size(), 36);
    EXPECT_EQ(instance, instance.toLower());

    // The server goes before the settings it points to. Reading the file anew shows that the ID
    // was stored and not just kept in memory.
    server_.reset();
    defaults_ = std::make_unique<platform::UserDefaults>(settingsPath_);
    start();
    EXPECT_EQ(curl({base() + "/v1/ping"}).body["instanceId"].toString(), instance);
}

TEST_F(ServerTest, HostHeaders) {
    start();
    const QString p = QString::number(port_);
    // curl drops the header altogether for "Host:", so that row tests a missing Host. A wrong port
    // is refused, and so is the IPv6 loopback even with the right one. A name without a port
    // passes in any letter case, and a plus sign before the port number is accepted.
    const std::vector<std::pair<QString, int>> table{{"Host: evil.example", 403},
                                                     {"Host:", 403},
                                                     {"Host: 127.0.0.1:" + QString::number(port_ + 1), 403},
                                                     {"Host: [::1]:" + p, 403},
                                                     {"Host: LOCALHOST", 200},
                                                     {"Host: 127.0.0.1:+" + p, 200}};
    for (const auto& [header, status] : table) {
        const CurlResult r = curl({"-H", header, base() + "/v1/ping"});
        EXPECT_EQ(r.status, status) << header.toStdString();
        if (status == 403) {
            EXPECT_EQ(r.errorMessage(), "Invalid Host header");
        }
    }
}

TEST_F(ServerTest, Preflight) {
    start();
    const CurlResult extension =
        curl({"-X", "OPTIONS", "-H", "Origin: chrome-extension://abc", base() + "/v1/pairings"});
    EXPECT_EQ(extension.status, 204);
    EXPECT_TRUE(extension.head.contains("Access-Control-Allow-Origin: chrome-extension://abc\r\n"));
    EXPECT_TRUE(extension.head.contains("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"));
    // A foreign origin gets the same 204 but no CORS headers, and without them a browser does not
    // let the page send its real request.
    const CurlResult foreign =
        curl({"-X", "OPTIONS", "-H", "Origin: https://evil.example", base() + "/v1/urls"});
    EXPECT_EQ(foreign.status, 204);
    EXPECT_FALSE(foreign.head.contains("Access-Control"));
}

TEST_F(ServerTest, PairingApprovalTokenAndPages) {
    // Created before the server starts, so the search for tokens at the end covers the log of the
    // whole run.
    LogCapture log;
    start();
    const QString origin = "chrome-extension://abcdef";
    // Before any approval the extension page may pair but not add pages.
    EXPECT_EQ(postPage("qbk_x", {"-H", "Origin: " + origin}).errorMessage(), "Origin is not allowed");

    const CurlResult first = pair({"-H", "Origin: " + origin});
    // The same client asking again while its request is pending gets the same pairing ID, and the
    // user sees one alert and not two.
    const CurlResult second = pair({"-H", "Origin: " + origin});
    EXPECT_EQ(first.status, 202);
    EXPECT_EQ(first.body["pairingId"], second.body["pairingId"]);
    EXPECT_EQ(presenter_->shown(), 1);
    const QString id = first.body["pairingId"].toString();
    EXPECT_EQ(poll(id).body["status"].toString(), "pending_approval");
    ASSERT_TRUE(presenter_->answer(LocalAPIPairingApprovalDecision::allowOnce));
    const QString token = approvedToken(id);
    EXPECT_EQ(token.size(), 47);
    // Fetching the token does not use it up: a client that lost the first answer can poll again.
    EXPECT_EQ(poll(id).body["token"].toString(), token);
    EXPECT_EQ(poll(id).body["scopes"].toArray(), QJsonArray{"add_url"});

    const CurlResult page = postPage(token, {"-H", "Origin: " + origin});
    EXPECT_EQ(page.status, 202);
    EXPECT_TRUE(page.body["requestId"].toString().startsWith("req_"));
    EXPECT_TRUE(page.head.contains("Access-Control-Allow-Origin: " + origin.toUtf8()));
    // One page, not two: the post refused for its origin at the start never reached the pipeline.
    ASSERT_EQ(pipeline_.submitted().size(), 1u);
    EXPECT_EQ(pipeline_.submitted()[0].urlString, "https://example.org/page");
    EXPECT_EQ(pipeline_.submitted()[0].title, QString("A page"));

    EXPECT_EQ(postPage({}).errorMessage(), "Missing or invalid Authorization header");
    EXPECT_EQ(postPage("qbk_notissued").errorMessage(), "Invalid bearer token");
    // The wall clock has stood still since the token was issued, so the token is now exactly 600 s
    // old and must already count as expired.
    advanceWallClock(600);
    const CurlResult expired = postPage(token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.errorMessage(), "Bearer token expired");
    // The origin stays allowed after the once-token has gone.
    EXPECT_NE(postPage("qbk_x", {"-H", "Origin: " + origin}).errorMessage(), "Origin is not allowed");

    // A denied pairing.
    const CurlResult other = pair({}, "Other");
    // The first request has been answered, so this one is the oldest held and gets the denial.
    ASSERT_TRUE(presenter_->answer(LocalAPIPairingApprovalDecision::deny));
    ASSERT_TRUE(waitUntil(
        [&] { return poll(other.body["pairingId"].toString()).body["status"].toString() == "denied"; }));
    EXPECT_EQ(poll(other.body["pairingId"].toString()).errorCode(), "user_denied");

    // An always-allowed token, then: the plain tokens are in no log line and not in the settings file.
    const CurlResult third = pair({}, "Third");
    ASSERT_TRUE(presenter_->answer(LocalAPIPairingApprovalDecision::allowAlways));
    const QString always = approvedToken(third.body["pairingId"].toString());
    ASSERT_EQ(always.size(), 47);
    EXPECT_EQ(postPage(always).status, 202);
    // Lets the server finish its work first, so that log lines of the last requests are there to
    // be searched.
    server_->waitUntilIdle();
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(token) || line.contains(always)) << line.toStdString();
    }
    QFile settings(settingsPath_);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_FALSE(stored.contains(always.toUtf8()));
    // Leaves out the first four characters, so the token would also be found if it were stored
    // without them.
    EXPECT_FALSE(stored.contains(token.mid(4).toUtf8()));
    // Finding the hash shows that the grant did reach the file; without this the two checks above
    // would also pass on an empty one.
    EXPECT_TRUE(stored.contains(LocalAPIAuthManager::hashToken(always).toUtf8()));
}

// Each write request below mends the error of the one before and still has the next, so the
// message shows which check comes first. None carries a token, so these checks run ahead of
// authorization.
TEST_F(ServerTest, WriteHeaderErrorsInOrderAndRouteErrors) {
    start();
    const CurlResult version =
        curl({"-H", "X-Quenbrook-Protocol-Version: 2", "-d", "{}", base() + "/v1/urls"});
    EXPECT_EQ(version.errorMessage(), "Missing or invalid X-Quenbrook-Protocol-Version header");
    const CurlResult type = curl({"-H", "X-Quenbrook-Protocol-Version: 1", "-d", "{}", base() + "/v1/urls"});
    EXPECT_EQ(type.errorMessage(), "Missing X-Quenbrook-Client-Type header");
    const CurlResult name = curl({"-H", "X-Quenbrook-Protocol-Version: 1", "-H", "X-Quenbrook-Client-Type: x",
                                  "-d", "{}", base() + "/v1/urls"});
    EXPECT_EQ(name.errorMessage(), "Missing X-Quenbrook-Client-Name header");
    // All three client headers are there now, but curl labels "-d" data as a form, not as JSON.
    const CurlResult media =
        curl({"-H", "X-Quenbrook-Protocol-Version: 1", "-H", "X-Quenbrook-Client-Type: x", "-H",
              "X-Quenbrook-Client-Name: y", "-d", "{}", base() + "/v1/urls"});
    EXPECT_EQ(media.status, 415);
    EXPECT_EQ(curl({base() + "/v1/urls"}).status, 405);
    // A known path with a method it does not take gives 405 for GET, while DELETE is answered as
    // an unknown endpoint.
    EXPECT_EQ(curl({"-X", "DELETE", base() + "/v1/urls"}).status, 404);
    EXPECT_EQ(curl({base() + "/nothing"}).errorMessage(), "Endpoint not found");
}

TEST_F(ServerTest, RawSocketLimits) {
    start();
    // Ends without the blank line, so each case can add headers or leave the request unfinished.
    const QByteArray get = "GET /v1/ping HTTP/1.1\r\nHost: localhost\r\n";
    QByteArray manyHeaders = get;
    for (int i = 0; i < 65; ++i) {
        manyHeaders += "X-" + QByteArray::number(i) + ": v\r\n";
    }
    // The sizes lie one byte past 16 KiB and 1 MiB. No body is sent for the 413 case: the declared
    // length alone is enough to refuse it. The generated headers come on top of Host.
    const std::vector<std::tuple<const char*, QByteArray, bool, QByteArray>> table{
        {"no blank line", QByteArray(16385, 'a'), false, "HTTP/1.1 431 Request Header Fields Too Large"},
        {"65 headers", manyHeaders + "\r\n", false, "HTTP/1.1 431 Request Header Fields Too Large"},
        {"body too large", get + "Content-Length: 1048577\r\n\r\n", false, "HTTP/1.1 413 Payload Too Large"},
        {"transfer encoding", get + "Transfer-Encoding: chunked\r\n\r\n", false, "HTTP/1.1 400 Bad Request"},
        {"half then shutdown", get, true, "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& [name, request, shutdownAfter, statusLine] : table) {
        const QByteArray answer = raw(request, shutdownAfter);
        EXPECT_TRUE(answer.startsWith(statusLine + "\r\n")) << name << ": " << answer.left(60).constData();
        EXPECT_FALSE(answer.contains("Access-Control")) << name;
    }
    EXPECT_TRUE(raw(get, true).contains("\"Incomplete HTTP request\""));
    EXPECT_TRUE(
        raw(get + "Transfer-Encoding: chunked\r\n\r\n").contains("Transfer-Encoding is not supported"));

    // Two complete requests in one write get one answer, since the connection closes after the
    // first.
    const QByteArray pipelined = raw(get + "\r\n" + get + "\r\n");
    EXPECT_EQ(pipelined.count("HTTP/1.1 "), 1);
}

TEST_F(ServerTest, AClientStillUploadingReadsTheEarly413) {
    start();
    RawSocketClient client(port_);
    ASSERT_TRUE(client.connected());
    // Writing and reading must overlap: the server may stop taking the body early, and a send of 2
    // MiB could then block before the answer is read. No fatal check may stand between here and
    // join(), because destroying a running thread object ends the process.
    std::thread writer([&] {
        client.send("POST /v1/urls HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2097152\r\n\r\n");
        client.send(QByteArray(2 * 1024 * 1024, 'x'));
    });
    const QByteArray answer = client.readAll();
    writer.join();
    // A server that closes with unread input can cause a TCP reset that throws away the answer on
    // the client's side. Reading the whole 413 shows that this does not happen.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 Payload Too Large\r\n")) << answer.left(80).constData();
    EXPECT_TRUE(answer.contains("Request body exceeds limit"));
}

TEST_F(ServerTest, SixtyFirstPageWithinAMinuteSchemeAndAPIMixed) {
    start();
    const QString token = [&] {
        const CurlResult p = pair();
        presenter_->answer(LocalAPIPairingApprovalDecision::allowAlways);
        return approvedToken(p.body["pairingId"].toString());
    }();
    // 40 scheme requests and 20 API pages fill the window of 60, so the next page is refused. The
    // limiter's clock never moves in this test, so no entry can age out however slow the run is.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(pipeline_.schemeRequest());
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(postPage(token).status, 202) << i;
    }
    const CurlResult refused = postPage(token);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.errorMessage(), "Rate limit exceeded");
}

TEST_F(ServerTest, PortFallbackAndLastPort) {
    LogCapture log;
    // Take the first port with a listener of our own.
    auto blocker = platform::LoopbackListener::listen(ports_[0], nullptr);
    ASSERT_TRUE(blocker);
    start();
    EXPECT_EQ(port_, ports_[1]);
    EXPECT_TRUE(log.contains(QString("bindFailed port=%1").arg(ports_[0])));
    EXPECT_EQ(defaults_->integerValue(kLocalAPILastPortKey.key()), ports_[1]);

    // A connection leaves the port in TIME_WAIT; a restart right away still gets it.
    EXPECT_EQ(curl({base() + "/v1/ping"}).status, 200);
    // Frees the first port again. That the restarted server still takes the second one shows that
    // the stored port is tried before the list order.
    blocker.reset();
    server_.reset();
    defaults_ = std::make_unique<platform::UserDefaults>(settingsPath_);
    start();
    EXPECT_EQ(port_, ports_[1]);

    server_.reset();
    defaults_->setValue(kLocalAPILastPortKey.key(), ports_[5]);
    start();
    EXPECT_EQ(port_, ports_[5]);
    server_.reset();
    // A stored port outside the candidates is ignored, and the search starts from the first
    // candidate.
    defaults_->setValue(kLocalAPILastPortKey.key(), 8080);
    start();
    EXPECT_EQ(port_, ports_[0]);
}

TEST_F(ServerTest, StartTwiceAndStopThenStart) {
    start();
    // A second start must neither move the server to another port nor open a second listener.
    server_->startIfNeeded();
    server_->waitUntilIdle();
    EXPECT_EQ(*server_->port(), ports_[0]);
    server_->stop();
    // Called with no wait after stop(), so the two must take effect in the order they were called.
    server_->startIfNeeded();
    server_->waitUntilIdle();
    EXPECT_TRUE(server_->isRunning());
    EXPECT_EQ(curl({"http://127.0.0.1:" + QString::number(*server_->port()) + "/v1/ping"}).status, 200);
    server_->stop();
    server_->waitUntilIdle();
    EXPECT_FALSE(server_->isRunning());
    EXPECT_FALSE(RawSocketClient(ports_[0]).connected());
}

TEST_F(ServerTest, ConnectionDeadline) {
    LogCapture log;
    LocalHTTPServer::Options o = options();
    o.connectionDeadline = std::chrono::milliseconds(300);
    start(std::move(o));
    RawSocketClient slow(port_);
    slow.send("GET /v1/ping HTTP/1.1\r\n");
    // Starts as true so that the check below passes only if readAll() clears it, meaning the
    // server closed the connection and the client did not merely give up waiting.
    bool timedOut = true;
    EXPECT_EQ(slow.readAll(&timedOut), QByteArray());
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(waitUntil([&] { return log.contains("reason=deadline"); }));
}

// Clients that open connections and never finish a request cannot keep the API from others: at the
// cap a newcomer is served and the oldest unanswered connection is closed instead.
TEST_F(ServerTest, AtTheConnectionCapTheOldestIdleConnectionMakesRoom) {
    LogCapture log;
    start();
    std::vector<std::unique_ptr<RawSocketClient>> idle;
    for (int i = 0; i < 32; ++i) {
        idle.push_back(std::make_unique<RawSocketClient>(port_));
        ASSERT_TRUE(idle.back()->connected());
        // Waiting for each connection to be counted fixes the order in which the server knows
        // them, and that order decides which is the oldest.
        ASSERT_TRUE(waitUntil([&] { return server_->connectionCount() == i + 1; }));
    }
    idle[1]->send("GET /v1/ping HTTP/1.1\r\n");  // a request begun and never finished is idle too
    for (int round = 0; round < 3; ++round) {
        // Back at the cap (the previous round's connection has gone) before each newcomer.
        if (round > 0) {
            // The closed idle client and the served newcomer are both gone, which leaves 31; one
            // more idle client brings it back to 32. Rounds 0, 1 and 2 thus push out clients 0, 1
            // and 2.
            ASSERT_TRUE(waitUntil([&] { return server_->connectionCount() == 31; }));
            idle.push_back(std::make_unique<RawSocketClient>(port_));
            ASSERT_TRUE(waitUntil([&] { return server_->connectionCount() == 32; }));
        }
        EXPECT_TRUE(raw("GET /v1/ping HTTP/1.1\r\nHost: localhost\r\n\r\n").startsWith("HTTP/1.1 200 OK"))
            << round;
    }
    bool timedOut = true;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(idle[i]->readAll(&timedOut), QByteArray()) << i;
        EXPECT_FALSE(timedOut) << i;
    }
    // The server's real clock is in use here, so closures may share a line or be logged late.
    // Hence the sum, and the wait for it.
    EXPECT_TRUE(waitUntil([&] { return closedAtLimit(log) == 3; }));
    EXPECT_TRUE(waitUntil([&] { return server_->connectionCount() <= 32; }));
}

// Answered connections that are still closing (here: clients that never read their answer nor close)
// hold no place under the cap: a newcomer is served and nothing is closed for it.
TEST_F(ServerTest, AnsweredConnectionsStillClosingDoNotCountTowardsTheCap) {
    LogCapture log;
    LocalHTTPServer::Options o = options();
    o.maximumConnections = 2;
    // Far longer than the test, so the answered connections cannot leave by themselves and hide a
    // wrong count.
    o.linger = std::chrono::milliseconds(60000);
    start(std::move(o));
    std::vector<std::unique_ptr<RawSocketClient>> lingering;
    for (int i = 0; i < 3; ++i) {
        lingering.push_back(std::make_unique<RawSocketClient>(port_));
        ASSERT_TRUE(lingering.back()->connected());
        ASSERT_TRUE(lingering.back()->send("GET /v1/ping HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        ASSERT_TRUE(waitUntil([&] { return server_->connectionCount() == i + 1; }));
        // The connection is still counted but its request no longer is. Three of these already
        // exceed the cap of 2.
        ASSERT_TRUE(waitUntil([&] { return server_->openRequestCount() == 0; }));
    }
    EXPECT_TRUE(raw("GET /v1/ping HTTP/1.1\r\nHost: localhost\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    // Each lingering client still gets its whole answer; none was cut off to make room.
    for (auto& client : lingering) {
        client->shutdownWrite();
        EXPECT_TRUE(client->readAll().startsWith("HTTP/1.1 200 OK"));
    }
    EXPECT_EQ(closedAtLimit(log), 0);
    EXPECT_FALSE(log.contains("reason=limit"));
}

// A flood of newcomers at the cap is reported at most once a second, each line with how many
// connections were closed since the one before; the clock here moves only when the test moves it.
TEST_F(ServerTest, ClosuresAtTheCapAreLoggedAtMostOnceASecondWithTheirCount) {
    LogCapture log;
    // Separate from the fixture's clock, so moving it affects the server's log timing and leaves
    // the auth manager and page limiter alone.
    ManualMonotonicClock clock;
    LocalHTTPServer::Options o = options();
    o.maximumConnections = 2;
    o.monotonicMilliseconds = clock.function();
    start(std::move(o));
    std::vector<std::unique_ptr<RawSocketClient>> idle;
    const auto openIdle = [&] {
        idle.push_back(std::make_unique<RawSocketClient>(port_));
        ASSERT_TRUE(idle.back()->connected());
        // From the third client on the count is 2 both before and after the exchange, so this wait
        // proves little; reading the closed client to its end is what shows that the closure has
        // happened.
        ASSERT_TRUE(waitUntil(
            [&] { return server_->openRequestCount() == std::min(static_cast<int>(idle.size()), 2); }));
        if (idle.size() > 2) {
            // The oldest of the two waiting before this one was closed.
            bool timedOut = true;
            // With three clients open this is index 0, with seven it is index 4.
            EXPECT_EQ(idle[idle.size() - 3]->readAll(&timedOut), QByteArray());
            EXPECT_FALSE(timedOut);
        }
    };
    // Seven clients against a cap of 2 make five closures.
    for (int i = 0; i < 7; ++i) {
        openIdle();
    }
    // Five closures within the same second: the first is reported at once, the other four wait.
    EXPECT_EQ(limitLines(log), QStringList{"count=1"});
    clock.advanceSeconds(1);
    EXPECT_TRUE(waitUntil([&] { return limitLines(log).size() == 2; }));
    EXPECT_EQ(limitLines(log), (QStringList{"count=1", "count=4"}));

    // One more in the next second waits for it to end, then comes alone.
    openIdle();
    // The line with "count=4" began a new second, so this closure is held back until the clock
    // moves again.
    EXPECT_EQ(limitLines(log).size(), 2);
    clock.advanceSeconds(1);
    EXPECT_TRUE(waitUntil([&] { return limitLines(log).size() == 3; }));
    EXPECT_EQ(limitLines(log).last(), "count=1");
    // 1 + 4 + 1: every closure is reported once, none lost between the lines.
    EXPECT_EQ(closedAtLimit(log), 6);
}

}  // namespace
