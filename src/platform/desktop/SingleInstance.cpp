#include "platform/desktop/SingleInstance.h"

#include "platform/files/NativePath.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <gio/gio.h>
#include <sys/stat.h>

namespace quenbrook::platform {

namespace {

// The argument as an absolute path: a relative one is joined to the folder by their bytes. (QDir takes
// a name that starts with ':' for one of Qt's resources and leaves it as it is, so ":notes.txt" would
// name no file here.)
QString absolutePath(const QString& argument, const QString& workingDirectory) {
    if (argument.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(argument);
    }
    QByteArray joined = encodePath(workingDirectory);
    if (!joined.endsWith('/')) {
        joined += '/';
    }
    joined += encodePath(argument);
    return QDir::cleanPath(decodePath(joined));
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

QStringList SingleInstance::urlsFromArguments(const QStringList& arguments, const QString& workingDirectory,
                                              qsizetype firstFileOnly) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QStringList urls;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.isEmpty()) {
            continue;
        }
        const QString absolute = absolutePath(argument, workingDirectory);
        const bool looksLikePath =
            argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('.'));
        // A file named like a URL ("quenbrook-empty-list:") is the file: a name in the folder is never
        // run as a command.
        struct stat status;
        const bool mayBeURL = i < firstFileOnly && !looksLikePath && scheme.match(argument).hasMatch() &&
                              ::lstat(encodePath(absolute).constData(), &status) != 0;
        if (mayBeURL) {
            urls << argument;
            continue;
        }
        urls << QString::fromLatin1(fileURL(absolute).toEncoded());
    }
    return urls;
}

SingleInstance::Role SingleInstance::claim(const QStringList& urls, QString* problem) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (problem) {
            *problem = bus.lastError().message();
        }
        role_ = Role::Alone;
        return role_;
    }
    // Register the object first so a forwarder that sees the name can always reach it. Other
    // interfaces on the same path come as adaptors attached to this object.
    bus.registerObject(QString(kObjectPath), this,
                       QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                           QDBusConnection::ExportAdaptors);
    const auto reply =
        bus.interface()->registerService(QString(kServiceName), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        role_ = Role::Primary;
        return role_;
    }
    bus.unregisterObject(QString(kObjectPath));

    QDBusMessage call = QDBusMessage::createMethodCall(QString(kServiceName), QString(kObjectPath),
                                                       QString(kInterface), QStringLiteral("Open"));
    call << urls;
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        if (problem) {
            *problem = answer.errorMessage();
        }
        role_ = Role::Alone;
        return role_;
    }
    role_ = Role::Forwarded;
    return role_;
}

bool SingleInstance::forwardToRunningCopy(const QStringList& urls) {
    // Only a bus that is there: GIO would otherwise start one of its own for the X display.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat status;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || ::stat((runtime + "/bus").constData(), &status) != 0 ||
         !S_ISSOCK(status.st_mode))) {
        return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const QString& url : urls) {
        g_variant_builder_add(&list, "s", url.toUtf8().constData());
    }
    const QByteArray service = QString(kServiceName).toUtf8();
    const QByteArray path = QString(kObjectPath).toUtf8();
    const QByteArray interface = QString(kInterface).toUtf8();
    // Not started by the bus for this: a copy that is not running yet is this process's to become.
    GVariant* answer = g_dbus_connection_call_sync(
        bus, service.constData(), path.constData(), interface.constData(), "Open",
        g_variant_new("(as)", &list), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    g_object_unref(bus);
    if (!answer) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(answer);
    return true;
}

void SingleInstance::Open(const QStringList& urls) {
    Q_EMIT openRequested(urls);
}

}  // namespace quenbrook::platform
