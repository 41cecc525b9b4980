// The newsletter, manual, support and community addresses, and the texts the first-run sheet shows about the
// panel icon and the stored global hot key.
#include "integrations/ManualLinks.h"
#include "integrations/OnboardingLinks.h"
#include "integrations/SupportLinks.h"
#include "platform/desktop/HotKeyTable.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quenbrook;
using platform::HotKeyTable;

namespace {

// Has no slash at the end: the tests add paths that begin with one, and the origin comparison
// below expects an address with its path removed.
const QString kOrigin = QStringLiteral(QUENBROOK_TEST_WEBSITE_ORIGIN);

struct NewsletterCase {
    const char* name;
    const char* campaign;
    const char* query;
};

class NewsletterURLTest : public ::testing::TestWithParam<NewsletterCase> {};

// Compares the whole address as text, which fixes the order of the query items as well as their
// values. The campaign "a b&c" has to become a%20b%26c, because a bare "&" would end the value and
// begin another item.
TEST_P(NewsletterURLTest, HasTheThreeItemsInOrder) {
    const QUrl url = OnboardingLinks::newsletterURL(QString::fromUtf8(GetParam().campaign));
    // The default form of toString() shows an encoded space as a plain one, so the escapes can be
    // compared only in the fully encoded form.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              kOrigin + QStringLiteral("/newsletter/?") + QString::fromUtf8(GetParam().query));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
}

INSTANTIATE_TEST_SUITE_P(
    Campaigns, NewsletterURLTest,
    ::testing::Values(NewsletterCase{"onboarding", "onboarding",
                                     "utm_source=quenbrook-app&utm_medium=app&utm_campaign=onboarding"},
                      NewsletterCase{"whats new", "whats-new",
                                     "utm_source=quenbrook-app&utm_medium=app&utm_campaign=whats-new"},
                      NewsletterCase{"menu", "menu",
                                     "utm_source=quenbrook-app&utm_medium=app&utm_campaign=menu"},
                      NewsletterCase{"a campaign with a space and an ampersand", "a b&c",
                                     "utm_source=quenbrook-app&utm_medium=app&utm_campaign=a%20b%26c"}),
    [](const auto& info) { return test::caseName(info.param.name); });

struct ManualCase {
    const char* name;
    const char* subPath;
    const char* path;
};

class ManualURLTest : public ::testing::TestWithParam<ManualCase> {};

// The subpath is added as it stands, with its final slash kept; an empty one leaves the root with
// its single slash.
TEST_P(ManualURLTest, AppendsTheSubpathToTheRoot) {
    EXPECT_EQ(ManualLinks::manualURL(QString::fromUtf8(GetParam().subPath)).toString(),
              kOrigin + QString::fromUtf8(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Subpaths, ManualURLTest,
                         ::testing::Values(ManualCase{"the root", "", "/manual/"},
                                           ManualCase{"alfred workflows", "alfred-workflows/",
                                                      "/manual/alfred-workflows/"}),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST(ManualRootURL, IsTheManualWithTheEmptySubpath) {
    EXPECT_EQ(ManualLinks::manualRootURL(), ManualLinks::manualURL(QString()));
}

// Every page of ours is on the one site the build names.
TEST(SiteLinks, AllPagesShareTheProductSiteOrigin) {
    const QUrl origin(kOrigin);
    for (const QUrl& url :
         {ManualLinks::manualRootURL(), OnboardingLinks::newsletterURL(QStringLiteral("menu")),
          SupportLinks::supportURL(), SupportLinks::communityURL()}) {
        EXPECT_TRUE(url.isValid()) << url.toString().toStdString();
        EXPECT_EQ(url.scheme(), QStringLiteral("https")) << url.toString().toStdString();
        // Removing path and query leaves scheme and host, the same form as kOrigin. The newsletter
        // address needs both removed, as it carries its campaign in the query.
        EXPECT_EQ(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery), origin) << url.toString().toStdString();
    }
    EXPECT_EQ(SupportLinks::supportURL().toString(), kOrigin + QStringLiteral("/support/"));
    EXPECT_EQ(SupportLinks::communityURL().toString(), kOrigin + QStringLiteral("/community/"));
}

// Builds the dictionary form in which a hot key is stored. The entry names come from HotKeyTable,
// so the cases follow its layout, and both character entries get the same text.
QVariant storedHotKey(int keyCode, int flags, const QString& characters) {
    return QVariantMap{{QLatin1String(HotKeyTable::kKeyCodeEntry), keyCode},
                       {QLatin1String(HotKeyTable::kModifierFlagsEntry), flags},
                       {QLatin1String(HotKeyTable::kCharactersEntry), characters},
                       {QLatin1String(HotKeyTable::kCharactersIgnoringModifiersEntry), characters}};
}

struct HotKeyCase {
    const char* name;
    QVariant stored;
    std::optional<QString> text;
};

class HotKeyDisplayTextTest : public ::testing::TestWithParam<HotKeyCase> {};

// Compares optionals, so a stored value that cannot be read must give no text at all, which
// differs from an empty string.
TEST_P(HotKeyDisplayTextTest, ReadsAsTheUserKnowsIt) {
    EXPECT_EQ(OnboardingLinks::hotKeyDisplayTextForStored(GetParam().stored), GetParam().text);
}

// The stored control flag reads as Super, command as Ctrl and option as Alt: key code 6 with
// control gives "Super+Z", and 0x12 with command and option gives "Ctrl+Alt+1". Without flags
// there is no prefix, only "F5". Keys whose stored character is not printable, like F5 and the
// left arrow, still get a readable name. A key code outside the table gives nothing, although its
// character "q" is present, so the characters are no fallback.
INSTANTIATE_TEST_SUITE_P(
    Stored, HotKeyDisplayTextTest,
    ::testing::Values(
        HotKeyCase{"the first run value", storedHotKey(6, HotKeyTable::kControlFlag, QStringLiteral("z")),
                   QStringLiteral("Super+Z")},
        HotKeyCase{
            "command option digit",
            storedHotKey(0x12, HotKeyTable::kCommandFlag | HotKeyTable::kOptionFlag, QStringLiteral("1")),
            QStringLiteral("Ctrl+Alt+1")},
        HotKeyCase{"a function key", storedHotKey(0x60, 0, QString(QChar(0xF708))), QStringLiteral("F5")},
        HotKeyCase{"an arrow with command",
                   storedHotKey(0x7B, HotKeyTable::kCommandFlag, QString(QChar(0xF702))),
                   QStringLiteral("Ctrl+Left")},
        HotKeyCase{"nothing stored", QVariant(), std::nullopt},
        HotKeyCase{"not a dictionary", QVariant(QStringLiteral("Control-Z")), std::nullopt},
        HotKeyCase{"a key code outside the table", storedHotKey(0x3FF, 0, QStringLiteral("q")),
                   std::nullopt}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The parameter has the type that hotKeyDisplayTextForStored returns, so its result can be passed
// straight on; a missing or unreadable hot key then leaves only the click in the hint.
TEST(MenuBarOpenHint, WithoutAHotKeyOnlyTheClick) {
    EXPECT_EQ(OnboardingLinks::menuBarOpenHint(std::nullopt), QStringLiteral("Click to open Quenbrook"));
}

// The hot key's text goes into the sentence unchanged, so it must already be in its display form.
TEST(MenuBarOpenHint, WithAHotKeyNamesIt) {
    EXPECT_EQ(OnboardingLinks::menuBarOpenHint(QStringLiteral("Super+Z")),
              QStringLiteral("Click to open Quenbrook, or press Super+Z from anywhere"));
}

}  // namespace
