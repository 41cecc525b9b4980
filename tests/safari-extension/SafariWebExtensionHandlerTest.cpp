/*
 * Feeds browser messages to the native message handler and checks both things that come out: the
 * JSON reply and the address passed on to open the program. The handler reaches the outside only
 * through the functions in its `Environment`, so the tests put in lambdas that record addresses
 * and return a chosen result; no program is started. A page goes first to direct delivery, where
 * the test provides it, and then to the scheme's handler if nothing answered. The later tests
 * cover the static helpers and the length-prefixed framing by themselves.
 */
#include "NativeMessageFrame.h"
#include "SafariWebExtensionHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// What one message led to: the reply, and the addresses given to `openURL` in call order. An empty
// list means opening was not even tried.
struct Outcome {
    QJsonObject reply;
    QStringList opened;
};

// Runs one message through a new handler whose surroundings are fixed by the arguments.
// `deliverToProgram` is left unset, so these cases exercise the route through the scheme. A
// message of `std::nullopt` stands for none at all, which differs from a message that is not an
// object.
Outcome handle(const std::optional<QJsonValue>& message, bool installed = true, bool openWorks = true,
               const QString& defaultBrowser = "safari") {
    Outcome outcome;
    SafariWebExtensionHandler::Environment env;
    env.isMainAppInstalled = [installed] { return installed; };
    // The address is recorded before the result is returned, so a failed opening still shows which
    // address was tried.
    env.openURL = [&outcome, openWorks](const QString& url) {
        outcome.opened << url;
        return openWorks;
    };
    env.defaultBrowser = defaultBrowser;
    outcome.reply = SafariWebExtensionHandler(env).handleNativeMessage(message);
    return outcome;
}

// Gives an empty object for text that is not a JSON object, so the array case below builds its
// value directly instead of using this.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// The failure reply expected for a given text. Comparing `QJsonObject` values ignores key order,
// which is why the order has a test of its own further down.
QJsonObject error(const char* text) {
    return QJsonObject{{"success", false}, {"error", text}};
}
// The same reply is expected whether the program took the page directly or the scheme's handler
// was started.
const QJsonObject kPageSent{{"success", true}, {"method", "safari-url-scheme"}};

}  // namespace

