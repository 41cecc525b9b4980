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
    std::vector<std::string> dataDirs;         // the folders holding applicationDirs, in their order
    std::vector<std::string> configDirs;       // absolute folders of the user's and the system's settings
};

// The folders GLib would search, from the process environment; nothing when the environment holds
// something the fast lane does not model (an unset HOME, relative entries, an unset PATH).
std::optional<DesktopEnvironment> desktopEnvironmentFromProcess();

// True when the first folder that holds `desktopId` holds a plain, loadable application entry for it
// whose program exists: [Desktop Entry] first, Type=Application, no TryExec, an Exec whose program
// (plain, quoted or with escapes, as the desktop reads it) is found. False means "not sure". `desktopId` must
// not contain '-' (an id with a dash may also name a file in a subfolder).
bool hasLoadableDesktopEntry(const DesktopEnvironment& environment, std::string_view desktopId);

// True when GIO surely finds none of `desktopIds` and no handler of the URL `scheme`: no file in any
// applications folder has a name that could give one of the ids (a dash in an id may stand for a
// subfolder), and no file there, no mimeapps list of the settings folders and no alias or subclass
// list of the MIME database mentions the scheme (case ignored). False means "not sure": a folder
// that cannot be read, too many files, or a name or mention found.
bool surelyNotInstalled(const DesktopEnvironment& environment,
                        const std::vector<std::string_view>& desktopIds, std::string_view scheme);

// The reply the full handler gives when the program is installed, byte for byte.
inline constexpr std::string_view kInstalledReply{
    R"({"success":true,"appFound":true,"method":"safari-workshop-check"})"};

// ... and when it is not.
inline constexpr std::string_view kNotInstalledReply{
    R"({"success":true,"appFound":false,"method":"safari-workshop-check"})"};

// The program's desktop entries and URL scheme (the full handler checks at compile time that they
// match its own).
inline constexpr std::string_view kMainDesktopId{"com.zellmoor.Quenbrook.desktop"};
inline constexpr std::string_view kSubscriptionEditionDesktopId{"com.zellmoor.quenbrook-vandry.desktop"};
inline constexpr std::string_view kAddURLScheme{"quenbrook-add"};

// The file name of the full handler, beside the host executable.
inline constexpr std::string_view kFullHandlerExecutable{"QuenbrookSafariExtensionHandler"};

}  // namespace quenbrook::hostquick
