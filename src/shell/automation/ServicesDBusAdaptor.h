#pragma once

#include "shell/automation/QBServiceProvider.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QStringList>

namespace quenbrook {

// "Add to Quenbrook" for other programs: file URLs and absolute paths over the session bus, beside
// the single-instance interface on the same object.
class ServicesDBusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.zellmoor.Quenbrook.Services")

  public:
    static constexpr QLatin1StringView kInterface{"com.zellmoor.Quenbrook.Services"};

    explicit ServicesDBusAdaptor(QObject* host);

  public Q_SLOTS:
    // Anything but file URLs and absolute paths is answered with an error and nothing is added.
    void AddToQuenbrookService(const QStringList& items, const QDBusMessage& message);

  private:
    // Adds the items; false when it sent an error reply instead.
    bool answer(const QStringList& items, const QDBusMessage& message);

    QBServiceProvider provider_;
};

}  // namespace quenbrook
