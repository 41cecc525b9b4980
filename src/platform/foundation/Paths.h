#pragma once

#include <QString>

namespace quenbrook::platform {

// Where the program keeps its files. Each root follows the XDG base-directory variables, so tests
// move everything by pointing HOME and the XDG variables at a temporary folder.
class Paths {
  public:
    static constexpr const char* kAppFolder = "Quenbrook";

    // $XDG_DATA_HOME/Quenbrook: the store and its copies.
    static QString dataDirectory();
    // $XDG_CONFIG_HOME/Quenbrook: the settings file.
    static QString configDirectory();
    // $XDG_STATE_HOME/Quenbrook/Logs: the log files.
    static QString logsDirectory();
    // $XDG_CACHE_HOME/Quenbrook.
    static QString cacheDirectory();

    // The XDG roots themselves (without the program's folder).
    static QString dataHome();
    static QString configHome();
    static QString stateHome();
    static QString cacheHome();

    // $HOME, falling back to the user database.
    static QString homeDirectory();
    // The folder "~" stands for in rules and paths shown: $HOME (the user database's entry without
    // it). Tests may point it elsewhere with QUENBROOK_REAL_HOME.
    static QString realHomeDirectory();

    // Creates the folder (and its parents) with the given mode when missing; true when it exists.
    static bool ensureDirectory(const QString& path, unsigned mode = 0700);
};

}  // namespace quenbrook::platform
