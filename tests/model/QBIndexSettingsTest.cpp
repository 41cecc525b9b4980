/*
 * Checks which paths the index settings accept and which folders may be watched, down to the exact
 * wording of each answer. Path decisions are table-driven: one case list feeds two parameterised
 * tests, which load the rules into fresh settings and compare both verdict and reason. One of them
 * reads the home from the environment, the other has it kept beforehand. Folder refusals have
 * their own table, run against a home passed as an argument, plus one test that takes the home
 * from the environment. The tests that depend on the environment set it through a scoped guard, so
 * the previous value returns when each test ends.
 */
#include "model/QBIndexSettings.h"

#include "LogCapture.h"
#include "tracking/WatchedFolderRules.h"

#include <QByteArray>

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

using namespace quenbrook;

namespace {

// The real home of every case; paths are written with "H" standing for it.
constexpr const char* kHome = "/home/ann";

// Expands a leading capital H into the test home, so "H/Doc" becomes "/home/ann/Doc" and a bare
// "H" becomes "/home/ann". Only the first character is looked at, so absolute paths such as
// "/etc/hosts" pass through unchanged, but a path starting with any other word in H would be
// rewritten too. Decoding as UTF-8 matters for the cases with accented folder names.
QString home(const char* path) {
    const QString text = QString::fromUtf8(path);
    return text.startsWith(QLatin1Char('H')) ? QString::fromLatin1(kHome) + text.mid(1) : text;
}

// Scoped override of the real home. The environment belongs to the whole process, so guards must
// nest: the inner one has to end first, which puts back the outer one's value before the outer one
// restores the original.
class RealHome {
  public:
    // Both members are read in the initialiser list, before the body overwrites the variable;
    // reading them later would save the override itself.
    explicit RealHome(const char* path)
        : saved_(qgetenv("QUENBROOK_REAL_HOME")), had_(qEnvironmentVariableIsSet("QUENBROOK_REAL_HOME")) {
        qputenv("QUENBROOK_REAL_HOME", path);
    }
    ~RealHome() {
        // An unset variable and one set to an empty string both read back as empty, so the flag
        // decides between writing the old value back and removing the variable again.
        if (had_) {
            qputenv("QUENBROOK_REAL_HOME", saved_);
        } else {
            qunsetenv("QUENBROOK_REAL_HOME");
        }
    }

