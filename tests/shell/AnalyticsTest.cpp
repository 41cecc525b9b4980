/*
 * Checks which analytics events reach the registered clients and what the HTTP client sends for
 * them. A recording client shows the name, path and properties that ZMWAnalytics hands on, while a
 * loopback TCP server takes one real POST and shows its head and JSON body. The client list is
 * static and so shared by all tests in the process, which is why tests empty it before or after
 * use; a client left behind would be counted by, or get events from, the next test.
 */
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"
#include "shell/analytics/ZMWAnalytics.h"

#include "TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::TempHome;

namespace {

struct Sent {
    // Empty for a page view, which is tracked by path alone; this is not the same as an empty
    // string.
    std::optional<QString> name;
    QString path;
    QVariantMap properties;
};

class RecordingClient : public AnalyticsClient {
  public:
    void trackEvent(const std::optional<QString>& name, const QString& path,
                    const QVariantMap& properties) override {
        sent.push_back({name, path, properties});
    }
    std::vector<Sent> sent;
};

class AnalyticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fixture keeps its own reference next to the registered one, so a test can read what
        // was sent.
        client = std::make_shared<RecordingClient>();
        ZMWAnalytics::registerClient(client);
    }
    void TearDown() override { ZMWAnalytics::removeAllClientsForTesting(); }
    TempHome home;
    std::shared_ptr<RecordingClient> client;
};

