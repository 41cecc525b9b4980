// The user manual's addresses on the product web site.
#include "integrations/ManualLinks.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

struct ManualCase {
    std::string name;
    QUrl url;
    QString path;
};

class ManualLinksTest : public ::testing::TestWithParam<ManualCase> {};

// The host is only required to be present, so these cases hold whichever site the build names. The
// path is compared whole, including its final slash.
TEST_P(ManualLinksTest, SecurePageUnderTheManual) {
    const QUrl& url = GetParam().url;
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(url.host().isEmpty());
    EXPECT_EQ(url.path(), GetParam().path);
    EXPECT_FALSE(url.hasQuery());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ManualLinksTest,
    ::testing::Values(
        ManualCase{"empty subpath is the root", ManualLinks::manualURL(QString()), "/manual/"},
        ManualCase{"root", ManualLinks::manualRootURL(), "/manual/"},
        ManualCase{"alfred workflows", ManualLinks::manualURL(QStringLiteral("alfred-workflows/")),
                   "/manual/alfred-workflows/"},
        ManualCase{"devonthink", ManualLinks::devonthinkManualURL(), "/manual/devonthink-integration/"},
        ManualCase{"launchbar", ManualLinks::launchBarManualURL(), "/manual/launchbar-integration/"},
        ManualCase{"hookmark", ManualLinks::hookmarkManualURL(), "/manual/hookmark-integration/"}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The root ends in a slash, so a page's address is the root's text with the subpath added:
// "/manual/" and "alfred-workflows/" give "/manual/alfred-workflows/".
TEST(ManualLinks, PagesShareTheRootsOrigin) {
    const QUrl root = ManualLinks::manualRootURL();
    EXPECT_EQ(ManualLinks::alfredManualURL(), QUrl(root.toString() + QStringLiteral("alfred-workflows/")));
    // Equal addresses show that the function returns a reference to one lasting object and does
    // not build a new one for each call.
    EXPECT_EQ(&ManualLinks::alfredManualURL(), &ManualLinks::alfredManualURL());
}

}  // namespace
