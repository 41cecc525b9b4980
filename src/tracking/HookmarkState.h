#pragma once

#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <mutex>

namespace quenbrook {

// Whether the Hookmark companion runs and answers scripting, looked at on the items manager's tick:
// the first running edition, and whether a script sent to it finishes. Its state is read from any
// thread.
class HookmarkState {
  public:
    // The editions, in the order they are looked for.
    static constexpr QLatin1StringView kBundleID{"com.cogsciapps.hook"};
    static constexpr QLatin1StringView kStoreBundleID{"com.cogsciapps.hook-vandry"};

    // Whether an application with this identifier runs, and a script's synchronous run (true when it
    // finished without an error).
    HookmarkState(std::function<bool(const QString& bundleID)> isApplicationRunning,
                  std::function<bool(const QString& source)> runScript);

    // Looks again: which edition runs, and whether it answers.
    void update();
    // The first running edition, or null.
    QString detectBundleID() const;
    bool isAppRunningWithBundleID(const QString& bundleID) const;
    bool isRunning() const;
    bool isScriptable() const;
    // As the last `update` found.
    bool isEnabled() const;
    QString bundleID() const;
    // The script that tells whether the edition answers scripting.
    static QString scriptSource(const QString& bundleID);

  private:
    std::function<bool(const QString&)> isApplicationRunning_;
    std::function<bool(const QString&)> runScript_;
    mutable std::mutex mutex_;
    bool enabled_ = false;
    QString bundleID_;
};

}  // namespace quenbrook
