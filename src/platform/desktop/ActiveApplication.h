#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

#include <memory>
#include <optional>
#include <utility>

namespace quenbrook::platform {

// The application that owns the panel: the X11 active window, named by its desktop-entry ID
// ("org.gnome.TextEditor.desktop"). The window is matched to an entry by its GTK application ID, by
// its WM_CLASS against the entries' StartupWMClass (or the entry's own name), or by the executable of
// its process. This program's own windows never count (it is an accessory): while one of them is
// active, the last other application stays. Empty when the active window is None or unknown, and
// always without an X11 display (Wayland without XWayland). A None that lasts less than
// kPassingNoneMilliseconds is passed over: a window manager can name no window for a moment while the
// focus moves from one window to the next, and that moment is no application of the person's.
class ActiveApplication : public QObject {
    Q_OBJECT

  public:
    // What a window tells about its owner.
    struct WindowFacts {
        QString gtkApplicationId;
        QString wmInstance;
        QString wmClass;
        QString executable;  // absolute path of the owning process's program, if known
    };

    // The one instance, on the main thread.
    static ActiveApplication& shared();

    explicit ActiveApplication(QObject* parent = nullptr);
    ~ActiveApplication() override;

    static constexpr int kPassingNoneMilliseconds = 250;

    QString applicationID() const { return current_; }
    // Whether the active window, when last read, was one of ours (tests wait on it).
    bool activeWindowIsOwn() const { return activeIsOwn_; }
    // Reads the active window again now.
    void refresh();

    // The desktop-entry ID for a window's facts, looked up in the applications folders of the XDG
    // data directories; empty when none matches.
    static QString desktopEntryFor(const WindowFacts& facts);
    static QStringList applicationFolders();

  Q_SIGNALS:
    // Another application took over from the last other one.
    void changed(const QString& applicationID);
    // Every switch of the active window to another application, this program included (`own`, with an
    // empty ID): leaving another program for ours and going back to it are two switches.
    void activated(const QString& applicationID, bool own);

  private:
    void drainEvents();
    // Reads the active window; `noneLasted`: a None read now has lasted past the moment allowed.
    void read(bool noneLasted);
    struct X11;
    std::unique_ptr<X11> x11_;
    QString current_;
    bool activeIsOwn_ = false;
    // The application of the active window when last read (own or not), for `activated`.
    std::optional<std::pair<QString, bool>> lastActive_;
    // Running while a None just read waits to be taken for what it is.
    std::unique_ptr<QTimer> passingNone_;
};

}  // namespace quenbrook::platform
