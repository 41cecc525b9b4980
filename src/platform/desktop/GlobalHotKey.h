#pragma once

#include "platform/desktop/HotKeyPressFilter.h"
#include "platform/desktop/HotKeyTable.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quenbrook::platform {

// A key combination grabbed on the X11 root window, so that it reaches this program whichever window
// has the focus. The grab covers the NumLock and CapsLock variants of the modifiers, follows the key
// by its keysym when the keyboard mapping or layout changes, and reports one activation per physical
// press. Grab requests are checked: when another client holds the combination the failure is
// reported and the program runs on without it. Without an X11 display nothing is grabbed (X grabs
// also miss key presses that go to native Wayland clients).
class GlobalHotKey : public QObject {
    Q_OBJECT

  public:
    // On the platform the application runs on: natively on Wayland nothing is grabbed.
    explicit GlobalHotKey(QObject* parent = nullptr);
    // `nativeWayland`: the windows are Wayland's own, where no program grabs a global key; a
    // combination is then reported as unavailable, with the way to bring the program up instead.
    GlobalHotKey(QObject* parent, bool nativeWayland);
    ~GlobalHotKey() override;

    bool isAvailable() const { return static_cast<bool>(x11_); }

    // Grabs `combination` in place of the current one; none ungrabs. False when the server refused
    // the grab (also reported through `grabFailed`) or there is no display.
    bool setCombination(std::optional<HotKeyCombination> combination);
    std::optional<HotKeyCombination> combination() const { return combination_; }
    // Whether the combination is grabbed right now.
    bool isGrabbed() const { return grabbed_; }

    // Lets the combination through to other programs while a shortcut recorder listens; resume grabs
    // it again. Nested calls are counted.
    void suspend();
    void resume();

  Q_SIGNALS:
    // A new press of the combination, with the X server time of the key press.
    void activated(quint32 timestamp);
    // The combination cannot be grabbed: `combination` names it ("Super+Z"), `reason` says why (the X
    // error, a key no key of the keyboard produces, or a native Wayland session).
    void grabFailed(const QString& combination, const QString& reason);
    // The grab was made again after a change of the keyboard mapping.
    void regrabbed();

  private:
    void drainEvents();
    bool grab();
    void ungrab();
    void scheduleRegrab();

    struct X11;
    std::unique_ptr<X11> x11_;
    std::optional<HotKeyCombination> combination_;
    bool grabbed_ = false;
    bool nativeWayland_ = false;
    int suspendCount_ = 0;
    bool regrabPending_ = false;
    HotKeyPressFilter filter_;
};

}  // namespace quenbrook::platform