  private:
    QByteArray saved_;
    bool had_;
};

// One path decision: the rules to load, the path to ask about, and the verdict and reason
// expected.
struct AcceptCase {
    const char* name;
    // Pairs of rule type and value, added in this order. Type 0 is a watched folder, 1 an excluded
    // path, 2 an excluded extension, 3 an excluded text and 4 an allowed text. Order counts within
    // a type: with "zzz", "note" and "notes" allowed, "H/notes.txt" is credited to "note", the
    // first that matches.
    std::vector<std::pair<int, const char*>> rules;
    const char* path;  // "H" is the real home
    bool accepted;
    // Compared in full, for accepted paths as well as refused ones.
    const char* reason;
};

// Together the cases pin the order of the checks: watched location, desktop entries only, allowed
// text, excluded extension, excluded path, excluded text. For example, "mimeinfo.cache" is refused
// although its text is allowed, "H/important.log" is accepted although "log" is excluded, and
// "H/Work/a.tmp" is refused for its extension rather than its folder. A new case should match only
// one check, unless it is there to test the order.
const std::vector<AcceptCase>& acceptCases() {
    // Folder rules match whole path components, so "~/Doc" covers "H/Doc/a.txt" but not
    // "H/Documents/a.txt". Text rules match anywhere in the full path, ignoring case. In reasons,
    // a location under the home is shortened to "~", an extension is spelled as in the path
    // ("Pdf"), and a text as in the rule (".Trash").
    static const std::vector<AcceptCase> cases{
        {"NoWatchedFolder", {}, "H/Documents/a.txt", false, "LOCATION ~/Documents/a.txt IS NOT WATCHED"},
        {"RootWatchesEverything", {{0, "/"}}, "/etc/hosts", true, "NOT EXCLUDED BY ANY RULE"},
        {"RootWatchesHomeToo", {{0, "/"}}, "H/a.txt", true, "NOT EXCLUDED BY ANY RULE"},
        {"WatchedFolderItself", {{0, "~/Doc"}}, "H/Doc", true, "NOT EXCLUDED BY ANY RULE"},
        {"InsideWatchedFolder", {{0, "~/Doc"}}, "H/Doc/a.txt", true, "NOT EXCLUDED BY ANY RULE"},
        {"SiblingWithLongerNameIsNotWatched",
         {{0, "~/Doc"}},
         "H/Documents/a.txt",
         false,
         "LOCATION ~/Documents/a.txt IS NOT WATCHED"},
        {"TrailingSlashRuleWatchesTheFolder", {{0, "~/Work/"}}, "H/Work", true, "NOT EXCLUDED BY ANY RULE"},
        {"SecondWatchedFolderAdmits",
         {{0, "~/Pictures"}, {0, "/usr/share/applications"}},
         "/usr/share/applications/gimp.desktop",
         true,
         "NOT EXCLUDED BY ANY RULE"},
        {"DesktopEntryInUsersApplications",
         {{0, "~"}},
         "H/.local/share/applications/notes.desktop",
         true,
         "NOT EXCLUDED BY ANY RULE"},
        {"CacheBesideInstalledDesktopEntries",
         {{0, "/"}, {4, "mimeinfo"}},
         "/usr/share/applications/mimeinfo.cache",
         false,
         "ONLY DESKTOP ENTRIES ARE TRACKED IN /usr/share/applications"},
        {"ListBesideUsersDesktopEntries",
         {{0, "~"}},
         "H/.local/share/applications/mimeapps.list",
         false,
         "ONLY DESKTOP ENTRIES ARE TRACKED IN ~/.local/share/applications"},
        {"DesktopEntryInSubfolder",
         {{0, "/usr/share/applications"}},
         "/usr/share/applications/kde/okular.desktop",
         true,
         "NOT EXCLUDED BY ANY RULE"},
        {"ApplicationsFolderItself",
         {{0, "/usr/share/applications"}},
         "/usr/share/applications",
         true,
         "NOT EXCLUDED BY ANY RULE"},
        {"OutsideHomeIsNotAbbreviated",
         {{0, "~"}},
         "/home/annex/a.txt",
         false,
         "LOCATION /home/annex/a.txt IS NOT WATCHED"},
        {"HomeItselfAbbreviates", {{0, "~/x"}}, "H", false, "LOCATION ~ IS NOT WATCHED"},
        {"AllowedTextBeatsExcludedPath",
         {{0, "~"}, {1, "~/Work"}, {4, "keep"}},
         "H/Work/KEEP-me.txt",
         true,
         "MATCHES WHITELISTED TEXT keep"},
        {"AllowedTextBeatsExcludedExtension",
         {{0, "~"}, {2, "log"}, {4, "important"}},
         "H/important.log",
         true,
         "MATCHES WHITELISTED TEXT important"},
        {"AllowedTextDoesNotAdmitOutsideWatchedFolders",
         {{0, "~/Documents"}, {4, "keep"}},
         "/tmp/keep.txt",
         false,
         "LOCATION /tmp/keep.txt IS NOT WATCHED"},
        {"FirstAllowedTextNamed",
         {{0, "~"}, {3, "a"}, {4, "zzz"}, {4, "note"}, {4, "notes"}},
         "H/notes.txt",
         true,
         "MATCHES WHITELISTED TEXT note"},
        {"DottedExtensionRule", {{0, "~"}, {2, ".PDF"}}, "H/report.pdf", false, "EXTENSION pdf IS EXCLUDED"},
        {"ExtensionAsWrittenInPath",
         {{0, "~"}, {2, "pdf"}},
         "H/REPORT.Pdf",
         false,
         "EXTENSION Pdf IS EXCLUDED"},
        {"OnlyTheLastExtensionCounts",
         {{0, "~"}, {2, "tar"}},
         "H/a.tar.gz",
         true,
         "NOT EXCLUDED BY ANY RULE"},
        {"DotInFolderIsNoExtension", {{0, "~"}, {2, "d"}}, "H/conf.d/file", true, "NOT EXCLUDED BY ANY RULE"},
        {"ExtensionBeforeExcludedPath",
         {{0, "~"}, {1, "~/Work"}, {2, "tmp"}},
         "H/Work/a.tmp",
         false,
         "EXTENSION tmp IS EXCLUDED"},
        {"ExcludedPathWithTrailingSlash",
         {{0, "~"}, {1, "~/Work/"}},
         "H/Work/x",
         false,
         "MATCHES EXCLUDED PATH ~/Work"},
        {"ExcludedPathSpareSiblingWithLongerName",
         {{0, "~"}, {1, "~/Work/"}},
         "H/Workshop/x",
         true,
         "NOT EXCLUDED BY ANY RULE"},
        {"ExcludedFolderItself", {{0, "~"}, {1, "~/Work"}}, "H/Work", false, "MATCHES EXCLUDED PATH ~/Work"},
        {"ExcludedPathOutsideHome",
         {{0, "/"}, {1, "/var/cache"}},
         "/var/cache/x",
         false,
         "MATCHES EXCLUDED PATH /var/cache"},
        {"ExcludedPathBeforeExcludedText",
         {{0, "~"}, {1, "~/Work"}, {3, "work"}},
         "H/Work/a",
         false,
         "MATCHES EXCLUDED PATH ~/Work"},
        {"ExcludedTextIgnoresCase",
         {{0, "~"}, {3, ".Trash"}},
         "H/.local/share/.trash/x",
         false,
         "MATCHES EXCLUDED TEXT .Trash"},
        {"ExcludedTextMatchesFullPath",
         {{0, "~"}, {3, "/home/ann/Dropbox/.dropbox"}},
         "H/Dropbox/.dropbox.cache/x",
         false,
         "MATCHES EXCLUDED TEXT /home/ann/Dropbox/.dropbox"},
        {"ExcludedTextAtTheEnd", {{0, "~"}, {3, "TXT"}}, "H/a.txt", false, "MATCHES EXCLUDED TEXT TXT"},
        {"ExcludedTextLongerThanPath",
         {{0, "/"}, {3, "/a/b/c/d/e/f/g/h/i/j/k/l/m/n"}},
         "/a/b",
         true,
         "NOT EXCLUDED BY ANY RULE"},
        {"ExcludedTextOnlyPartlyPresent",
         {{0, "~"}, {3, "trashed"}},
         "H/.trash/trashe",
         true,
         "NOT EXCLUDED BY ANY RULE"},
        // Outside ASCII the folding is Unicode's, in the rule and in the path.
        {"ExcludedTextIgnoresCaseBeyondASCII",
         {{0, "~"}, {3, "ÉTÉ"}},
         "H/Photos/été 2020/a.jpg",
         false,
         "MATCHES EXCLUDED TEXT ÉTÉ"},
        {"ASCIITextFoundInPathBeyondASCII",
         {{0, "~"}, {3, "trash"}},
         "H/Ünter/.TRASH/x",
         false,
         "MATCHES EXCLUDED TEXT trash"},
        // The Kelvin sign folds to a plain k.
        {"ASCIITextMatchesLetterFoldingToASCII",
         {{0, "~"}, {3, "kelvin"}},
         "H/\u212Aelvin/x",
         false,
         "MATCHES EXCLUDED TEXT kelvin"},
        {"EmptyTextsDecideNothing", {{0, "~"}, {3, ""}, {4, ""}}, "H/a", true, "NOT EXCLUDED BY ANY RULE"},
        {"URLRulesIgnored",
         {{0, "~"}, {5, "Safari"}, {6, "a"}, {7, "b"}},
         "H/a",
         true,
         "NOT EXCLUDED BY ANY RULE"},
    };
    return cases;
}

class AcceptsPath : public ::testing::TestWithParam<AcceptCase> {
  protected:
    // Set while the fixture is constructed, before the test body runs, and undone when the fixture
    // is destroyed after each case.
    RealHome realHome{kHome};
};

TEST_P(AcceptsPath, DecidesWithReason) {
    const AcceptCase& c = GetParam();
    QBIndexSettings settings;
    for (const auto& [type, value] : c.rules) {
        settings.addValue(QString::fromUtf8(value), type);
    }
    QString reason;
    EXPECT_EQ(settings.acceptsPath(home(c.path), &reason), c.accepted);
    EXPECT_EQ(reason, QString::fromUtf8(c.reason));
    // Leaving out the reason must not change the verdict.
    EXPECT_EQ(settings.acceptsPath(home(c.path)), c.accepted);
}

// A batch of many paths reads the home once: every rule decides as it does with the home read for
// each path, and the home kept is the one of that moment.
TEST_P(AcceptsPath, DecidesAlikeWithTheHomeKept) {
    const AcceptCase& c = GetParam();
    QBIndexSettings settings;
    for (const auto& [type, value] : c.rules) {
        settings.addValue(QString::fromUtf8(value), type);
    }
    // Has to come before the override below. If the home were read again after it, "~/Doc" would
    // stand for "/elsewhere/Doc" and "/home/ann/Doc/a.txt" would no longer count as watched.
    settings.keepRealHome();
    const RealHome elsewhere("/elsewhere");
    QString reason;
    EXPECT_EQ(settings.acceptsPath(home(c.path), &reason), c.accepted);
    EXPECT_EQ(reason, QString::fromUtf8(c.reason));
}

// The case name becomes the last part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, AcceptsPath, ::testing::ValuesIn(acceptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Values are stored nearly as given: "~" is not expanded and the dot of ".pdf" stays.
TEST(QBIndexSettings, AddValueKeepsEachTypeInItsListInOrder) {
    QBIndexSettings settings;
    settings.addValue(QStringLiteral("~/Work/"), 0);
    settings.addValue(QStringLiteral("/"), 0);
    // Just one trailing slash is dropped, so "/Volumes//" ends up as "/Volumes/", while a lone "/"
    // is kept whole. The same trimming turns the extension "tmp/" into "tmp".
    settings.addValue(QStringLiteral("/Volumes//"), 1);
    settings.addValue(QStringLiteral(".pdf"), 2);
    settings.addValue(QStringLiteral("tmp/"), 2);
    settings.addValue(QStringLiteral(".Trash"), 3);
    settings.addValue(QStringLiteral("keep"), 4);
    settings.addValue(QStringLiteral("Safari"), 5);
    // Neither this type nor type 5 above may leak into the five lists. The folder added afterwards
    // must still land behind the earlier ones.
    settings.addValue(QStringLiteral("x"), -1);
    settings.addValue(QStringLiteral("~/Pictures"), 0);

    EXPECT_EQ(settings.includedFolders(), (QStringList{"~/Work", "/", "~/Pictures"}));
    EXPECT_EQ(settings.excludedPaths(), (QStringList{"/Volumes/"}));
    EXPECT_EQ(settings.excludedExtensions(), (QStringList{".pdf", "tmp"}));
    EXPECT_EQ(settings.excludedSubstrings(), (QStringList{".Trash"}));
    EXPECT_EQ(settings.whitelistSubstrings(), (QStringList{"keep"}));
}

TEST(QBIndexSettings, MissingValueIsLoggedAndNotStored) {
    test::LogCapture log;
    QBIndexSettings settings;
    // A null string, unlike the empty but non-null texts in the case table.
    settings.addValue(QString(), 1);
    settings.addValue(QString(), 7);
    EXPECT_TRUE(settings.excludedPaths().isEmpty());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Warning: nil Index Setting value for type 1")));
}

// ---- watched-folder refusals ----

struct RefusalCase {
    const char* name;
    const char* path;
    // With no value, the folder must be allowed.
    std::optional<std::pair<const char*, const char*>> rejection;  // reason, message
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.path;
}

// These three texts are compared word for word, so a change of wording has to be made here too.
constexpr const char* kRootMessage =
    "You can't add the root folder: it creates too much noise and load on the system.";
constexpr const char* kHomeMessage =
    "You can't add the Home folder: it creates too much noise and load on the system. You can add specific "
    "folders inside it instead.";
constexpr const char* kLibraryMessage =
    "You can't add the Library folder: it creates too much noise and load on the system. You can add "
    "specific folders inside it instead.";

class WatchedFolderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WatchedFolderRefusal, AgainstHomeOfAnn) {
    const RefusalCase& c = GetParam();
    const auto rejection =
        WatchedFolderRules::rejectionForPath(QString::fromUtf8(c.path), QStringLiteral("/Users/ann"));
    if (!c.rejection) {
        // The streamed part is evaluated only when the expectation fails, which is exactly when
        // there is a rejection to dereference.
        EXPECT_FALSE(rejection.has_value()) << rejection->reason.toStdString();
        return;
    }
    // Must be an assertion: it leaves the test on failure, so the lines below never dereference an
    // empty optional.
    ASSERT_TRUE(rejection.has_value());
    EXPECT_EQ(rejection->reason, QString::fromUtf8(c.rejection->first));
    EXPECT_EQ(rejection->message, QString::fromUtf8(c.rejection->second));
}

