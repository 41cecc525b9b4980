/*
 * Drives the newsletter sign-up from the form's fields down to the bytes on the wire, and the
 * review window through its stored counter, callbacks and store page. A small HTTP server on the
 * loopback address plays the sign-up service: it records each complete request and answers with a
 * status and text the test has set beforehand. Client and server share the main thread, so nothing
 * is exchanged until a test lets the event loop run, and results are awaited by condition. Errors
 * and alerts go to callbacks that store them, so no dialog has to be answered.
 */
#include "TestPaths.h"
#include "kit/ZMHTTPPost.h"
#include "kit/ZMKitUtils.h"
#include "kit/ZMNewsletter.h"
#include "kit/ui/ZMMASReviewWindowController.h"
#include "kit/ui/ZMNewsletterSubscribeWindowController.h"

#include "CaseNames.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <vector>

using namespace quenbrook;
using quenbrook::test::CaseNameOf;
using quenbrook::test::TempHome;
using quenbrook::test::waitUntil;

namespace {

// A loopback peer on the main thread that reads whole requests (head and body) and answers each with
// the scripted status and text.
class SignupPeer {
  public:
    // Port 0 lets the system pick a free port, which url() then reads back, so tests running side
    // by side do not compete for one number.
    SignupPeer() {
        server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // One buffer for each connection. TCP may deliver a request in several pieces, so
                // the bytes are gathered across readyRead signals; the handler's captured copy
                // keeps the buffer alive as long as the connection between signal and handler.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    // The blank line that ends the head has not arrived yet; the next readyRead
                    // looks again from the start of the buffer.
                    if (end < 0) {
                        return;
                    }
                    const QByteArray head = buffer->left(end);
                    // Stays 0 when no length is announced, so such a request counts as complete
                    // right after its head.
                    qsizetype length = 0;
                    for (const QByteArray& line : head.split('\n')) {
                        if (line.toLower().startsWith("content-length:")) {
                            // "content-length:" has 15 characters. Splitting at the line feed can
                            // leave a carriage return at the end, which trimmed() removes:
                            // "Content-Length: 42\r" becomes " 42\r", then "42", then 42.
                            length = line.mid(15).trimmed().toLongLong();
                        }
                    }
                    // The body begins four bytes after the start of the blank-line mark. With a
                    // head of 100 bytes and a length of 50, the request is complete at 154 bytes.
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    // Recorded before the answer is written, so a test that has seen the client
                    // receive its answer can read the request at once.
                    requests.push_back({head, buffer->mid(end + 4, length)});
                    buffer->clear();
                    // Status and text are read at this moment, not when the peer is built. A test
                    // may therefore change them at any time before the request arrives.
                    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                                  " Answer\r\nContent-Type: text/plain\r\n" +
                                  "Content-Length: " + QByteArray::number(answer.size()) +
                                  "\r\nConnection: close\r\n\r\n" + answer);
                    // Closes only after the pending bytes have been written, so the answer is not
                    // cut off; it also keeps the promise of the "Connection: close" header.
                    socket->disconnectFromHost();
                });
                // Deleted later rather than at once, because the socket is still in the middle of
                // emitting its own signal.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/main/mailchimp_signup").arg(server_.serverPort()));
    }

    struct Request {
        // Holds the request line and headers without the closing blank line, so the last header
        // has no line end of its own here.
        QByteArray head;
        QByteArray body;
    };
    std::vector<Request> requests;
    int status = 200;
    QByteArray answer = "OK";

  private:
    QTcpServer server_;
};

