#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

namespace quenbrook::platform {

// Starting a program when the user logs in, through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<id>.desktop). An entry with Hidden=true counts as absent, as the
// desktop treats it.
// In the program: AutostartLoginItemService (platform/desktop/LoginItemService.h).
class LoginItemService {
  public:
    enum Status { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

    virtual ~LoginItemService() = default;
    virtual Status status() const = 0;
    virtual bool registerItem(Error* error) = 0;
    virtual bool unregisterItem(Error* error) = 0;
};

class AutostartLoginItemService : public LoginItemService {
  public:
    // `desktopId` names the entry file; `command` is the Exec line's program and arguments.
    AutostartLoginItemService(QString desktopId, QString name, QStringList command);

    // The entry's icon, as the program's desktop entry names it, and the wait after login before the
    // program starts, so the panel with the tray is there first.
    static constexpr const char* kIconName = "com.zellmoor.Quenbrook";
    static constexpr int kStartDelaySeconds = 3;
    // A string value in the desktop entry format (backslash, newline, tab and return escaped).
    static QString escapedValue(const QString& value);

    Status status() const override;
    bool registerItem(Error* error) override;
    bool unregisterItem(Error* error) override;

    QString entryPath() const;
    static QString autostartDirectory();
    // Whether an autostart entry with that id exists and is not hidden.
    static bool isEntryEnabled(const QString& desktopId);
    // Quotes one Exec argument as the desktop entry format asks.
    static QString quoteExecArgument(const QString& argument);

    static constexpr const char* kErrorDomain = "LoginItem";

  private:
    QString desktopId_;
    QString name_;
    QStringList command_;
};

}  // namespace quenbrook::platform
