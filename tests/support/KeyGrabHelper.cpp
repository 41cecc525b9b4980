// Holds a global key grab for the tests, as another program would: grabs Super+Z (with the lock
// variants) on the root window, prints "grabbed" or "failed", and keeps the grab until its standard
// input closes.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        std::puts("failed");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    const xcb_window_t root = it.data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x7a);  // z
    bool ok = codes && *codes != XCB_NO_SYMBOL;
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
    for (std::uint16_t variant : variants) {
        if (!ok) {
            break;
        }
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, root, std::uint16_t(XCB_MOD_MASK_4 | variant),
                                             codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        ok = error == nullptr;
        std::free(error);
    }
    std::free(codes);
    std::puts(ok ? "grabbed" : "failed");
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return ok ? 0 : 1;
}
