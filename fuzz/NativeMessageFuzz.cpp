// Whatever a browser (or anything else) writes to the host's standard input: frame, JSON, message.
#include "NativeMessageFrame.h"
#include "SafariWebExtensionHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

// Runs the input through the host's steps in order: unframe, parse as JSON, handle as a message. A
// failure in either of the first two does not end the run; the handler is then called with no
// message. The environment is faked, so the URL the handler would open lands in a local string and
// is checked after the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quenbrook;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray payload;
    std::optional<QJsonValue> message;
    if (NativeMessageFrame::decode(input, &payload) == NativeMessageFrame::Status::Ok) {
        if (payload.size() > static_cast<qsizetype>(NativeMessageFrame::kMaximumLength)) {
            std::abort();
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        if (error.error == QJsonParseError::NoError) {
            message = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        }
    }
    QString opened;
    SafariWebExtensionHandler::Environment env;
    env.isMainAppInstalled = [] { return true; };
    env.openURL = [&opened](const QString& url) {
        opened = url;
        return true;
    };
    const QJsonObject reply = SafariWebExtensionHandler(env).handleNativeMessage(message);
    // A missing key gives an undefined value, so this also catches a reply without "success".
    if (!reply.value(QStringLiteral("success")).isBool()) {
        std::abort();
    }
    // Whatever was opened has the fixed shape and never carries a raw separator from the message.
    if (!opened.isEmpty() && (!opened.startsWith(QStringLiteral("quenbrook-add://url?title=")) ||
                              opened.count(QLatin1Char('&')) != 3 || opened.count(QLatin1Char('=')) != 4)) {
        // Four parameters give three '&' and four '='; one left unescaped in a value would raise a
        // count.
        std::abort();
    }
    return 0;
}
