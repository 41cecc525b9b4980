#pragma once

namespace quenbrook {

// How this installation's store began; kept in the store metadata under "InstallOrigin".
enum QBInstallOrigin : long {
    QBInstallOriginUnknown = 0,
    QBInstallOriginFresh = 1,
    QBInstallOriginUpgradedFromV3 = 2,
};

}  // namespace quenbrook
