#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace quenbrook {

// Answers one native message from a browser extension: whether the main program is installed, or hands
// the page it names to the program through the "quenbrook-add" URL scheme.
class SafariWebExtensionHandler {
  public:
    enum class LogLevel { Debug, Default, Error };

    // What the running program (started on demand) said of a page handed straight to it.
    struct Delivery {
        enum class Kind {
            taken,        // the program took the page: it is stored (or left out by the user's rules)
            refused,      // the program refused it, and says why in `error`
            unreachable,  // no program answered: the page goes through the scheme's handler instead
        };
        Kind kind = Kind::unreachable;
        QString error;
    };

    struct Environment {
        std::function<bool()> isMainAppInstalled;
        // Hands the "quenbrook-add" URL to the program and waits for its answer. Unbound, every page goes
        // through `openURL`.
        std::function<Delivery(const QString& url)> deliverToProgram;
        // Opens the URL with its scheme's handler without a shell; false when nothing could be started.
        std::function<bool(const QString& url)> openURL;
        std::function<void(LogLevel, const QString&)> log;
        // The browser a page is credited to when the message names none.
        QString defaultBrowser = QStringLiteral("safari");
    };

    // Linux caps one program argument at 128 KiB (with its terminating zero).
    static constexpr qsizetype kMaximumArgumentLength = 128 * 1024 - 1;
    // The program keeps no more of a title than this many user-perceived characters, so the host
    // hands over no more either (a long title would not fit in one program argument).
    static constexpr int kMaximumTitleGraphemes = 1000;
    // The first `limit` grapheme clusters of the text.
    static QString prefixGraphemes(const QString& text, int limit);

    explicit SafariWebExtensionHandler(Environment environment);

    // `message` is the decoded JSON, or nothing when the frame held no JSON value.
    QJsonObject handleNativeMessage(const std::optional<QJsonValue>& message);

    // "quenbrook-add://url?title=…&url=…&browser=…&favicon=…"; nothing when a value cannot be encoded.
    static std::optional<QString> addURL(const QString& title, const QString& url, const QString& browser,
                                         const QString& favicon);
    // Percent-encodes everything but the URL-query characters other than "&" and "="; nothing for
    // text that is not valid UTF-16.
    static std::optional<QString> percentEncode(const QString& value);

    // The browser that started the host, from its command line: Chromium-family browsers pass the
    // extension's origin, Firefox the manifest path and the add-on's ID.
    static QString callingBrowser(const QStringList& arguments);

    // The reply as JSON text, its keys in the order the extension's script documents them.
    static QByteArray replyText(const QJsonObject& reply);

    // A summary of a message that names no page address or title in full.
    static QString describeForLog(const QJsonValue& message);

  private:
    QJsonObject openInMainApp(const QString& title, const QString& url, const QString& browser,
                              const QString& favicon);
    QJsonObject sendSuccessResponse(const QJsonObject& reply);
    QJsonObject sendErrorResponse(const QString& message);
    void log(LogLevel level, const QString& text);

    Environment env_;
};

}  // namespace quenbrook
