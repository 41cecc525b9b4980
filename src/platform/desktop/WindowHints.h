#pragma once

#include <QStringList>
#include <Qt>
#include <QtGlobal>

namespace quenbrook::platform {

// Window manager hints for our own top-levels on X11 (EWMH), sent over the desktop layer's own X
// connection: keep above, on all desktops, out of the taskbar and pager, and activation. Each takes the
// window's X id (`QWidget::winId()`) and answers false, doing nothing, when the program does not run on
// X11 or there is no display. Each is sent both as a client message to the root (for a mapped window)
// and written to the window's property (read when the window manager maps it), so they should be sent
// again after every map: Qt rewrites the state property when it maps a window.
class WindowHints {
  public:
    // Whether the program runs on X11 with a usable display.
    static bool available();
    // _NET_WM_STATE_ABOVE added (floating) or removed (normal level).
    static bool setFloating(quint32 window, bool floating);
    // _NET_WM_DESKTOP 0xFFFFFFFF (all desktops), or back to the current desktop.
    static bool setOnAllDesktops(quint32 window, bool allDesktops);
    // _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER added or removed together.
    static bool setSkipTaskbarAndPager(quint32 window, bool skip);
    // _NET_ACTIVE_WINDOW with source 2 and the X server time of the user's action (0: now).
    static bool activate(quint32 window, quint32 timestamp);
    // The X server's time now, read from a property change on a window of our own: the timestamp to
    // activate with when the user's action reached us without one (a drop from another program).
    // 0 when unavailable.
    static quint32 serverTime();
    // Whether a pointer button is held down now, asked of the X server (so also while another program
    // has the pointer grabbed for a drag). False when unavailable.
    static bool pointerButtonHeld();
    // The keyboard modifiers held now, asked of the X server: right also during another program's
    // drag, when that program has the keyboard and Qt's own idea of them is stale. None when
    // unavailable.
    static Qt::KeyboardModifiers keyboardModifiers();
    // The window holding the keyboard input focus now (0 when none, the pointer root, or unavailable).
    static quint32 inputFocus();
    // The atom names in the window's _NET_WM_STATE (empty when none or unavailable).
    static QStringList netWmState(quint32 window);
};

}  // namespace quenbrook::platform
