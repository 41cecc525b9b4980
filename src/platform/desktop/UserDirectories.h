#pragma once

#include <QString>

#include <optional>

namespace quenbrook::platform {

// The folders the desktop names for the user (xdg-user-dirs), and the folders that hold desktop
// entries.
class UserDirectories {
  public:
    enum class Kind { Desktop, Download, Documents, Music, Pictures, Videos };

    // The desktop entries of the installed applications, and those of the user's own.
    static constexpr QLatin1StringView kApplicationsFolder{"/usr/share/applications"};
    static constexpr QLatin1StringView kSystemApplicationsFolder{"~/.local/share/applications"};
    // kSystemApplicationsFolder under the real home.
    static QString systemApplicationsPath();

    // $XDG_CONFIG_HOME/user-dirs.dirs.
    static QString configFile();
    // The variable of a kind in that file ("XDG_PICTURES_DIR").
    static QString variableName(Kind kind);

    // The folder the file names for the kind, expanded ("$HOME/Pictures" -> "/home/ann/Pictures"),
    // whether it exists or not. None when the file or the entry is missing or unreadable.
    static std::optional<QString> configuredPath(Kind kind);

    // The folder as the file manager shows it: configured, existing, and not the home folder itself
    // (xdg-user-dirs writes $HOME for a folder the user turned off). No fallback to a default name.
    static std::optional<QString> reportedPath(Kind kind);

    // The value of `variable` in the contents of a user-dirs.dirs file, expanded against `home`.
    static std::optional<QString> parseEntry(const QByteArray& contents, const QString& variable,
                                             const QString& home);
};

}  // namespace quenbrook::platform
