#include "platform/desktop/SingleInstance.h"

#include "platform/files/NativePath.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <sys/stat.h>

namespace quenbrook::platform {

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
        const QString absolute = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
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

void SingleInstance::Open(const QStringList& urls) {
    Q_EMIT openRequested(urls);
}

}  // namespace quenbrook::platform
