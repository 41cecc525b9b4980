#pragma once

#include <QString>

namespace quenbrook {

// Routes a URL the program was opened with to the handler of its scheme: quenbrook-add to the
// add-URL pipeline, quenbrook-add-recent and quenbrook-empty-list to the scripting services (the index
// processor and the items manager).
class URLSchemeRouter {
  public:
    URLSchemeRouter() = delete;

    static constexpr QLatin1StringView kNoMatchingMethodFormat{
        "Couldn't find matching method to handle URL scheme: %1"};
    static constexpr QLatin1StringView kAddRecentRefusedFormat{"Refused quenbrook-add-recent URL: %1"};

    // "quenbrook-add-recent" gives "QuenbrookAddRecent": "-" ends a word, each word capitalised.
    static QString stringForMethodFromScheme(const QString& scheme);
    // Runs the handler "performScheme<word>WithURL" of the URL's scheme; an unknown scheme is only
    // logged. Answers whether a handler ran. Main thread.
    static bool performWithURL(const QString& rawURL);
    static void performSchemeQuenbrookAddWithURL(const QString& rawURL);
    static void performSchemeQuenbrookAddRecentWithURL(const QString& rawURL);
    static void performSchemeQuenbrookEmptyListWithURL();
};

}  // namespace quenbrook
