#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace quenbrook::platform {

// One running copy per session: the first process owns a well-known name on the session bus and
// receives what later processes were asked to open; a later process hands its arguments over and
// ends. Without a session bus every process runs on its own.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.zellmoor.Quenbrook.Application")

  public:
    static constexpr QLatin1StringView kServiceName{"com.zellmoor.Quenbrook"};
    static constexpr QLatin1StringView kObjectPath{"/com/zellmoor/Quenbrook"};
    static constexpr QLatin1StringView kInterface{"com.zellmoor.Quenbrook.Application"};

    enum class Role {
        Primary,    // this process owns the name and receives the others' requests
        Forwarded,  // the arguments went to the running process; this one should exit 0
        Alone,      // no session bus: run without forwarding or scripting
    };

    explicit SingleInstance(QObject* parent = nullptr);

    // Claims the name, or forwards `urls` to its owner. Call before anything else of the program.
    Role claim(const QStringList& urls, QString* problem = nullptr);
    Role role() const { return role_; }

    // Hands `urls` to a copy already running, before this process has an application object or a
    // display (through a bus connection of GIO's, which needs neither): true when a running copy took
    // them. False when none owns the name, no session bus answers or the call failed; nothing is
    // claimed then, and claim() decides as usual.
    static bool forwardToRunningCopy(const QStringList& urls);

    // Turns command-line arguments into URL texts. An argument is a URL, kept as it is, only when it
    // starts with a scheme and names no file (in `workingDirectory` when relative), and it comes before
    // `firstFileOnly` (the arguments given after "--"); every other one is a path (absolute, or relative
    // to `workingDirectory`) and becomes a file URL that carries the name's bytes. Empty ones are left out.
    static QStringList urlsFromArguments(const QStringList& arguments, const QString& workingDirectory,
                                         qsizetype firstFileOnly);

  public Q_SLOTS:
    // Called over the bus by a later process.
    Q_SCRIPTABLE void Open(const QStringList& urls);

  Q_SIGNALS:
    void openRequested(const QStringList& urls);

  private:
    Role role_ = Role::Alone;
};

}  // namespace quenbrook::platform
