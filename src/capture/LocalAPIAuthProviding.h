#pragma once

#include "capture/LocalAPIAuthTypes.h"

#include <QDateTime>

namespace quenbrook {

// What the request handler uses of the pairing and token manager.
// In the program: LocalAPIAuthManager (capture/LocalAPIAuthManager.h).
class LocalAPIAuthProviding {
  public:
    virtual ~LocalAPIAuthProviding() = default;
    // Waits on the manager's queue.
    virtual CreatePairingResult createPairing(const QDateTime& now, const PendingPairing& pairing) = 0;
    virtual PairingStatusResult pairingStatus(const QString& pairingID) = 0;
    // Returns at once; the user answers later.
    virtual void requestApproval(const PendingPairing& pairing) = 0;
    virtual TokenValidationResult validate(const QString& token) = 0;
    virtual QDateTime now() const = 0;
};

}  // namespace quenbrook
