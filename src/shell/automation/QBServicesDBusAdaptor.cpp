/*
 * Receives the Services call from the session bus and passes its items to the service provider.
 * While the gate is closed the call is kept and answered later; otherwise it is answered at once.
 * A refusal goes out as an error reply from answer().
 */
#include "shell/automation/QBServicesDBusAdaptor.h"

#include "kit/SharedConstants.h"
#include "shell/automation/QBScriptingCallGate.h"
#include "shell/automation/QBServiceProvider.h"

#include <QDBusConnection>

namespace quenbrook {

QBServicesDBusAdaptor::QBServicesDBusAdaptor(QObject* host) : QDBusAbstractAdaptor(host) {}

void QBServicesDBusAdaptor::AddToQuenbrookService(const QStringList& items, const QDBusMessage& message) {
    // During the launch the call waits for it and is answered then.
    if (QBScriptingCallGate::shared().hold(message, [this, items, message] {
            // Qt sends no automatic reply to a delayed call, so success is answered here; on
            // false, answer() has already sent the error.
            if (answer(items, message)) {
                QDBusConnection::sessionBus().send(message.createReply());
            }
        })) {
        return;
    }
    answer(items, message);
}

bool QBServicesDBusAdaptor::answer(const QStringList& items, const QDBusMessage& message) {
    QString error;
    if (!provider_.addToQuenbrookService(items, QString(), &error) &&
        message.type() == QDBusMessage::MethodCallMessage) {
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(message.createErrorReply(kDBusErrorInvalidArgument, error));
        return false;
    }
    return true;
}

}  // namespace quenbrook
