#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quenbrook {

// What the approval alert shows about a client that asks to pair.
struct LocalAPIPairingApprovalRequest {
    QString clientName;
    QString sourceApp;
    QString clientType;
    std::optional<QString> pluginID;
    std::optional<QString> clientInstallID;
    std::optional<QString> origin;  // the request's Origin header, cleaned
    QStringList requestedScopes;
};

enum class LocalAPIPairingApprovalDecision { allowOnce, allowAlways, deny };

// Asks the user whether a client may pair. The UI library provides the alert; tests script answers.
// In the program: LocalAPIPairingAlertPresenter (capture/ui/LocalAPIPairingAlertPresenter.h).
class LocalAPIPairingApprovalPresenting {
  public:
    virtual ~LocalAPIPairingApprovalPresenting() = default;
    // Returns at once; calls `completion` once, on the main thread, with the user's answer.
    virtual void present(const LocalAPIPairingApprovalRequest& request,
                         std::function<void(LocalAPIPairingApprovalDecision)> completion) = 0;
};

}  // namespace quenbrook
