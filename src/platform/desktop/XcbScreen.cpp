/*
 * Opens an X connection along with its chosen screen's root window, and looks up atoms with one
 * blocking round trip each.
 */
#include "platform/desktop/XcbScreen.h"

#include <cstdlib>
#include <cstring>

namespace quenbrook::platform {

bool XcbScreen::connect(xcb_connection_t** connection, xcb_window_t* root, int* screenNumber) {
    int number = 0;
    xcb_connection_t* opened = xcb_connect(nullptr, &number);
    if (!opened || xcb_connection_has_error(opened)) {
        // A failed xcb_connect still returns an object, which must be disconnected to free it.
        if (opened) {
            xcb_disconnect(opened);
        }
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(opened));
    // With a display of :0.1, number is 1 and one step reaches the second screen.
    for (int i = 0; i < number && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    if (!it.rem) {
        xcb_disconnect(opened);
        return false;
    }
    *connection = opened;
    *root = it.data->root;
    if (screenNumber) {
        *screenNumber = number;
    }
    return true;
}

xcb_atom_t XcbScreen::atom(xcb_connection_t* connection, const char* name) {
    // Passing 0 for only_if_exists makes the server create an unknown name.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

}  // namespace quenbrook::platform
