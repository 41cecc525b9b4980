/*
 * Checks the way from a custom-scheme URL to the service callback that carries it out. Two table
 * tests call the parsing steps directly: one turns a scheme into a handler word, the other decodes
 * an add-recent URL into a request or a refusal. The fixture test then sends whole URLs through
 * performWithURL and compares the recorded callbacks and the log text. Those callbacks sit in one
 * process-wide object, so they are replaced before a test and cleared after it.
 */
#include "capture/URLCommand.h"
#include "shell/automation/QBScriptingServices.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <optional>

using quenbrook::QBScriptingServices;
using quenbrook::URLCommand;
using quenbrook::test::LogCapture;
using Request = URLCommand::AddRecentRequest;

namespace {

// A scheme is split at hyphens and each piece gets a capital first letter with the rest in lower
// case, so QUENBROOK-ADD-RECENT and its lower-case form share one handler. An empty piece adds
// nothing, which is why a double hyphen gives the same word as a single one. A dot does not split:
// quenbrook.add becomes Quenbrook.add.
TEST(URLCommandDispatch, HandlerWordsFromSchemes) {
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
        EXPECT_EQ(URLCommand::stringForMethodFromScheme(scheme), word) << scheme.toStdString();
    }
}

// An argument left out stays a null QString, which stands for a parameter missing from the URL;
// passing "" stands for one present but empty.
Request request(const QString& path, const QString& source = {}, const QString& callbackURL = {},
                const QString& displayPath = {}, const QString& bundleID = {}) {
    return Request{path, source, callbackURL, displayPath, bundleID};
}

// The last use of a name wins, even a bare one: source=A&source=B gives B, while source=A&source
// ends with no source. Names are matched by case after decoding, so %73ource counts and Source
// does not. The path is cut off before decoding, so %3F becomes a question mark inside the path
// and does not start the query.
TEST(URLCommandDispatch, AddRecentRequestsAreDecodedStrictly) {
    const std::vector<std::pair<QString, std::optional<Request>>> cases{
        {"quenbrook-add-recent:///home/ann/My%20File.txt?source=Editor",
         request("/home/ann/My File.txt", "Editor")},
        {"quenbrook-add-recent:/home/ann/a.txt", request("/home/ann/a.txt")},
        // "+" is a plus, not a space; escapes are decoded in names and values.
        {"quenbrook-add-recent:///a+b.txt?source=My+Ed%2B%20x", request("/a+b.txt", "My+Ed+ x")},
        {"quenbrook-add-recent:///x?source=A&source=B", request("/x", "B")},
        {"quenbrook-add-recent:///x?source=A&source", request("/x")},
        {"quenbrook-add-recent:///x?source=", request("/x", "")},
        {"quenbrook-add-recent:///x?%73ource=Encoded%20Name", request("/x", "Encoded Name")},
        {"quenbrook-add-recent:///x?Source=Case&other=1", request("/x")},
        {"quenbrook-add-recent:///"
         "x?callbackURL=app%3A%2F%2Fopen%3Fid%3D1%26b%3D2&displayPath=~%2Fx&bundleID=ed."
         "desktop",
         request("/x", {}, "app://open?id=1&b=2", "~/x", "ed.desktop")},
        {"quenbrook-add-recent:///caf%C3%A9/%E2%9C%93.txt#frag", request("/café/✓.txt")},
        {"quenbrook-add-recent:///x%3Fy?source=S", request("/x?y", "S")},
        // Refused: relative or missing paths, hosts, broken escapes, non-UTF-8 bytes, NUL.
        {"quenbrook-add-recent:relative.txt", std::nullopt},
        {"quenbrook-add-recent://", std::nullopt},
        {"quenbrook-add-recent:", std::nullopt},
        {"quenbrook-add-recent://tmp/x", std::nullopt},
        {"quenbrook-add-recent://localhost/x", std::nullopt},
        {"quenbrook-add-recent:///x%2", std::nullopt},
        {"quenbrook-add-recent:///x%ff", std::nullopt},
        {"quenbrook-add-recent:///x%00y", std::nullopt},
        {"quenbrook-add-recent:///x?source=%zz", std::nullopt},
        {"quenbrook-add-recent:///a b.txt", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        QString problem;
        const auto result = URLCommand::addRecentRequestFromURL(url, &problem);
        EXPECT_EQ(result.has_value(), expected.has_value()) << url.toStdString();
        // Guards the dereferences, so a wrong refusal or acceptance is reported above and the loop
        // goes on to the next row.
        if (result && expected) {
            EXPECT_EQ(result->path, expected->path) << url.toStdString();
            EXPECT_EQ(result->source, expected->source) << url.toStdString();
            // QString compares null and empty as equal, so this line is what tells an absent
            // source from source= with no value.
            EXPECT_EQ(result->source.isNull(), expected->source.isNull()) << url.toStdString();
            EXPECT_EQ(result->callbackURL, expected->callbackURL) << url.toStdString();
            EXPECT_EQ(result->displayPath, expected->displayPath) << url.toStdString();
            EXPECT_EQ(result->bundleID, expected->bundleID) << url.toStdString();
        }
        if (!result) {
            EXPECT_FALSE(problem.isEmpty()) << url.toStdString();
        }
    }
}

class URLCommandRouting : public ::testing::Test {
  protected:
    void SetUp() override {
        QBScriptingServices& services = QBScriptingServices::shared();
        services = {};
        services.addPath = [this](const QString& path, const QString& source, const QString& callbackURL,
                                  const QString& displayPath, const QString& bundleID) {
            // The five-argument arg() fills the markers in one pass, so a percent sign in a value
            // is not taken for a marker. Null values print as nothing: path /x with bundleID b
            // gives addPath /x||||b.
            calls << QStringLiteral("addPath %1|%2|%3|%4|%5")
                         .arg(path, source, callbackURL, displayPath, bundleID);
        };
        services.addPaths = [this](const QStringList& paths) { calls << "addPaths " + paths.join('|'); };
        services.removeAllItems = [this] { calls << QStringLiteral("removeAllItems"); };
    }
    // The callbacks hold this fixture's pointer, so they must go before it is destroyed.
    void TearDown() override { QBScriptingServices::shared() = {}; }

    QStringList calls;
};

TEST_F(URLCommandRouting, EachSchemeReachesItsHandler) {
    struct Case {
        QString url;
        // True when a handler exists for the scheme, even if it then refuses the URL, as with the
        // relative path.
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
        // The list outlives the row, so calls left from the previous URL would be compared with
        // this one.
        calls.clear();
        LogCapture log;
        EXPECT_EQ(URLCommand::performWithURL(c.url), c.handled) << c.url.toStdString();
        EXPECT_EQ(calls, c.calls) << c.url.toStdString();
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.url.toStdString() << "\n"
                                                 << log.messages().join('\n').toStdString();
        }
    }
}

}  // namespace
