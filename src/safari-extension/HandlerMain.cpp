// The full native-messaging handler: the host executable starts it for every message it does not answer
// itself, with that message on standard input. Reads one framed message, writes exactly one framed
// reply to standard output and exits. Logs go to standard error only.
#include "HostQuickPath.h"
#include "NativeMessageFrame.h"
#include "SafariWebExtensionHandler.h"
#include "kit/SharedConstants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace quenbrook;

static_assert(std::string_view(kMainDesktopId.data(), static_cast<size_t>(kMainDesktopId.size())) ==
              hostquick::kMainDesktopId);
static_assert(std::string_view(kSubscriptionEditionDesktopId.data(),
                               static_cast<size_t>(kSubscriptionEditionDesktopId.size())) ==
              hostquick::kSubscriptionEditionDesktopId);
static_assert(std::string_view(kAddURLScheme.data(), static_cast<size_t>(kAddURLScheme.size())) ==
              hostquick::kAddURLScheme);

namespace {

bool debugLogging() {
    return std::getenv("QUENBROOK_EXTENSION_DEBUG") != nullptr;
}

void logLine(SafariWebExtensionHandler::LogLevel level, const QString& text) {
    if (level == SafariWebExtensionHandler::LogLevel::Debug && !debugLogging()) {
        return;
    }
    const char* tag = level == SafariWebExtensionHandler::LogLevel::Error   ? "error"
                      : level == SafariWebExtensionHandler::LogLevel::Debug ? "debug"
                                                                            : "default";
    std::fprintf(stderr, "%s[%d] %s: %s\n", kNativeHostExecutable.data(), static_cast<int>(getpid()), tag,
                 text.toUtf8().constData());
}

bool desktopEntryExists(const char* id) {
    GDesktopAppInfo* info = g_desktop_app_info_new(id);
    if (!info) {
        return false;
    }
    g_object_unref(info);
    return true;
}

bool isMainAppInstalled() {
    if (GAppInfo* handler = g_app_info_get_default_for_uri_scheme(kAddURLScheme.data())) {
        g_object_unref(handler);
        return true;
    }
    return desktopEntryExists(kMainDesktopId.data()) ||
           desktopEntryExists(kSubscriptionEditionDesktopId.data());
}

bool openURL(const QString& url) {
    GError* error = nullptr;
    const QByteArray uri = url.toUtf8();
    const bool ok = g_app_info_launch_default_for_uri(uri.constData(), nullptr, &error);
    if (!ok) {
        logLine(SafariWebExtensionHandler::LogLevel::Error,
                QStringLiteral("Could not start the handler of quenbrook-add: %1")
                    .arg(QString::fromUtf8(error ? error->message : "unknown error")));
    }
    if (error) {
        g_error_free(error);
    }
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }

    SafariWebExtensionHandler::Environment environment;
    environment.isMainAppInstalled = isMainAppInstalled;
    environment.openURL = openURL;
    environment.log = logLine;
    environment.defaultBrowser = SafariWebExtensionHandler::callingBrowser(arguments);
    SafariWebExtensionHandler handler(environment);

    QByteArray payload;
    std::optional<QJsonValue> message;
    const auto status = NativeMessageFrame::read(0, &payload);
    if (status == NativeMessageFrame::Status::Ok) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        if (error.error == QJsonParseError::NoError) {
            message = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        }
    } else {
        logLine(SafariWebExtensionHandler::LogLevel::Error, status == NativeMessageFrame::Status::TooLarge
                                                                ? QStringLiteral("Message frame too large")
                                                                : QStringLiteral("Message frame incomplete"));
    }
    const QJsonObject reply = handler.handleNativeMessage(message);
    NativeMessageFrame::write(1, SafariWebExtensionHandler::replyText(reply));
    return 0;
}
