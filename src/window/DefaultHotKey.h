#pragma once

namespace quenbrook {

namespace platform {
class UserDefaults;
}

// Stores the first-run hot key, Control-Z (Super+Z here), under "Hot Key" unless something is stored
// there already, of any type. Called once by the main window's first show for a new user.
void createDefaultHotKey(platform::UserDefaults& defaults);

}  // namespace quenbrook
