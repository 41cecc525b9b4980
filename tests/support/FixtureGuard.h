#pragma once

#include "platform/net/OutboundGuard.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>

#include <vector>

namespace quenbrook::test {

// The outbound guard of the tests: admits exactly one fixture (IPv4 address and port) and otherwise
// asks the program's own guard, recording every peer it was asked about and what the program's guard
// answered. Whatever that answer, nothing outside 127.0.0.0/8 is ever admitted, so a guard fault
// fails a test instead of reaching the network.
class FixtureGuard : public platform::OutboundGuard {
  public:
    struct Decision {
        QHostAddress address;
        quint16 port = 0;
        bool programAdmitted = false;
    };

    FixtureGuard() = default;
    FixtureGuard(const QHostAddress& address, quint16 port)
        : admittedAddress_(address), admittedPort_(port) {}

    bool admitsPeer(const QHostAddress& address, quint16 port) const override {
        const bool exact = !admittedAddress_.isNull() &&
                           address.protocol() == QAbstractSocket::IPv4Protocol &&
                           address == admittedAddress_ && port == admittedPort_;
        const bool program = OutboundGuard::admitsPeer(address, port);
        {
            QMutexLocker lock(&mutex_);
            decisions_.push_back({address, port, program});
        }
        if (exact) {
            return true;
        }
        return program && isLoopbackV4(address);
    }

    std::vector<Decision> decisions() const {
        QMutexLocker lock(&mutex_);
        return decisions_;
    }

  private:
    static bool isLoopbackV4(const QHostAddress& address) {
        return address.protocol() == QAbstractSocket::IPv4Protocol && (address.toIPv4Address() >> 24) == 127;
    }

    QHostAddress admittedAddress_;
    quint16 admittedPort_ = 0;
    mutable QMutex mutex_;
    mutable std::vector<Decision> decisions_;
};

}  // namespace quenbrook::test