// A file that cannot be opened gives an empty array, the same as an empty file. That is why the
// first test checks for emptiness before it compares.
QByteArray golden(const char* name) {
    QFile file(QStringLiteral(QB_TEST_DATA_DIR "/kit/%1").arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- The form post ---

TEST(ZMHTTPPost, LidFieldBytesMatchTheGoldenFile) {
    auto post = ZMHTTPPost::create(QUrl(QStringLiteral("http://127.0.0.1/")));
    post->addNewString(QStringLiteral("abc"), QStringLiteral("lid"));
    const QByteArray expected = golden("lid-field.golden");
    ASSERT_FALSE(expected.isEmpty());
    // formData() is the field alone, opening boundary included. Only finishedBody() adds the
    // closing boundary with its two extra dashes, so the golden file holds no closing line and can
    // also serve as the start of longer bodies.
    EXPECT_EQ(post->formData(), expected);
    EXPECT_EQ(post->finishedBody(), expected + "--0xKhTmLbOuNdArY--\r\n");
}

TEST(ZMHTTPPost, SendsTheBodyWithItsHeadersToThePeer) {
    TempHome home;
    SignupPeer peer;
    auto post = ZMHTTPPost::create(peer.url());
    post->addNewString(QStringLiteral("abc"), QStringLiteral("lid"));
    // The length is given explicitly because the data starts with a zero byte, where a plain C
    // string would end.
    post->addNewData(QByteArray("\x00\x01", 2), QStringLiteral("raw"));
    post->postForm();
    // postForm() returns before the answer is there. The optional tells "no answer yet" apart from
    // an answer with an empty body.
    ASSERT_TRUE(waitUntil([&] { return post->receivedData().has_value(); }));
    ASSERT_EQ(peer.requests.size(), 1u);
    const QByteArray head = peer.requests[0].head;
    EXPECT_TRUE(head.startsWith("POST /main/mailchimp_signup HTTP/1.1\r\n"));
    EXPECT_TRUE(head.contains("Content-Type: multipart/form-data; boundary=0xKhTmLbOuNdArY\r\n"));
    EXPECT_TRUE(
        head.contains("User-Agent: " + QStringLiteral("%1/%2 (%3)")
                                           .arg(ZMKitUtils::applicationName(),
                                                ZMKitUtils::shortVersionString(), ZMKitUtils::versionString())
                                           .toUtf8()));
    // What went over the wire must equal what the post reports as its body, binary field included;
    // a conversion through text on the way would show up here.
    EXPECT_EQ(peer.requests[0].body, post->finishedBody());
    EXPECT_TRUE(peer.requests[0].body.startsWith(golden("lid-field.golden")));
    EXPECT_EQ(post->statusCode(), 200);
    EXPECT_EQ(post->receivedString(), QStringLiteral("OK"));
}

// --- The sign-up form against the peer ---

class NewsletterFormTest : public ::testing::Test {
  protected:
    // Each test starts with a form already shown, aimed at the peer and given a list id, but with
    // no fields filled in. The presenters write into the fixture's vectors, which lets a test tell
    // a transport error from a refusal by the server.
    void SetUp() override {
        ZMNewsletterSubscribeWindowController::Presenters presenters;
        presenters.presentError = [this](const platform::Error& error) { errors.push_back(error); };
        presenters.showCriticalAlert = [this](const QString& message, const QString& text,
                                              const QString& button) {
            alerts.push_back({message, text, button});
        };
        form = std::make_unique<ZMNewsletterSubscribeWindowController>(presenters, peer.url());
        form->setListId(QStringLiteral("abc"));
        form->showWindow();
        // Listens for the notification from any sender and keeps its details, so tests can check
        // both how often it was posted and what it carried.
        subscribedPosts = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("ZMNewsletterSubscribedNotification"), nullptr, nullptr,
            [this](const platform::Notification& note) { notes.push_back(note.userInfo); });
    }

    // Fills all three fields, since the subscribe button stays off while one of them is blank.
    void fill() {
        form->firstName()->setText(QStringLiteral("Ada"));
        form->lastName()->setText(QStringLiteral("Lovelace"));
        form->email()->setText(QStringLiteral("ada@example.org"));
    }

    struct Alert {
        QString message;
        QString text;
        QString button;
    };

    // Members are destroyed from the bottom up: the observer token goes before the vector its
    // callback writes to, and the form goes before the peer it talks to.
    TempHome home;
    SignupPeer peer;
    std::unique_ptr<ZMNewsletterSubscribeWindowController> form;
    std::vector<platform::Error> errors;
    std::vector<Alert> alerts;
    std::vector<QVariantMap> notes;
    platform::ObserverToken subscribedPosts;
};

TEST_F(NewsletterFormTest, AcceptedSignupShowsThanksAndRemembersIt) {
    fill();
    ASSERT_TRUE(form->subscribeButton()->isEnabled());
    form->subscribeButton()->click();
    // Off as soon as the click returns, while the answer is still outstanding.
    EXPECT_FALSE(form->subscribeButton()->isEnabled());
    // No event has been handled since the click, so the peer cannot have answered yet. The
    // notification therefore reports an attempt to subscribe, not a success.
    ASSERT_EQ(notes.size(), 1u) << "posted at submission";
    EXPECT_EQ(notes[0].value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(notes[0].value(QStringLiteral("firstName")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(notes[0].value(QStringLiteral("lastName")).toString(), QStringLiteral("Lovelace"));

    // The new button text serves as the sign that the answer has been handled; the checks below
    // rely on it.
    ASSERT_TRUE(waitUntil([&] { return form->subscribeButton()->text() == QStringLiteral("Thank you!"); }));
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue(QStringLiteral("SubscribedToNewsletter")));
    EXPECT_EQ(form->largeTitle()->text(), QStringLiteral("Check your email to confirm"));
    EXPECT_EQ(form->subtitle()->text(),
              QStringLiteral("You will not receive the email if you were already subscribed"));
    // The button is on again because it has a second use now, while the email field stays locked.
    EXPECT_TRUE(form->subscribeButton()->isEnabled());
    EXPECT_FALSE(form->email()->isEnabled());
    EXPECT_FALSE(form->spinner()->isVisible());
    ASSERT_EQ(peer.requests.size(), 1u);
    // Compares the whole body, so the order of the fields counts: list id, email, first name, last
    // name, then the closing boundary.
    EXPECT_EQ(
        peer.requests[0].body,
        golden("lid-field.golden") +
            "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"email\";\r\n\r\nada@example.org\r\n"
            "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"fname\";\r\n\r\nAda\r\n"
            "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"lname\";\r\n\r\nLovelace\r\n"
            "--0xKhTmLbOuNdArY--\r\n");

    // The button now closes the window.
    form->subscribeButton()->click();
    EXPECT_FALSE(form->window()->isVisible());
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(NewsletterFormTest, ServerFailureShowsTheAlertAndKeepsTheForm) {
    // Must be set before the click, as the peer uses whatever values it finds when the request
    // comes in.
    peer.status = 500;
    peer.answer = "Oops";
    fill();
    form->subscribeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts[0].message, QStringLiteral("Couldn't subscribe"));
    // The alert is put together from the peer's answer: 500 is the status and "Oops" the body,
    // each followed by a blank line.
    EXPECT_EQ(alerts[0].text,
              QStringLiteral("Failed with HTTP response: 500\n\nMessage: Oops\n\nMake sure you filled "
                             "all fields correctly."));
    EXPECT_EQ(alerts[0].button, QStringLiteral("OK"));
    // After a refusal the user can correct the fields and send again, so the button is back with
    // its first text and the typed address is still there.
    EXPECT_TRUE(form->subscribeButton()->isEnabled());
    EXPECT_EQ(form->subscribeButton()->text(), QStringLiteral("Subscribe"));
    EXPECT_EQ(form->email()->text(), QStringLiteral("ada@example.org"));
    EXPECT_FALSE(platform::UserDefaults::standard().boolValue(QStringLiteral("SubscribedToNewsletter")));
}

TEST_F(NewsletterFormTest, TransportErrorIsPresented) {
    // A port nobody listens on.
    QTcpServer closed;
    // Listening on port 0 and closing again yields a port number that was free a moment ago, so
    // the connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // Replaces the form from SetUp, because the address is passed in at construction. List id and
    // window have to be set up again for the new one; the presenters are given by position, errors
    // first and alerts second.
    form = std::make_unique<ZMNewsletterSubscribeWindowController>(
        ZMNewsletterSubscribeWindowController::Presenters{
            [this](const platform::Error& error) { errors.push_back(error); },
            [this](const QString& m, const QString& t, const QString& b) {
                alerts.push_back({m, t, b});
            }},
        QUrl(QStringLiteral("http://127.0.0.1:%1/main/mailchimp_signup").arg(port)));
    form->setListId(QStringLiteral("abc"));
    form->showWindow();
    fill();
    form->subscribeButton()->click();
    // Without any HTTP answer the failure goes to presentError, whereas a 500 goes to the alert.
    // In both cases the button comes back.
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(form->subscribeButton()->isEnabled());
    EXPECT_FALSE(form->spinner()->isVisible());
}

struct BlankCase {
    const char* name;
    QString first;
    QString last;
    QString email;
    bool enabled;
};

class NewsletterBlankFieldsTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(NewsletterBlankFieldsTest, ButtonFollowsTheFields) {
    TempHome home;
    ZMNewsletterSubscribeWindowController form;
    // Called for its effect before any field is touched, since this test does not go through
    // showWindow().
    form.window();
    form.firstName()->setText(GetParam().first);
    form.lastName()->setText(GetParam().last);
    form.email()->setText(GetParam().email);
    EXPECT_EQ(form.subscribeButton()->isEnabled(), GetParam().enabled);
}

// A field counts as blank when only white space is in it: "\t \t" turns the button off, while " A
// " leaves it on. One blank field out of three is enough.
INSTANTIATE_TEST_SUITE_P(Fields, NewsletterBlankFieldsTest,
                         ::testing::Values(BlankCase{"all filled", "A", "B", "a@b.c", true},
                                           BlankCase{"spaces only", "A", "   ", "a@b.c", false},
                                           BlankCase{"tabs and spaces", "\t \t", "B", "a@b.c", false},
                                           BlankCase{"empty email", "A", "B", "", false},
                                           BlankCase{"padded text counts", " A ", "\tB", " a@b.c", true}),
                         CaseNameOf());

TEST(Newsletter, EmptyTextsPostNothing) {
    TempHome home;
    SignupPeer peer;
    auto newsletter = ZMNewsletter::create(peer.url());
    // Only the list id is empty; the other three texts are filled in, so it alone must be what
    // stops the post.
    newsletter->subscribeToMailChimpList(QString(), QStringLiteral("a@b.c"), QStringLiteral("A"),
                                         QStringLiteral("B"));
    // A request could reach the peer only through the event loop, so finding none means something
    // only after queued work has had its turn.
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_TRUE(peer.requests.empty());
}

TEST(Newsletter, DefaultEndpointIsHttpsWithTheSignupPath) {
    // Checks the scheme and the path but leaves the host open, so moving the service to another
    // host does not break this test.
    const QUrl endpoint = ZMNewsletter::defaultEndpoint();
    EXPECT_EQ(endpoint.scheme(), QStringLiteral("https"));
    EXPECT_EQ(endpoint.path(), QStringLiteral("/main/mailchimp_signup"));
}

// --- The review window ---

TEST(ReviewWindow, RemindLaterWithoutBlockStartsTheCounterAtSeven) {
    TempHome home;
    ZMMASReviewWindowController review(QUrl(QStringLiteral("https://apps.example.org/quenbrook")));
    review.showWindow();
    EXPECT_EQ(review.window()->windowTitle(), QStringLiteral("Please review Quenbrook"));
    // With no block set, the click itself stores the counter and hides the window.
    review.remindButton()->click();
    EXPECT_EQ(platform::UserDefaults::standard().integerValue(QStringLiteral("Launches-App Store Review 2")),
              7);
    EXPECT_FALSE(review.window()->isVisible());
}

TEST(ReviewWindow, RemindLaterBlockReplacesTheCounter) {
    TempHome home;
    ZMMASReviewWindowController review(QUrl(QStringLiteral("https://apps.example.org/quenbrook")));
    int reminded = 0;
    review.setRemindLaterActionBlock([&] { ++reminded; });
    review.showWindow();
    // Calls the method directly instead of clicking. The block then takes the place of the stored
    // counter.
    review.remindLater();
    EXPECT_EQ(reminded, 1);
    // Asks whether a value is stored at all, because reading an integer could not tell a missing
    // value from a stored 0.
    EXPECT_FALSE(
        platform::UserDefaults::standard().hasStoredValue(QStringLiteral("Launches-App Store Review 2")));
}

TEST(ReviewWindow, RateOpensTheStorePageAndClosingLetsAWaitingQuitGoOn) {
    TempHome home;
    std::vector<QUrl> opened;
    // Catches the address instead of opening a browser; returning true reports the page as opened.
    platform::Workspace::setURLOpenerForTesting([&](const QUrl& url, QString*) {
        opened.push_back(url);
        return true;
    });
    ZMMASReviewWindowController review(QUrl(QStringLiteral("https://apps.example.org/quenbrook")));
    int replies = 0;
    review.setTerminationReply([&] { ++replies; });
    review.showWindow();
    review.rateButton()->click();
    // The opener is shared by the whole program and captures a local vector by reference, so it
    // must be taken out before the test ends.
    platform::Workspace::setURLOpenerForTesting({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://apps.example.org/quenbrook")));
    // The click on the rate button has already given the reply. Showing and closing the window
    // again must not give another, or a waiting quit would be answered twice.
    EXPECT_EQ(replies, 1);
    review.showWindow();
    review.window()->close();
    EXPECT_EQ(replies, 1) << "answered once";
}

}  // namespace
