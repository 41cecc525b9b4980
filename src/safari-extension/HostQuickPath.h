#pragma once

// The host's fast lane, in plain C++ with no Qt, ICU or GIO: a browser asks whether the program is
// installed far more often than it sends a page, and answering that must not cost loading those
// libraries. Everything here answers only when it is sure; in every other case the full handler
// (a second executable) gets the message and decides exactly as it always did.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrook::hostquick {

// True when `payload` is a JSON object whose "action" is the string "check_app_availability" and the
// object is simple enough to be sure of that: its values are strings without escapes, true, false or
// null, no key repeats, and nothing but whitespace surrounds it. False means "not sure", not "no".
bool isAvailabilityCheck(std::string_view payload);

// Where the desktop entries are looked for, highest priority first, and the program search path.
struct DesktopEnvironment {
    std::vector<std::string> applicationDirs;  // absolute "…/applications" folders
    std::vector<std::string> searchPath;       // absolute folders of PATH
};

// The folders GLib would search, from the process environment; nothing when the environment holds
// something the fast lane does not model (an unset HOME, relative entries, an unset PATH).
std::optional<DesktopEnvironment> desktopEnvironmentFromProcess();

// True when the first folder that holds `desktopId` holds a plain, loadable application entry for it
// whose program exists: [Desktop Entry] first, Type=Application, no TryExec, an unquoted Exec whose
// program is found. False means "not sure". `desktopId` must not contain '-' (an id with a dash may
// also name a file in a subfolder).
bool hasLoadableDesktopEntry(const DesktopEnvironment& environment, std::string_view desktopId);

// The reply the full handler gives when the program is installed, byte for byte.
inline constexpr std::string_view kInstalledReply{
    R"({"success":true,"appFound":true,"method":"safari-workshop-check"})"};

// The program's main desktop entry (the full handler checks at compile time that it matches).
inline constexpr std::string_view kMainDesktopId{"com.zellmoor.Quenbrook.desktop"};

// The file name of the full handler, beside the host executable.
inline constexpr std::string_view kFullHandlerExecutable{"QuenbrookSafariExtensionHandler"};

}  // namespace quenbrook::hostquick
