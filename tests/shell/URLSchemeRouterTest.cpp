/*
 * Checks how the scheme of a URL picks a handler and what that handler asks of the application.
 * The first test covers the step from scheme text to handler word alone. The fixture then puts
 * recorders in place of the shared ScriptingServices callbacks, so a routed URL leaves a list of
 * calls, which is compared with the expected list, the return value and, where one is given, a log
 * line.
 */
#include "shell/URLSchemeRouter.h"
#include "shell/automation/ScriptingServices.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using quenbrook::ScriptingServices;
using quenbrook::URLSchemeRouter;
using quenbrook::test::LogCapture;

namespace {

// Hyphens separate words and an empty word adds nothing, so "quenbrook--add" and "quenbrook-add"
// both give "QuenbrookAdd". A dot does not separate words: "quenbrook.add" stays one word with a
// capital Q.
TEST(URLSchemeRouterTest, HandlerWordsFromSchemes) {
    const std::vector<std::pair<QString, QString>> cases{
        {"quenbrook-add-recent", "QuenbrookAddRecent"},
        {"QUENBROOK-ADD-RECENT", "QuenbrookAddRecent"},
        {"Quenbrook-Empty-List", "QuenbrookEmptyList"},
        {"quenbrook-add", "QuenbrookAdd"},
        {"quenbrook--add", "QuenbrookAdd"},
        {"quenbrook.add", "Quenbrook.add"},
        {"", ""},
    };
    for (const auto& [scheme, word] : cases) {
        EXPECT_EQ(URLSchemeRouter::stringForMethodFromScheme(scheme), word) << scheme.toStdString();
    }
}

class URLSchemeRouting : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptingServices& services = ScriptingServices::shared();
        // Assigning a default object first drops callbacks that an earlier test may have left in
        // the shared services.
        services = {};
        services.addPath = [this](const QString& path, const QString& source, const QString& callbackURL,
                                  const QString& displayPath, const QString& bundleID) {
            calls << QStringLiteral("addPath %1|%2|%3|%4|%5")
                         .arg(path, source, callbackURL, displayPath, bundleID);
        };
        services.addPaths = [this](const QStringList& paths) { calls << "addPaths " + paths.join('|'); };
        services.removeAllItems = [this] { calls << QStringLiteral("removeAllItems"); };
    }
    // The recorders capture this fixture, so they must leave the shared object before the fixture
    // is destroyed.
    void TearDown() override { ScriptingServices::shared() = {}; }

    QStringList calls;
};

TEST_F(URLSchemeRouting, EachSchemeReachesItsHandler) {
    struct Case {
        QString url;
        // True means that a handler was found, not that it did anything:
        // "quenbrook-add-recent:relative" is handled but adds no path.
        bool handled;
        QStringList calls;
        QString logLine;  // a line that must have been written; empty: none in particular
    };
    const std::vector<Case> cases{
        {"quenbrook-add-recent:///home/ann/a%20b.txt?source=My%20Ed",
         true,
         {"addPath /home/ann/a b.txt|My Ed|||"},
         {}},
        {"QUENBROOK-ADD-RECENT:///x?bundleID=b", true, {"addPath /x||||b"}, {}},
        {"quenbrook-add-recent:relative",
         true,
         {},
         "Refused quenbrook-add-recent URL: the path is not absolute"},
        {"quenbrook-empty-list://anything/at/all?x=1", true, {"removeAllItems"}, {}},
        {"Quenbrook-Empty-List:", true, {"removeAllItems"}, {}},
        // The web-page scheme goes to its own pipeline, which refuses a wrong host.
        {"quenbrook-add://elsewhere?url=https%3A%2F%2Fexample.com", true, {}, "unsupportedHost"},
        {"quenbrook-unknown://x",
         false,
         {},
         "Couldn't find matching method to handle URL scheme: quenbrook-unknown"},
        {"https://example.com/quenbrook-add",
         false,
         {},
         "Couldn't find matching method to handle URL scheme: https"},
        {"/just/a/path", false, {}, "Couldn't find matching method to handle URL scheme: "},
    };
    for (const Case& c : cases) {
        calls.clear();
        // A new capture for each case keeps a line logged by an earlier URL from satisfying this
        // one.
        LogCapture log;
        EXPECT_EQ(URLSchemeRouter::performWithURL(c.url), c.handled) << c.url.toStdString();
        EXPECT_EQ(calls, c.calls) << c.url.toStdString();
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.url.toStdString() << "\n"
                                                 << log.messages().join('\n').toStdString();
        }
    }
}

}  // namespace
