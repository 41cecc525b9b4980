/*
 * Answers one JSON message from a browser extension: either a question whether the program is
 * installed, or a page to hand over to it. handleNativeMessage sorts the message and passes pages
 * to openInMainApp, which shortens the title, packs the values into one quenbrook-add URL and
 * tries direct delivery before the URL opener. Logging, the installation check and both routes to
 * the program are callbacks held in env_. Replies are JSON objects, which replyText turns into
 * text with a fixed key order.
 */
#include "SafariWebExtensionHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace quenbrook {

namespace {

constexpr QLatin1StringView kPrefix{"SafariWebExtensionHandler: "};

// Takes an unsigned byte so that UTF-8 bytes from 0x80 up match nothing here and end up escaped.
// "%" and "#" are absent too, since either would change how the finished URL is parsed.
bool isAllowedQueryCharacter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // The query characters, less "&" and "=" which separate the parameters.
    static const char allowed[] = "@!$'()*+,-./:;?_~";
    // Stopping at the terminator keeps a zero byte out of the set, so it is escaped as %00.
    for (const char* p = allowed; *p; ++p) {
        if (static_cast<unsigned char>(*p) == c) {
            return true;
        }
    }
    return false;
}

// Accepts surrogates only as a high one directly followed by a low one. A lone surrogate has no
// valid UTF-8 form, so percentEncode would otherwise pass on altered text.
bool isValidUtf16(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) {
                return false;
            }
            // Skips the low half just checked, which the next round would otherwise reject as a
            // lone one.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The callbacks may be left empty: each is tested before it is called, and an empty one counts as
// no log, not installed, no direct delivery or a failed open.
SafariWebExtensionHandler::SafariWebExtensionHandler(Environment environment)
    : env_(std::move(environment)) {}

void SafariWebExtensionHandler::log(LogLevel level, const QString& text) {
    if (env_.log) {
        env_.log(level, QString(kPrefix) + text);
    }
}

// Works on UTF-8 bytes, not characters: "é" is C3 A9 and becomes %C3%A9, a space becomes %20, and
// "&" becomes %26 so that a value cannot end its own parameter. Empty text gives an empty string;
// nullopt is kept for invalid UTF-16.
std::optional<QString> SafariWebExtensionHandler::percentEncode(const QString& value) {
    if (!isValidUtf16(value)) {
        return std::nullopt;
    }
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAllowedQueryCharacter(c)) {
            out.append(QLatin1Char(static_cast<char>(c)));
        } else {
            out.append(QLatin1Char('%'));
            // The unsigned cast matters here: a negative char shifted right would index before the
            // table.
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return out;
}

// Cuts only between grapheme clusters, so a letter keeps its combining marks and a surrogate pair
// stays whole. With limit 2, "e" plus a combining acute followed by "ab" is 4 code units; the
// boundaries found are 2 and 3, so the first 3 units are kept.
QString SafariWebExtensionHandler::prefixGraphemes(const QString& text, int limit) {
    if (text.size() <= limit) {
        return text;  // never more clusters than code units
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (int count = 0; count < limit; ++count) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left: the text has more code units than the limit but fewer clusters, so
        // it stays whole.
        if (next < 0) {
            return text;
        }
        position = next;
    }
    return text.left(position);
}

// One value that cannot be encoded fails the whole address, even if it is the favicon. An empty
// favicon still leaves a trailing "&favicon=", so the parameters and their order stay the same.
std::optional<QString> SafariWebExtensionHandler::addURL(const QString& title, const QString& url,
                                                         const QString& browser, const QString& favicon) {
    const auto t = percentEncode(title);
    const auto u = percentEncode(url);
    const auto b = percentEncode(browser);
    const auto f = percentEncode(favicon);
    if (!t || !u || !b || !f) {
        return std::nullopt;
    }
    return QStringLiteral("quenbrook-add://url?title=") + *t + QStringLiteral("&url=") + *u +
           QStringLiteral("&browser=") + *b + QStringLiteral("&favicon=") + *f;
}

// Expects the arguments without the program's own name, since the manifest path is looked for at
// index 0. The extension address may stand at any position and is tried first; whatever matches
// neither form is reported as safari.
QString SafariWebExtensionHandler::callingBrowser(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("chrome-extension://"))) {
            return QStringLiteral("chrome");
        }
    }
    // Firefox starts the host with the manifest's path and the add-on's ID.
    if (arguments.size() >= 2 && arguments.at(0).endsWith(QLatin1String(".json"))) {
        return QStringLiteral("firefox");
    }
    return QStringLiteral("safari");
}

