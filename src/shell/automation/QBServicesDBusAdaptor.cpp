#include "shell/automation/QBServicesDBusAdaptor.h"

#include "shell/automation/QBServiceProvider.h"

namespace quenbrook {

QBServicesDBusAdaptor::QBServicesDBusAdaptor(QObject* host, QBServiceProvider* provider)
    : QDBusAbstractAdaptor(host), provider_(provider) {}

void QBServicesDBusAdaptor::AddToQuenbrookService(const QStringList& items) {
    QString error;
    if (!provider_->addToQuenbrookService(items, QString(), &error) && calledFromDBus()) {
        sendErrorReply(QString::fromLatin1(kErrorInvalidArgument), error);
    }
}

}  // namespace quenbrook
