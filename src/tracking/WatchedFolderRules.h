#pragma once

#include <QString>

#include <optional>

namespace quenbrook {

// Refuses folders too broad to be watched (the root, the home folder, its Library folder and any
// folder that contains the home folder), before they become watched-folder rows.
class WatchedFolderRules {
  public:
    // The reason words, as the onboarding folder choice reports them.
    static constexpr QLatin1StringView kReasonRoot{"Root"};
    static constexpr QLatin1StringView kReasonHome{"Home"};
    static constexpr QLatin1StringView kReasonLibrary{"Library"};
    static constexpr QLatin1StringView kReasonContainsHome{"Contains Home"};

    static constexpr QLatin1StringView kMessageRoot{
        "You can't add the root folder: it creates too much noise and load on the system."};
    static constexpr QLatin1StringView kMessageHome{
        "You can't add the Home folder: it creates too much noise and load on the system. You can add "
        "specific folders inside it instead."};
    static constexpr QLatin1StringView kMessageLibrary{
        "You can't add the Library folder: it creates too much noise and load on the system. You can add "
        "specific folders inside it instead."};
    // "You can't add \"<path>\": it contains your entire Home folder."
    static constexpr QLatin1StringView kMessageContainsHomePrefix{"You can't add "};
    static constexpr QLatin1StringView kMessageContainsHomeSuffix{": it contains your entire Home folder."};

    struct Rejection {
        QString reason;
        QString message;
        bool operator==(const Rejection&) const = default;
    };

    WatchedFolderRules() = delete;

    // The refusal message for watching `path`, measured against the real home folder; none when the
    // folder may be watched.
    static std::optional<QString> rejectionMessageForPath(const QString& path);
    // The same against a given home folder, with the reason word. Both paths are standardised first
    // ("." and ".." resolved, a trailing "/" removed).
    static std::optional<Rejection> rejectionForPath(const QString& path, const QString& homeDirectory);
};

}  // namespace quenbrook