// Describes a message by its shape: title and favicon appear only as lengths, and the address as
// scheme, host and length. A value of the wrong type reads as empty, so a numeric title gives
// titleLength=0.
QString SafariWebExtensionHandler::describeForLog(const QJsonValue& message) {
    if (!message.isObject()) {
        return QStringLiteral("type=%1").arg(message.isArray()    ? QStringLiteral("array")
                                             : message.isString() ? QStringLiteral("string")
                                             : message.isNull()   ? QStringLiteral("null")
                                                                  : QStringLiteral("other"));
    }
    const QJsonObject object = message.toObject();
    QStringList parts;
    parts << QStringLiteral("action=%1")
                 .arg(object.value(QStringLiteral("action")).toString(QStringLiteral("none")));
    parts << QStringLiteral("keys=%1").arg(object.keys().join(QLatin1Char(',')));
    const QString url = object.value(QStringLiteral("url")).toString();
    if (!url.isEmpty()) {
        const QUrl parsed(url);
        parts << QStringLiteral("scheme=%1 host=%2 urlLength=%3")
                     .arg(parsed.scheme(), parsed.host())
                     .arg(url.size());
    }
    if (object.contains(QStringLiteral("title"))) {
        parts
            << QStringLiteral("titleLength=%1").arg(object.value(QStringLiteral("title")).toString().size());
    }
    if (object.contains(QStringLiteral("favicon"))) {
        parts << QStringLiteral("faviconLength=%1")
                     .arg(object.value(QStringLiteral("favicon")).toString().size());
    }
    return parts.join(QLatin1Char(' '));
}

QJsonObject SafariWebExtensionHandler::handleNativeMessage(const std::optional<QJsonValue>& message) {
    log(LogLevel::Debug,
        QStringLiteral("Received message from browser.runtime.sendNativeMessage: %1 (profile: none)")
            .arg(message ? describeForLog(*message) : QStringLiteral("nil")));
    if (message) {
        // fromVariant builds a document only from an object or array, so for a bare string or
        // number this text is empty.
        const QByteArray full =
            QJsonDocument::fromVariant(message->toVariant()).toJson(QJsonDocument::Compact);
        // The cut counts bytes and may split a multi-byte character, which affects only this log
        // line.
        log(LogLevel::Debug, QStringLiteral("Message text: %1").arg(QString::fromUtf8(full.left(200))));
    }
    if (!message || !message->isObject()) {
        log(LogLevel::Error, QStringLiteral("Invalid message format"));
        return sendErrorResponse(QStringLiteral("Invalid message format"));
    }
    const QJsonObject object = message->toObject();
    log(LogLevel::Debug, QStringLiteral("Processing message: %1").arg(describeForLog(object)));

    const QJsonValue action = object.value(QStringLiteral("action"));
    // Decided before title and url are looked at, so a check needs neither. The fast lane in
    // HostQuickPath.h holds this reply as ready-made text: changing a key or value here means
    // changing kInstalledReply and kNotInstalledReply too.
    if (action.isString() && action.toString() == QLatin1String("check_app_availability")) {
        log(LogLevel::Debug, QStringLiteral("Checking Quenbrook app availability"));
        const bool installed = env_.isMainAppInstalled && env_.isMainAppInstalled();
        QJsonObject reply{{QStringLiteral("success"), true},
                          {QStringLiteral("appFound"), installed},
                          {QStringLiteral("method"), QStringLiteral("safari-workshop-check")}};
        log(LogLevel::Debug, QStringLiteral("Quenbrook installed: %1")
                                 .arg(installed ? QStringLiteral("yes") : QStringLiteral("no")));
        return sendSuccessResponse(reply);
    }

    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue url = object.value(QStringLiteral("url"));
    // Only the type is checked, so empty strings pass. A missing or wrongly typed browser or
    // favicon is no error and gets a fallback below.
    if (!title.isString() || !url.isString()) {
        log(LogLevel::Error, QStringLiteral("Missing title or URL in message"));
        return sendErrorResponse(QStringLiteral("Missing title or URL"));
    }
    const QJsonValue browser = object.value(QStringLiteral("browser"));
    const QJsonValue favicon = object.value(QStringLiteral("favicon"));
    return openInMainApp(title.toString(), url.toString(),
                         browser.isString() ? browser.toString() : env_.defaultBrowser,
                         favicon.isString() ? favicon.toString() : QString());
}

