#include "shell/automation/QBServicesDBusAdaptor.h"

#include "kit/SharedConstants.h"
#include "shell/automation/QBServiceProvider.h"

#include <QDBusConnection>

namespace quenbrook {

QBServicesDBusAdaptor::QBServicesDBusAdaptor(QObject* host) : QDBusAbstractAdaptor(host) {}

void QBServicesDBusAdaptor::AddToQuenbrookService(const QStringList& items, const QDBusMessage& message) {
    QString error;
    if (!provider_.addToQuenbrookService(items, QString(), &error) &&
        message.type() == QDBusMessage::MethodCallMessage) {
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(message.createErrorReply(kDBusErrorInvalidArgument, error));
    }
}

}  // namespace quenbrook
