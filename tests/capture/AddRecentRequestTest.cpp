/*
 * Checks how a quenbrook-add-recent URL is decoded into a request, with one table of URLs and the
 * request or refusal each must give. A single loop runs the table through
 * AddRecentRequest::fromURL and compares every field of an accepted request. A refused URL must
 * also leave a description of the problem. The rows share no state, so one can be added anywhere
 * in the table.
 */
#include "capture/AddRecentRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using quenbrook::AddRecentRequest;
using Request = AddRecentRequest;

namespace {

// Fields left out stay null, which the table uses for "not given". Passing "" instead makes an
// empty string that is not null.
Request request(const QString& path, const QString& source = {}, const QString& callbackURL = {},
                const QString& displayPath = {}, const QString& bundleID = {}) {
    return Request{path, source, callbackURL, displayPath, bundleID};
}

TEST(AddRecentRequestTest, RequestsAreDecodedStrictly) {
    // An optional with no value marks a URL that must be refused. For a repeated name the last one
    // counts, even without a value: source=A&source=B gives B, while source=A&source gives a null
    // source.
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
        const auto result = AddRecentRequest::fromURL(url, &problem);
        // Checked before the fields, so a wrong acceptance or refusal is reported even though the
        // comparison below is then skipped.
        EXPECT_EQ(result.has_value(), expected.has_value()) << url.toStdString();
        if (result && expected) {
            EXPECT_EQ(result->path, expected->path) << url.toStdString();
            EXPECT_EQ(result->source, expected->source) << url.toStdString();
            // QString treats null and empty as equal, so the line above cannot tell them apart.
            // With "?source=" the source must be empty but not null; with no source at all it must
            // be null.
            EXPECT_EQ(result->source.isNull(), expected->source.isNull()) << url.toStdString();
            EXPECT_EQ(result->callbackURL, expected->callbackURL) << url.toStdString();
            EXPECT_EQ(result->displayPath, expected->displayPath) << url.toStdString();
            EXPECT_EQ(result->bundleID, expected->bundleID) << url.toStdString();
        }
        // A refusal without a reason would leave the caller nothing to report.
        if (!result) {
            EXPECT_FALSE(problem.isEmpty()) << url.toStdString();
        }
    }
}

}  // namespace
