#pragma once

#include <xcb/xcb.h>

namespace quenbrook::platform {

// The X connections the desktop layer opens for itself (active window, hot key, session, tray host)
// start the same way: a connection to $DISPLAY and the root window of its screen.
struct XcbScreen {
    // Connects and finds the screen's root; false (and the connection closed) when there is no
    // usable display.
    static bool connect(xcb_connection_t** connection, xcb_window_t* root, int* screenNumber = nullptr);
    // The atom named `name`; 0 when the server gives none.
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name);
};

}  // namespace quenbrook::platform
