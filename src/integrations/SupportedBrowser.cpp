/*
 * Maps between the supported browsers and the names, application identifiers and icons they are
 * met under. The lookups by name, by identifier and for icons go through one alias table, so a new
 * alias takes effect in all three. Nothing is kept beyond constant lists, and input that matches
 * no browser gives an empty result.
 */
#include "integrations/SupportedBrowser.h"

#include "integrations/BrowserSupport.h"
#include "platform/desktop/AppRegistry.h"

namespace quenbrook {

const QList<SupportedBrowser::Browser>& SupportedBrowser::allCases() {
    static const QList<Browser> cases = {Browser::safari, Browser::chrome, Browser::firefox};
    return cases;
}

QString SupportedBrowser::rawValue(Browser browser) {
    // Firefox breaks out to the final return, so the function returns a value on every path
    // without a default case.
    switch (browser) {
        case Browser::safari:
            return QStringLiteral("Safari");
        case Browser::chrome:
            return QStringLiteral("Chrome");
        case Browser::firefox:
            break;
    }
    return QStringLiteral("Firefox");
}

std::optional<SupportedBrowser::Browser> SupportedBrowser::fromRawValue(const QString& raw) {
    for (Browser browser : allCases()) {
        if (rawValue(browser) == raw) {
            return browser;
        }
    }
    return std::nullopt;
}

const QStringList& SupportedBrowser::aliases(Browser browser) {
    static const QStringList safari = {"safari"};
    static const QStringList chrome = {"chrome", "brave", "edge", "arc"};
    static const QStringList firefox = {"firefox"};
    switch (browser) {
        case Browser::safari:
            return safari;
        case Browser::chrome:
            return chrome;
        case Browser::firefox:
            break;
    }
    return firefox;
}

std::optional<SupportedBrowser::Browser> SupportedBrowser::fromName(const QString& name) {
    // " Brave " becomes "brave", which is in Chrome's list, so the result is chrome. An empty name
    // equals no alias.
    const QString key = name.toLower().trimmed();
    for (Browser browser : allCases()) {
        if (aliases(browser).contains(key)) {
            return browser;
        }
    }
    return std::nullopt;
}

std::optional<SupportedBrowser::Browser> SupportedBrowser::fromBundleIdentifier(const QString& identifier) {
    const QString id = platform::AppRegistry::normalizedIdentifier(identifier);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    for (Browser browser : allCases()) {
        for (const QString& alias : aliases(browser)) {
            for (const QString& candidate : BrowserSupport::candidateIdentifiersFor(alias)) {
                // An empty candidate must be skipped: every string starts with the empty string,
                // so it would match any application. Candidates are compared just as they are
                // returned, against the normalized identifier.
                if (!candidate.isEmpty() && id.startsWith(candidate)) {
                    return browser;
                }
            }
        }
    }
    return std::nullopt;
}

// For Chrome the tries run chrome, brave, edge, arc, so a machine with an icon for Brave alone
// still gets one. With no icon at all the result is a null icon.
QIcon SupportedBrowser::appIcon(Browser browser) {
    for (const QString& alias : aliases(browser)) {
        const QIcon icon = BrowserSupport::browserIconFor(alias);
        if (!icon.isNull()) {
            return icon;
        }
    }
    return {};
}

}  // namespace quenbrook