// Each row fixes the reply and the exact address, or an empty list where nothing may be opened.
TEST(SafariWebExtensionHandler, RequestsAndTheirRepliesAndAddresses) {
    struct Case {
        const char* name;
        std::optional<QJsonValue> message;
        bool installed;
        bool openWorks;
        QJsonObject reply;
        QStringList opened;
    };
    // The encoding escapes what would break the query apart and leaves the rest: `A&B=C+D` becomes
    // `A%26B%3DC+D`, with the plus kept, and `ü` becomes its two UTF-8 bytes `%C3%BC`. Wrong types
    // are treated by need: a numeric `title` is an error, while a numeric `browser` falls back to
    // the default `safari`. Empty strings count as present.
    const std::vector<Case> cases = {
        {"availability, installed",
         json(R"({"action":"check_app_availability"})"),
         true,
         true,
         QJsonObject{{"success", true}, {"appFound", true}, {"method", "safari-workshop-check"}},
         {}},
        {"availability, absent",
         json(R"({"action":"check_app_availability","title":7})"),
         false,
         true,
         QJsonObject{{"success", true}, {"appFound", false}, {"method", "safari-workshop-check"}},
         {}},
        {"reserved characters",
         json(R"({"title":"A&B=C+D","url":"https://e.com/a?b=c&d=e#f","browser":"firefox"})"),
         true,
         true,
         kPageSent,
         {"quenbrook-add://url?title=A%26B%3DC+D&url=https://e.com/"
          "a?b%3Dc%26d%3De%23f&browser=firefox&favicon="}},
        {"space, percent, non-ASCII",
         json(R"({"title":"50% Grüße","url":"u","favicon":"data:x"})"),
         true,
         true,
         kPageSent,
         {"quenbrook-add://url?title=50%25%20Gr%C3%BC%C3%9Fe&url=u&browser=safari&favicon=data:x"}},
        {"empty values still open",
         json(R"({"title":"","url":""})"),
         true,
         true,
         kPageSent,
         {"quenbrook-add://url?title=&url=&browser=safari&favicon="}},
        {"other action is a page",
         json(R"({"action":"save","title":"t","url":"u","browser":3})"),
         true,
         true,
         kPageSent,
         {"quenbrook-add://url?title=t&url=u&browser=safari&favicon="}},
        {"title as a number",
         json(R"({"title":5,"url":"u"})"),
         true,
         true,
         error("Missing title or URL"),
         {}},
        {"url missing", json(R"({"title":"t"})"), true, true, error("Missing title or URL"), {}},
        {"not a dictionary", QJsonValue(QJsonArray{1, 2}), true, true, error("Invalid message format"), {}},
        {"no message", std::nullopt, true, true, error("Invalid message format"), {}},
        {"program absent",
         json(R"({"title":"t","url":"u"})"),
         false,
         true,
         error("Quenbrook app is not installed. Please install Quenbrook."),
         {}},
        {"open fails at once",
         json(R"({"title":"t","url":"u"})"),
         true,
         false,
         error("Failed to open Quenbrook"),
         {"quenbrook-add://url?title=t&url=u&browser=safari&favicon="}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = handle(c.message, c.installed, c.openWorks);
        EXPECT_EQ(outcome.reply, c.reply) << c.name;
        EXPECT_EQ(outcome.opened, c.opened) << c.name;
    }
}

// A page handed straight to the program is answered with the program's own outcome; only when no
// program answers does it go through the scheme's handler, whose start is all the host can see.
TEST(SafariWebExtensionHandler, ThePageIsAnsweredWithWhatTheProgramDidWithIt) {
    using Delivery = SafariWebExtensionHandler::Delivery;
    // `delivery` is what the program answers, `openWorks` what the scheme's handler would return,
    // and `opened` whether that handler may be asked at all.
    struct Case {
        const char* name;
        Delivery delivery;
        bool openWorks;
        QJsonObject reply;
        bool opened;
    };
    // The refused row has `openWorks` true on purpose: opening would succeed, so the empty list
    // proves that a refusal is final and is not retried through the scheme. The refusal's text
    // becomes the error in the reply.
    const std::vector<Case> cases = {
        {"taken", {Delivery::Kind::taken, {}}, true, kPageSent, false},
        {"over the limit",
         {Delivery::Kind::refused, "Rate limit exceeded for URL scheme requests"},
         true,
         error("Rate limit exceeded for URL scheme requests"),
         false},
        {"no program on the bus", {Delivery::Kind::unreachable, {}}, true, kPageSent, true},
        {"no program on the bus, no handler",
         {Delivery::Kind::unreachable, {}},
         false,
         error("Failed to open Quenbrook"),
         true},
    };
    const QString address = "quenbrook-add://url?title=t&url=https://e.com/&browser=safari&favicon=";
    for (const Case& c : cases) {
        QStringList delivered;
        QStringList opened;
        SafariWebExtensionHandler::Environment env;
        env.isMainAppInstalled = [] { return true; };
        env.deliverToProgram = [&](const QString& url) {
            delivered << url;
            return c.delivery;
        };
        env.openURL = [&](const QString& url) {
            opened << url;
            return c.openWorks;
        };
        const QJsonObject reply = SafariWebExtensionHandler(env).handleNativeMessage(
            json(R"({"title":"t","url":"https://e.com/"})"));
        EXPECT_EQ(reply, c.reply) << c.name;
        // Delivery is tried exactly once in every row, and the fallback below must receive the
        // same address.
        EXPECT_EQ(delivered, QStringList{address}) << c.name;
        EXPECT_EQ(opened, c.opened ? QStringList{address} : QStringList{}) << c.name;
    }
}

TEST(SafariWebExtensionHandler, AFaviconTooLongForOneArgumentIsLeftOut) {
    // 204,822 characters: a prefix of 22 and 200 × 1024 letters. The favicon is dropped whole, not
    // cut, since part of an image is of no use; the page is still sent, with `favicon=` left
    // empty.
    const QString favicon = "data:image/png;base64," + QString(200 * 1024, 'A');
    const Outcome outcome =
        handle(QJsonObject{{"title", "t"}, {"url", "https://e.com/"}, {"favicon", favicon}});
    EXPECT_EQ(outcome.reply, kPageSent);
    EXPECT_EQ(outcome.opened,
              QStringList{"quenbrook-add://url?title=t&url=https://e.com/&browser=safari&favicon="});
}

// A page with a huge title still reaches the program: the title is cut to what the program keeps
// (whole characters, an accent stays with its letter) before the favicon has to go.
TEST(SafariWebExtensionHandler, AHugeTitleIsCutToWhatTheProgramKeeps) {
    // A letter and a combining accent: two UTF-16 units, but one character to a reader.
    const QString accented = QStringLiteral("e\u0301");
    QString title;
    // Makes 153,600 visible characters in 307,200 units.
    for (int i = 0; i < 150 * 1024; ++i) {
        title += accented;
    }
    const Outcome outcome =
        handle(QJsonObject{{"title", title}, {"url", "https://e.com/"}, {"favicon", "data:x"}});
    EXPECT_EQ(outcome.reply, kPageSent);
    ASSERT_EQ(outcome.opened.size(), 1);
    // The limit counts visible characters and each takes two units here, hence the factor of two.
    // A cut by units would keep only half as many.
    const QString kept = title.left(2 * SafariWebExtensionHandler::kMaximumTitleGraphemes);
    EXPECT_EQ(outcome.opened[0],
              "quenbrook-add://url?title=" + *SafariWebExtensionHandler::percentEncode(kept) +
                  "&url=https://e.com/&browser=safari&favicon=data:x");
    // Measured in bytes, as the limit applies to the encoded argument. The short favicon survives,
    // which shows that cutting the title was enough.
    EXPECT_LE(outcome.opened[0].toUtf8().size(), SafariWebExtensionHandler::kMaximumArgumentLength);
}

// The browser is told from the arguments it starts the host with: Chrome passes the extension's
// origin, Firefox the path of the manifest and the add-on's id. Without arguments the answer is
// `safari`. The last check shows that this default reaches the address when the message names no
// browser.
TEST(SafariWebExtensionHandler, TheCallingBrowserIsTheDefault) {
    EXPECT_EQ(SafariWebExtensionHandler::callingBrowser({"chrome-extension://abcdefghijklmnop/"}), "chrome");
    EXPECT_EQ(SafariWebExtensionHandler::callingBrowser(
                  {"/home/a/.mozilla/native-messaging-hosts/com.zellmoor.quenbrook.safari_extension.json",
                   "quenbrook@zellmoor.com"}),
              "firefox");
    EXPECT_EQ(SafariWebExtensionHandler::callingBrowser({}), "safari");
    const Outcome outcome = handle(json(R"({"title":"t","url":"u"})"), true, true, "chrome");
    EXPECT_EQ(outcome.opened, QStringList{"quenbrook-add://url?title=t&url=u&browser=chrome&favicon="});
}

// A surrogate half has no UTF-8 form, so the result is empty for a lone high half and for a low
// half followed by a letter. A complete pair is one character and gives four bytes.
TEST(SafariWebExtensionHandler, TextThatIsNotValidUnicodeCannotBeEncoded) {
    EXPECT_FALSE(SafariWebExtensionHandler::percentEncode(QString(QChar(0xD800))).has_value());
    EXPECT_FALSE(SafariWebExtensionHandler::percentEncode(QString(QChar(0xDC00)) + "x").has_value());
    EXPECT_EQ(SafariWebExtensionHandler::percentEncode(QString::fromUtf16(u"\U0001F600")), "%F0%9F%98%80");
}

// `QJsonObject` sorts its keys, so plain serialization would put `appFound` or `error` first.
// `replyText` has to write `success` first, and still escape quotes inside a text.
TEST(SafariWebExtensionHandler, RepliesKeepTheirKeyOrder) {
    EXPECT_EQ(SafariWebExtensionHandler::replyText(
                  QJsonObject{{"method", "safari-workshop-check"}, {"appFound", true}, {"success", true}}),
              R"({"success":true,"appFound":true,"method":"safari-workshop-check"})");
    EXPECT_EQ(SafariWebExtensionHandler::replyText(error("Say \"no\"")),
              R"({"success":false,"error":"Say \"no\""})");
}

TEST(NativeMessageFrame, DecodingChecksTheLengthBeforeUsingIt) {
    // Six bytes: four of length and two of payload. The cuts below end inside the length (3 bytes)
    // and inside the payload (5 bytes); both are truncated, while no bytes at all is an ordinary
    // end of input.
    const QByteArray ok = NativeMessageFrame::encode("{}");
    QByteArray payload;
    EXPECT_EQ(NativeMessageFrame::decode(ok, &payload), NativeMessageFrame::Status::Ok);
    EXPECT_EQ(payload, "{}");
    EXPECT_EQ(NativeMessageFrame::decode({}, &payload), NativeMessageFrame::Status::EndOfInput);
    EXPECT_EQ(NativeMessageFrame::decode(ok.left(3), &payload), NativeMessageFrame::Status::Truncated);
    EXPECT_EQ(NativeMessageFrame::decode(ok.left(5), &payload), NativeMessageFrame::Status::Truncated);
    // Only the length is supplied, with no payload behind it. The answer must be too large rather
    // than truncated, so the limit has to be tested before the payload is looked for.
    const uint32_t huge = NativeMessageFrame::kMaximumLength + 1;
    EXPECT_EQ(NativeMessageFrame::decode(QByteArray(reinterpret_cast<const char*>(&huge), 4), &payload),
              NativeMessageFrame::Status::TooLarge);
    // In 32-bit arithmetic this length plus the four header bytes wraps round to 3, less than the
    // five bytes given here, so a sum made before the limit check could pass as a complete frame.
    const uint32_t max = 0xFFFFFFFFu;
    EXPECT_EQ(NativeMessageFrame::decode(QByteArray(reinterpret_cast<const char*>(&max), 4) + "x", &payload),
              NativeMessageFrame::Status::TooLarge);
}
