/*
 * Passes item lists from the session bus to the service provider, at once or, during the launch,
 * from a closure that the call gate holds.
 */
#include "shell/automation/ServicesDBusAdaptor.h"

#include "kit/SharedConstants.h"
#include "shell/automation/QBServiceProvider.h"
#include "shell/automation/ScriptingCallGate.h"

#include <QDBusConnection>

namespace quenbrook {

ServicesDBusAdaptor::ServicesDBusAdaptor(QObject* host) : QDBusAbstractAdaptor(host) {}

void ServicesDBusAdaptor::AddToQuenbrookService(const QStringList& items, const QDBusMessage& message) {
    // During the launch the call waits for it and is answered then.
    if (ScriptingCallGate::shared().hold(message, [this, items, message] {
            // The slot has returned by the time this runs, so the success reply is sent by hand;
            // after a failure answer() has already sent the error.
            if (answer(items, message)) {
                QDBusConnection::sessionBus().send(message.createReply());
            }
        })) {
        return;
    }
    answer(items, message);
}

bool ServicesDBusAdaptor::answer(const QStringList& items, const QDBusMessage& message) {
    QString error;
    if (!provider_.addToQuenbrookService(items, QString(), &error) &&
        message.type() == QDBusMessage::MethodCallMessage) {
        // Keeps Qt from sending its own empty reply when the slot returns, so the caller gets the
        // error alone.
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(message.createErrorReply(kDBusErrorInvalidArgument, error));
        return false;
    }
    return true;
}

}  // namespace quenbrook
