#pragma once

#include <QString>

namespace quenbrook {

// Whether this program may automate another application (send it scripting events). The answer is
// the status code of the system's consent query: 0 permitted, -1744 consent would be required, -1743
// not permitted, anything else unknown. Asked off the main thread; with `prompt` the query returns
// only after the user answered.
// In the program: UnavailableAutomationPermission (integrations/AutomationPermission.h).
class AutomationPermission {
  public:
    static constexpr int kPermitted = 0;
    static constexpr int kWouldRequireUserConsent = -1744;
    static constexpr int kNotPermitted = -1743;
    // No consent query exists here.
    static constexpr int kUnavailable = -1;

    virtual ~AutomationPermission() = default;
    virtual int determinePermission(const QString& bundleIdentifier, bool prompt) = 0;
};

// The Linux answer: there is nothing to ask, so the state is unknown.
class UnavailableAutomationPermission : public AutomationPermission {
  public:
    int determinePermission(const QString&, bool) override { return kUnavailable; }
};

}  // namespace quenbrook
