#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace quenbrook {

namespace platform {
class UserDefaults;
}

// The newsletter address on the product web site and the texts about the panel icon and the global
// hot key that the first-run sheet shows.
class OnboardingLinks {
  public:
    static constexpr QLatin1StringView kNewsletterPath{"/newsletter/"};
    static constexpr QLatin1StringView kSourceValue{"quenbrook-app"};
    static constexpr QLatin1StringView kMediumValue{"app"};

    OnboardingLinks() = delete;

    // The newsletter page with utm_source, utm_medium and utm_campaign, in that order.
    static QUrl newsletterURL(const QString& campaign);

    // The stored "Hot Key" as the user reads it ("Super+Z", "F5"); none when nothing readable is stored.
    static std::optional<QString> hotKeyDisplayText(const platform::UserDefaults& defaults);
    // The same for the value itself (an invalid QVariant when nothing is stored).
    static std::optional<QString> hotKeyDisplayTextForStored(const QVariant& stored);

    // "Click to open Quenbrook", with the hot key of the standard settings when one is set.
    static QString menuBarOpenHint();
    static QString menuBarOpenHint(const std::optional<QString>& hotKeyText);
};

}  // namespace quenbrook
