#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace quenbrook {

// "add recent": adds files as recent items, with an optional source, display path, bundle ID and
// callback URL for all of them. Scripts send it over the session bus (ScriptingDBusAdaptor).
class QBAddEntryScriptCommand {
  public:
    static constexpr QLatin1StringView kNoURLsArray{
        "AppleScript didn't provide URLs array in 'add recent' command"};
    static constexpr QLatin1StringView kBadURLFormat{
        "Bad URL (or not a URL) passed to 'add recent' command: %1"};
    // One call may carry any number of bad URLs: the first few are logged one by one, the rest as a
    // count.
    static constexpr int kBadURLsLoggedSingly = 5;
    static constexpr QLatin1StringView kMoreBadURLsFormat{
        "%1 more bad URLs (or not URLs) passed to 'add recent' command were not logged"};

    static constexpr QLatin1StringView kRefusedCallbackURLFormat{
        "Ignoring callback URL of 'add recent' command: %1 (for its %2 files)"};

    static constexpr const char* kSourceArgument = "source";
    static constexpr const char* kDisplayPathArgument = "displayPath";
    static constexpr const char* kBundleIDArgument = "bundleID";
    static constexpr const char* kCallbackURLArgument = "callbackURL";

    // `directParameter`: a list whose elements should be file URLs (QUrl); `arguments`: the four
    // optional texts by the names above.
    QBAddEntryScriptCommand(QVariant directParameter, QVariantMap arguments);

    // Adds the path of every file URL, in order; anything else is logged and skipped. Answers the
    // skipped entries as given (a direct parameter that is no list counts as one).
    QStringList performDefaultImplementation() const;

  private:
    QVariant directParameter_;
    QVariantMap arguments_;
};

}  // namespace quenbrook
