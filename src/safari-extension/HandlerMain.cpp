// The full native-messaging handler: the host executable starts it for every message it does not answer
// itself, with that message on standard input. Reads one framed message, writes exactly one framed
// reply to standard output and exits. Logs go to standard error only.
#include "HostQuickPath.h"
#include "NativeMessageFrame.h"
#include "SafariWebExtensionHandler.h"
#include "kit/DBusNames.h"
#include "kit/SharedConstants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fcntl.h>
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

// Starts the URL's handler with /dev/null as its standard streams: the browser's message pipe is ours to
// read, and whatever the handler says must not land in our standard error, which the browser logs.
bool launchDetached(GDesktopAppInfo* handler, const char* uri, GError** error) {
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        return g_app_info_launch_uris(G_APP_INFO(handler), &uris, nullptr, error);
    }
    const bool ok = g_desktop_app_info_launch_uris_as_manager_with_fds(
        handler, &uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, devNull, devNull,
        devNull, error);
    ::close(devNull);
    return ok;
}

bool openURL(const QString& url) {
    GError* error = nullptr;
    const QByteArray uri = url.toUtf8();
    bool ok = false;
    const char* scheme = g_uri_peek_scheme(uri.constData());
    GAppInfo* handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    if (handler && G_IS_DESKTOP_APP_INFO(handler)) {
        ok = launchDetached(G_DESKTOP_APP_INFO(handler), uri.constData(), &error);
    } else {
        ok = g_app_info_launch_default_for_uri(uri.constData(), nullptr, &error);
    }
    if (handler) {
        g_object_unref(handler);
    }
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

// How long the program may take to answer, a start on demand included.
constexpr int kDeliveryTimeoutMs = 60000;

// Hands the page to the program's scripting interface; the bus starts the program when it does not run.
SafariWebExtensionHandler::Delivery deliverToProgram(const QString& url) {
    using Delivery = SafariWebExtensionHandler::Delivery;
    // Only the bus the session names: never one autolaunched for this one call.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        return {Delivery::Kind::unreachable, {}};
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return {Delivery::Kind::unreachable, {}};
    }
    const QByteArray uri = url.toUtf8();
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kDBusServiceName.data(), kDBusObjectPath.data(), kDBusScriptingInterface.data(), "AddPage",
        g_variant_new("(s)", uri.constData()), nullptr, G_DBUS_CALL_FLAGS_NONE, kDeliveryTimeoutMs, nullptr,
        &error);
    g_object_unref(bus);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return {Delivery::Kind::taken, {}};
    }
    gchar* remote = g_dbus_error_get_remote_error(error);
    const QByteArray name(remote != nullptr ? remote : "");
    g_free(remote);
    Delivery delivery;
    if (name.startsWith("com.zellmoor.Quenbrook.Error.")) {
        // The program's own refusal, in its own words.
        g_dbus_error_strip_remote_error(error);
        delivery = {Delivery::Kind::refused, QString::fromUtf8(error->message)};
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
               name == "org.freedesktop.DBus.Error.NoReply") {
        // It may still take the page: saying so either way could be wrong, so the browser is told it
        // failed, and a second try stores the page at most twice.
        delivery = {Delivery::Kind::refused, QStringLiteral("Quenbrook did not answer in time")};
    } else {
        // No program on the bus that knows the call (none installed for it, or an older one): the
        // scheme's handler takes the page as before.
        logLine(SafariWebExtensionHandler::LogLevel::Debug,
                QStringLiteral("No answer on the session bus: %1").arg(QString::fromUtf8(error->message)));
        delivery = {Delivery::Kind::unreachable, {}};
    }
    g_error_free(error);
    return delivery;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }

    SafariWebExtensionHandler::Environment environment;
    environment.isMainAppInstalled = isMainAppInstalled;
    environment.deliverToProgram = deliverToProgram;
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