// Paths are judged after "." and ".." are resolved: "/Users/.." counts as the root, and
// "/Users/./" is reported as "/Users". Containing the home goes by whole components, so
// "/Users/an" is allowed though its letters begin "/Users/ann". The Library folder itself is
// refused, but a folder inside it is not.
INSTANTIATE_TEST_SUITE_P(
    Folders, WatchedFolderRefusal,
    ::testing::Values(
        RefusalCase{"Root", "/", {{"Root", kRootMessage}}},
        RefusalCase{"RootDot", "/./", {{"Root", kRootMessage}}},
        RefusalCase{"RootViaParent", "/Users/..", {{"Root", kRootMessage}}},
        RefusalCase{"Home", "/Users/ann", {{"Home", kHomeMessage}}},
        RefusalCase{"HomeSlash", "/Users/ann/", {{"Home", kHomeMessage}}},
        RefusalCase{"HomeViaParent", "/Users/ann/Documents/..", {{"Home", kHomeMessage}}},
        RefusalCase{"Library", "/Users/ann/Library", {{"Library", kLibraryMessage}}},
        RefusalCase{"LibrarySlash", "/Users/ann/Library/", {{"Library", kLibraryMessage}}},
        RefusalCase{"ContainsHome",
                    "/Users",
                    {{"Contains Home", "You can't add \"/Users\": it contains your entire Home folder."}}},
        RefusalCase{"ContainsHomeDot",
                    "/Users/./",
                    {{"Contains Home", "You can't add \"/Users\": it contains your entire Home folder."}}},
        RefusalCase{"InsideLibrary", "/Users/ann/Library/Mail", std::nullopt},
        RefusalCase{"SharedPrefix", "/Users/annex", std::nullopt},
        RefusalCase{"ShorterName", "/Users/an", std::nullopt},
        RefusalCase{"Documents", "/Users/ann/Documents", std::nullopt},
        RefusalCase{"OtherVolume", "/Volumes/Data", std::nullopt}),
    quenbrook::test::CaseNameOf{});

TEST(WatchedFolderRules, MessageMeasuresAgainstTheRealHome) {
    // The trailing slash is deliberate: "/home/bo" must still be recognised as the home.
    RealHome realHome("/home/bo/");
    EXPECT_EQ(WatchedFolderRules::rejectionMessageForPath(QStringLiteral("/home/bo")),
              std::optional<QString>(QString::fromLatin1(kHomeMessage)));
    EXPECT_EQ(WatchedFolderRules::rejectionMessageForPath(QStringLiteral("/home")),
              std::optional<QString>(
                  QStringLiteral("You can't add \"/home\": it contains your entire Home folder.")));
    EXPECT_EQ(WatchedFolderRules::rejectionMessageForPath(QStringLiteral("/home/bo/Projects")), std::nullopt);
}

}  // namespace