QJsonObject SafariWebExtensionHandler::openInMainApp(const QString& title, const QString& url,
                                                     const QString& browser, const QString& favicon) {
    // Asked for each page before any encoding, so that an absent program gets its own message
    // instead of a failed open.
    if (!env_.isMainAppInstalled || !env_.isMainAppInstalled()) {
        log(LogLevel::Error, QStringLiteral("Quenbrook app is not installed"));
        return sendErrorResponse(QStringLiteral("Quenbrook app is not installed. Please install Quenbrook."));
    }
    const QString keptTitle = prefixGraphemes(title, kMaximumTitleGraphemes);
    // prefixGraphemes returns the full title or a shorter prefix of it, so comparing sizes is
    // enough to notice a cut.
    if (keptTitle.size() < title.size()) {
        log(LogLevel::Default,
            QStringLiteral("Title cut to %1 characters for the hand-over").arg(kMaximumTitleGraphemes));
    }
    std::optional<QString> address = addURL(keptTitle, url, browser, favicon);
    if (!address) {
        log(LogLevel::Error, QStringLiteral("Failed to encode title or URL"));
        return sendErrorResponse(QStringLiteral("Failed to encode parameters"));
    }
    // The address is pure ASCII after percentEncode, and each escaped byte takes three characters,
    // so a favicon can pass the limit here though its raw text would not.
    if (address->toUtf8().size() > kMaximumArgumentLength && !favicon.isEmpty()) {
        // A large data-URL favicon would not fit in one program argument: the page matters more.
        log(LogLevel::Default,
            QStringLiteral("Add URL too long for one argument, sending it without the favicon"));
        // This cannot come back as nullopt: the same three values were encoded above and an empty
        // favicon always encodes, so the dereference below holds.
        address = addURL(keptTitle, url, browser, QString());
    }
    if (!QUrl(*address, QUrl::StrictMode).isValid()) {
        log(LogLevel::Error, QStringLiteral("Failed to create Quenbrook URL"));
        return sendErrorResponse(QStringLiteral("Failed to create Quenbrook URL"));
    }
    log(LogLevel::Debug,
        QStringLiteral("Opening Quenbrook URL: quenbrook-add://url (%1 characters)").arg(address->size()));
    log(LogLevel::Debug, QStringLiteral("Opening Quenbrook URL: %1").arg(address->left(200)));
    // The program's own answer when it gives one: a page it refused (say, over its limit of pages a
    // minute) is answered as a failure, never as a success the browser would forget the page after.
    if (env_.deliverToProgram) {
        const Delivery delivery = env_.deliverToProgram(*address);
        // The reply equals the one after openURL, so the browser is not told which route took the
        // page.
        if (delivery.kind == Delivery::Kind::taken) {
            return sendSuccessResponse(
                QJsonObject{{QStringLiteral("success"), true},
                            {QStringLiteral("method"), QStringLiteral("safari-url-scheme")}});
        }
        // A refusal ends here, because falling through would offer the same page again by openURL.
        // Any other kind goes on to that route.
        if (delivery.kind == Delivery::Kind::refused) {
            log(LogLevel::Error, QStringLiteral("Quenbrook refused the page: %1").arg(delivery.error));
            return sendErrorResponse(delivery.error);
        }
        log(LogLevel::Debug, QStringLiteral("Quenbrook did not answer on the session bus, opening the URL"));
    }
    // Success from here on rests on openURL's result alone; no answer about the page itself is
    // read on this route.
    if (!env_.openURL || !env_.openURL(*address)) {
        log(LogLevel::Error, QStringLiteral("Failed to open Quenbrook"));
        return sendErrorResponse(QStringLiteral("Failed to open Quenbrook"));
    }
    return sendSuccessResponse(QJsonObject{{QStringLiteral("success"), true},
                                           {QStringLiteral("method"), QStringLiteral("safari-url-scheme")}});
}

// QJsonObject keeps its keys sorted, which would put appFound before success; walking this list
// gives the order in which the fast lane's constants are written. Keys outside the list are
// dropped, so a new reply field must be added here as well.
QByteArray SafariWebExtensionHandler::replyText(const QJsonObject& reply) {
    QByteArray text("{");
    for (const char* key : {"success", "appFound", "method", "error"}) {
        const QJsonValue value = reply.value(QLatin1String(key));
        // Undefined means the key is absent; an explicit null would still be written.
        if (value.isUndefined()) {
            continue;
        }
        // A one-element array lets QJsonDocument escape the value; the brackets are cut off again.
        const QByteArray encoded = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // Anything longer than the opening brace already holds a pair. An error reply thus becomes
        // {"success":false,"error":"..."}, with no comma for the two absent keys.
        if (text.size() > 1) {
            text.append(',');
        }
        text.append('"').append(key).append("\":").append(encoded.mid(1, encoded.size() - 2));
    }
    return text.append('}');
}

QJsonObject SafariWebExtensionHandler::sendSuccessResponse(const QJsonObject& reply) {
    log(LogLevel::Debug,
        QStringLiteral("Sending success response: %1").arg(QString::fromUtf8(replyText(reply))));
    return reply;
}

// The message goes to the browser as well as to the log, so its wording is part of the reply.
QJsonObject SafariWebExtensionHandler::sendErrorResponse(const QString& message) {
    log(LogLevel::Error, QStringLiteral("Sending error response: %1").arg(message));
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), message}};
}

}  // namespace quenbrook
