#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace quenbrook {

class AutomationPermission;
class ZMDataModel;

// What the connect-tools view knows beyond the installed applications: whether stored items came
// from DEVONthink, and the automation permission for Hookmark. Setters notify only on a change. Main
// thread only.
class ConnectToolsModel : public QObject {
    Q_OBJECT

  public:
    enum class HookmarkAccess { unknown, notDetermined, denied, granted };
    Q_ENUM(HookmarkAccess)

    // `permission`: the system's answer; the Linux form (always unknown) when null.
    explicit ConnectToolsModel(std::shared_ptr<AutomationPermission> permission = nullptr,
                               QObject* parent = nullptr);
    ~ConnectToolsModel() override;

    bool hasDEVONthinkItems() const { return hasDEVONthinkItems_; }
    void setHasDEVONthinkItems(bool value);
    HookmarkAccess hookmarkAccess() const { return hookmarkAccess_; }
    void setHookmarkAccess(HookmarkAccess value);

    static HookmarkAccess accessForStatus(int status);

    // Asks on a global queue for the first installed Hookmark edition; sets `hookmarkAccess` on the
    // main thread. Nothing happens when Hookmark is not installed.
    void checkHookmarkAccess(bool prompt);

    // Stored items whose source application's name begins with "devonthink" (any case), counted on the
    // UI context; 0 when the count fails or there is no store.
    static int countDEVONthinkItems(ZMDataModel* dataModel = nullptr);

  Q_SIGNALS:
    void hasDEVONthinkItemsChanged();
    void hookmarkAccessChanged();

  private:
    bool hasDEVONthinkItems_ = false;
    HookmarkAccess hookmarkAccess_ = HookmarkAccess::unknown;
    std::shared_ptr<AutomationPermission> permission_;
    std::shared_ptr<bool> alive_;
};

}  // namespace quenbrook