// Accepts one HTTP request on 127.0.0.1 and keeps its head and body.
class CapturingPeer {
  public:
    CapturingPeer() {
        // Port 0 lets the system choose a free port, so url() gives a usable address only after
        // this call.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // TCP may deliver the request in pieces, so the whole buffer is parsed again after
                // each read until it is complete.
                buffer += socket->readAll();
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                head = QString::fromLatin1(buffer.left(end));
                const QRegularExpression lengthHeader(QStringLiteral("(?i)content-length: *(\\d+)"));
                // Without the header the capture is empty and the length becomes 0, so the request
                // then counts as complete with an empty body.
                const qsizetype length = lengthHeader.match(head).captured(1).toLongLong();
                // The 4 is the blank line after the head: with end at 100 and a length of 50, the
                // buffer must hold 154 bytes.
                if (buffer.size() - end - 4 < length) {
                    return;
                }
                body = buffer.mid(end + 4, length);
                socket->write("HTTP/1.1 202 Accepted\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
                // Set last, so whoever waits for it finds head and body filled.
                done = true;
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/event").arg(server.serverPort()); }

    QTcpServer server;
    QByteArray buffer;
    QString head;
    QByteArray body;
    bool done = false;
};

}  // namespace

TEST_F(AnalyticsTest, TheUsersChoiceGatesEveryEventButTheForcedOne) {
    platform::UserDefaults::standard().setValue(kAllowAnalyticsKey.name, false);
    ZMWAnalytics::trackEvent(QStringLiteral("Setup"), QString());
    ZMWAnalytics::trackEvent(QStringLiteral("Setup"), QString(), QVariantMap{});
    ZMWAnalytics::trackEvent(QStringLiteral("Setup"), QString(), QVariantMap{{"Fadeout", true}});
    // This event gets through with the setting off although its Forced value is false, and that
    // entry does not reach the client.
    ZMWAnalytics::trackEvent(QStringLiteral("Disabled Analytics"), QString(), QVariantMap{{"Forced", false}});
    ASSERT_EQ(client->sent.size(), 1u);
    EXPECT_EQ(client->sent[0].name, QStringLiteral("Disabled Analytics"));
    EXPECT_EQ(client->sent[0].properties, (QVariantMap{{"Build type", "Direct"}}));

    platform::UserDefaults::standard().removeValue(kAllowAnalyticsKey.name);  // on unless turned off
    ZMWAnalytics::trackEvent(std::nullopt, QStringLiteral("/Menu/About/"));
    // The caller's own "Build type" is replaced by the real one, while "n" passes unchanged.
    ZMWAnalytics::trackEvent(QStringLiteral("Setup"), QString(),
                             QVariantMap{{"Build type", "Store"}, {"n", 3}});
    // The forced event from the first half still counts: 1 + 2 = 3.
    ASSERT_EQ(client->sent.size(), 3u);
    EXPECT_FALSE(client->sent[1].name.has_value());
    EXPECT_EQ(client->sent[1].properties, (QVariantMap{{"Build type", "Direct"}}));
    EXPECT_EQ(client->sent[2].properties, (QVariantMap{{"Build type", "Direct"}, {"n", 3}}));
}

TEST(PlausibleAnalyticsClient, PageAddressesAndBodies) {
    // A trailing slash is dropped, a missing leading one is added, slashes alone mean the root,
    // and a space stays unencoded.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/Menu/About/", "app://localhost/Menu/About"},
        {"", "app://localhost/"},
        {"///", "app://localhost/"},
        {"Onboarding/Step 2", "app://localhost/Onboarding/Step 2"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(PlausibleAnalyticsClient::pageURLForPath(path), expected);
    }
    PlausibleAnalyticsClient client(kBundleIdentifier);
    EXPECT_TRUE(client.userAgent().startsWith("Quenbrook "));
    const QJsonObject page =
        QJsonDocument::fromJson(client.eventBody(std::nullopt, "/Menu/About/", {})).object();
    EXPECT_EQ(page.value("name").toString(), "pageview");
    EXPECT_EQ(page.value("domain").toString(), "com.zellmoor.quenbrook");
    // An empty property map leaves the key out instead of writing an empty object.
    EXPECT_FALSE(page.contains("props"));
}

// Only a build with an endpoint gets a client: an empty one (the packager's switch) registers none.
TEST(PlausibleAnalyticsClient, AnEmptyEndpointRegistersNoClient) {
    ZMWAnalytics::removeAllClientsForTesting();
    ZMWAnalytics::registerClient(PlausibleAnalyticsClient::forEndpoint(QString()));
    // Blanks alone count as an empty endpoint.
    ZMWAnalytics::registerClient(PlausibleAnalyticsClient::forEndpoint(QStringLiteral("  ")));
    EXPECT_EQ(ZMWAnalytics::clientCount(), 0u);
    // With no client registered, tracking has to be a harmless no-op.
    ZMWAnalytics::trackEvent(QStringLiteral("Setup"), QStringLiteral("/"));
    ZMWAnalytics::registerClient(
        PlausibleAnalyticsClient::forEndpoint(QStringLiteral("http://127.0.0.1:9/api/event")));
    EXPECT_EQ(ZMWAnalytics::clientCount(), 1u);
    ZMWAnalytics::removeAllClientsForTesting();
}

TEST_F(AnalyticsTest, EventsReachThePlausibleEndpoint) {
    // SetUp registered the recording client; only the HTTP one should take part here.
    ZMWAnalytics::removeAllClientsForTesting();
    CapturingPeer peer;
    // The client is constructed with just the bundle identifier, so the peer's address reaches it
    // through this setting.
    platform::UserDefaults::standard().setValue(kAnalyticsEndpointKey.key(), peer.url());
    ZMWAnalytics::registerClient(std::make_shared<PlausibleAnalyticsClient>(kBundleIdentifier));
    ZMWAnalytics::trackEvent(QStringLiteral("Setup"), QString(),
                             QVariantMap{{"Fadeout", true}, {"Max Items", 200}});
    // Waiting runs the event loop, which the sockets on both ends need to make progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.done; }, 10000));
    EXPECT_TRUE(peer.head.startsWith("POST /api/event HTTP/1.1"));
    EXPECT_TRUE(peer.head.contains(QRegularExpression("(?i)user-agent: Quenbrook \\d")));
    EXPECT_TRUE(peer.head.contains(QRegularExpression("(?i)content-type: application/json")));
    const QJsonObject body = QJsonDocument::fromJson(peer.body).object();
    EXPECT_EQ(body.value("name").toString(), "Setup");
    EXPECT_EQ(body.value("url").toString(), "app://localhost/");
    EXPECT_EQ(body.value("domain").toString(), "com.zellmoor.quenbrook");
    const QJsonObject props = body.value("props").toObject();
    EXPECT_EQ(props.value("Fadeout").toBool(), true);
    EXPECT_EQ(props.value("Max Items").toInt(), 200);
    EXPECT_EQ(props.value("Build type").toString(), "Direct");
}
