/*
 * Checks what FileInfo reports about real files and folders: dates, kind, type identifier, tags
 * and the name to show. Most tests create an entry in a temporary folder, read it back by path and
 * compare the values. The names of desktop entries are tested twice: through files with the
 * language set in the environment, and directly on the parser with the locale as an argument.
 * Tests that change the environment have to put LANGUAGE back, because it is shared by the whole
 * process.
 */
#include "platform/files/FileInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cerrno>

using quenbrook::platform::Error;
using quenbrook::platform::FileInfo;

namespace {

class FileInfoTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Returns the full path. It uses EXPECT because a GoogleTest ASSERT cannot stand in a function
    // that returns a value.
    QString write(const QString& name, const QByteArray& bytes = "content\n") {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QString makeFolder(const QString& name) {
        EXPECT_TRUE(QDir(dir_.path()).mkpath(name));
        return dir_.filePath(name);
    }
    // Sets the tags attribute as other programs write it; false where the file system keeps none.
    static bool setRawTags(const QString& path, const QByteArray& value) {
        // Flags of 0 create the attribute or replace it.
        return setxattr(QFile::encodeName(path).constData(), FileInfo::kTagsAttribute, value.constData(),
                        value.size(), 0) == 0;
    }

    QTemporaryDir dir_;
};

TEST_F(FileInfoTest, ReadsTheValuesOfAFile) {
    const QString path = write(QStringLiteral("Report 2024.pdf"));
    // A known modification time, to the nanosecond; the value keeps milliseconds.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    const auto info = FileInfo::read(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path(), path);
    EXPECT_EQ(info->localizedName(), QStringLiteral("Report 2024.pdf"));
    // The 123456789 nanoseconds are cut to 123 milliseconds, which gives 1700000000123.
    EXPECT_EQ(info->contentModificationDate().toMSecsSinceEpoch(), 1700000000123LL);
    EXPECT_FALSE(info->isDirectory());
    EXPECT_FALSE(info->isPackage());
    EXPECT_FALSE(info->isHidden());
    // The file holds plain text, so this identifier can only come from the name's suffix.
    EXPECT_EQ(info->typeIdentifier(), QStringLiteral("com.adobe.pdf"));
    EXPECT_TRUE(info->tagNames().isEmpty());
}

TEST_F(FileInfoTest, BirthTimeWhereTheFileSystemReportsIt) {
    const QString path = write(QStringLiteral("new.txt"));
    const auto info = FileInfo::read(path);
    ASSERT_TRUE(info);
    // The date is optional: some file systems have no birth time to give.
    if (!info->creationDate()) {
        GTEST_SKIP() << "the file system of " << dir_.path().toStdString() << " reports no birth times";
    }
    const qint64 age = info->creationDate()->msecsTo(QDateTime::currentDateTimeUtc());
    // A wide window, from one second ahead to one hour back, so that small clock differences or a
    // slow run do not matter.
    EXPECT_GE(age, -1000);
    EXPECT_LE(age, 60 * 60 * 1000);
    // The extra millisecond allows for rounding between the two times.
    EXPECT_LE(*info->creationDate(), info->contentModificationDate().addMSecs(1));
}

TEST_F(FileInfoTest, TagsComeFromTheXdgAttribute) {
    const QString path = write(QStringLiteral("tagged.txt"));
    // Spaces around a name are trimmed and empty parts dropped, so this value yields just two
    // tags.
    if (!setRawTags(path, "Red, Work,,")) {
        GTEST_SKIP() << "no user extended attributes here (errno " << errno << ")";
    }
    const auto info = FileInfo::read(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tagNames(), QStringList({QStringLiteral("Red"), QStringLiteral("Work")}));

    // A long value is read whole, and the writer round-trips.
    QStringList many;
    // The names alone come to 1290 bytes, and separators add to that, so a reader with a small
    // fixed buffer would cut the list.
    for (int i = 0; i < 100; ++i) {
        many << QStringLiteral("tag number %1").arg(i);
    }
    ASSERT_TRUE(FileInfo::writeTags(path, many));
    EXPECT_EQ(FileInfo::readTags(path), many);
    // An empty list clears the tags.
    ASSERT_TRUE(FileInfo::writeTags(path, {}));
    EXPECT_TRUE(FileInfo::readTags(path).isEmpty());
    EXPECT_TRUE(FileInfo::writeTags(path, {}));  // removing what is not there is no failure
}

// The name and the folder flag are the input, the other fields the expected result. The flag also
// decides whether a folder or a file is made.
struct KindCase {
    const char* name;
    bool folder;
    bool hidden;
    bool package;
    const char* identifier;
};

// Takes the temporary folder and helpers from FileInfoTest and adds the parameter.
class FileKinds : public FileInfoTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FileKinds, FoldersPackagesAndHiddenFiles) {
    const KindCase& c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    const QString path = c.folder ? makeFolder(name) : write(name);
    const auto info = FileInfo::read(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->isDirectory(), c.folder);
    EXPECT_EQ(info->isHidden(), c.hidden);
    EXPECT_EQ(info->isPackage(), c.package);
    EXPECT_EQ(info->typeIdentifier(), QString::fromUtf8(c.identifier));
    EXPECT_EQ(info->localizedName(), name);
    // Reading only the kind gives the same kind, and leaves the values it does not read empty.
    const auto kind = FileInfo::readKind(path);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->path(), path);
    EXPECT_EQ(kind->isDirectory(), c.folder);
    EXPECT_EQ(kind->isHidden(), c.hidden);
    EXPECT_EQ(kind->isPackage(), c.package);
    EXPECT_EQ(kind->contentModificationDate(), info->contentModificationDate());
    EXPECT_EQ(kind->creationDate(), info->creationDate());
    // The identifier and the shown name are left out by readKind, so a caller that needs them has
    // to use read.
    EXPECT_TRUE(kind->typeIdentifier().isEmpty());
    EXPECT_TRUE(kind->localizedName().isEmpty());
    if (c.folder) {
        // Named by its last part however many slashes end the path.
        const auto slashed = FileInfo::read(path + QStringLiteral("//"));
        ASSERT_TRUE(slashed);
        EXPECT_EQ(slashed->localizedName(), name);
        // The leading dot and the suffix have to be looked for in the last part, too. Taken from
        // the text after the final slash, which is empty here, .config-like would not be hidden
        // and Some.app no package.
        EXPECT_EQ(slashed->isHidden(), c.hidden);
        EXPECT_EQ(slashed->isPackage(), c.package);
        const auto slashedKind = FileInfo::readKind(path + QStringLiteral("//"));
        ASSERT_TRUE(slashedKind);
        EXPECT_EQ(slashedKind->isHidden(), c.hidden);
        EXPECT_EQ(slashedKind->isPackage(), c.package);
    }
}

TEST_F(FileInfoTest, TheRootIsNamedBySlash) {
    const auto root = FileInfo::read(QStringLiteral("/"));
    ASSERT_TRUE(root);
    // Nothing is left of this path once its slashes are removed, so the slash itself serves as the
    // name.
    EXPECT_EQ(root->localizedName(), QStringLiteral("/"));
    EXPECT_FALSE(root->isHidden());
}

// Talk.key appears twice because the suffix alone does not make a package: only the folder is one,
// and the two get different identifiers. Identifiers are either Apple type names or, as for
// notes.md, MIME names.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileKinds,
    ::testing::Values(KindCase{"Projects", true, false, false, "public.folder"},
                      KindCase{".config-like", true, true, false, "public.folder"},
                      KindCase{"Some.app", true, false, true, "com.apple.application-bundle"},
                      KindCase{"Talk.key", true, false, true, "com.apple.package"},
                      KindCase{"Talk.key", false, false, false, "public.composite-content"},
                      KindCase{".startup.py", false, true, false, "text/x-python"},
                      KindCase{"notes.md", false, false, false, "text/markdown"},
                      KindCase{"clip.mkv", false, false, false, "public.movie"}),
    [](const ::testing::TestParamInfo<KindCase>& info) {
        // The suffix keeps the two Talk.key cases apart, as test names within a suite must be
        // unique.
        return quenbrook::test::caseName(info.param.name) + (info.param.folder ? "_folder" : "");
    });

TEST_F(FileInfoTest, DesktopEntriesAreNamedByTheirEntry) {
    const QString path = write(QStringLiteral("org.example.Editor.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
                               "Exec=editor %F\n");
    const QByteArray savedLanguage = qgetenv("LANGUAGE");
    // LANGUAGE wins over the locale, so a value from the tester's desktop would spoil the checks
    // below.
    qunsetenv("LANGUAGE");
    qputenv("LC_ALL", "de_DE.UTF-8");
    auto info = FileInfo::read(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->localizedName(), QStringLiteral("Texteditor"));
    // A desktop entry takes the role of an application bundle, although it is a plain file.
    EXPECT_EQ(info->typeIdentifier(), QStringLiteral("com.apple.application-bundle"));
    qputenv("LC_ALL", "C");
    // Read again after the locale changed: the name has to follow the present environment, not the
    // one of the first read.
    info = FileInfo::read(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->localizedName(), QStringLiteral("Text Editor"));
    qunsetenv("LC_ALL");
    if (!savedLanguage.isEmpty()) {
        qputenv("LANGUAGE", savedLanguage);
    }

    // An entry without a name keeps the file name.
    const QString unnamed = write(QStringLiteral("broken.desktop"), "[Desktop Entry]\nType=Application\n");
    info = FileInfo::read(unnamed);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->localizedName(), QStringLiteral("broken.desktop"));
}

// The desktop's language list (LANGUAGE) wins over the locale, in its order, as the desktop's own
// menus read it.
struct LanguageCase {
    const char* name;
    // A list of languages separated by colons, the preferred one first.
    const char* language;
    const char* locale;
    const char* expected;
};

class DesktopEntryLanguages : public FileInfoTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(DesktopEntryLanguages, FollowTheDesktopsLanguageList) {
    const LanguageCase& c = GetParam();
    const QString path = write(QStringLiteral("org.example.Files.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\n"
                               "Name[fr]=Fichiers\nName[pt_BR]=Arquivos\n");
    const QByteArray savedLanguage = qgetenv("LANGUAGE");
    const QByteArray savedAll = qgetenv("LC_ALL");
    qputenv("LANGUAGE", c.language);
    qputenv("LC_ALL", c.locale);
    const auto info = FileInfo::read(path);
    // Restored before the first assertion, so a failure cannot leave the changed languages to
    // later tests.
    qputenv("LANGUAGE", savedLanguage);
    qputenv("LC_ALL", savedAll);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->localizedName(), QString::fromUtf8(c.expected));
}

// In FirstTranslatedOfList the entry has no Italian name, so the search moves on to pt_BR and
// stops there, before de. In CountryFallsBackToLanguage fr_CA has no name of its own and falls
// back to fr. If nothing in the list matches, the plain name is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryLanguages,
    ::testing::Values(LanguageCase{"LocaleAlone", "", "de_DE.UTF-8", "Dateien"},
                      LanguageCase{"ListBeforeLocale", "fr", "de_DE.UTF-8", "Fichiers"},
                      LanguageCase{"FirstTranslatedOfList", "it:pt_BR:de", "it_IT", "Arquivos"},
                      LanguageCase{"CountryFallsBackToLanguage", "fr_CA", "C", "Fichiers"},
                      LanguageCase{"NoTranslationInList", "it:es", "it_IT", "Files"}),
    quenbrook::test::CaseNameOf{});

TEST_F(FileInfoTest, AMissingPathIsAnError) {
    // Both functions share a signature, so one loop holds them to the same errors.
    for (const auto read : {&FileInfo::read, &FileInfo::readKind}) {
        Error error;
        EXPECT_FALSE(read(dir_.filePath(QStringLiteral("missing")), &error));
        EXPECT_EQ(error.code, ENOENT);
        Error empty;
        // An empty path counts as missing; it must not be taken for the current folder.
        EXPECT_FALSE(read(QString(), &empty));
        EXPECT_EQ(empty.code, ENOENT);
    }
}

// Input and result for the parser alone. The locale is an argument here, so neither a file nor the
// environment is involved.
struct NameCase {
    const char* name;
    const char* contents;
    const char* locale;
    const char* expected;
};

class DesktopEntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DesktopEntryNames, PickTheMostSpecificLocalisedName) {
    const NameCase& c = GetParam();
    EXPECT_EQ(FileInfo::desktopEntryName(QByteArray(c.contents), QString::fromUtf8(c.locale)),
              QString::fromUtf8(c.expected))
        << c.contents << " in " << c.locale;
}

// Has a name for a language, for a language with country and for one with a modifier, plus an
// empty French one, so each step of the fallback can be told by its result.
constexpr const char* kLocalised =
    "# comment\n[Desktop Entry]\nName=Files\nName[de]=Dateien\nName[de_CH]=Dateie\n"
    "Name[sr@latin]=Datoteke\nName[fr]=\n";

// The encoding is ignored and the search goes from the exact locale to the wider one: de_AT.UTF-8
// finds no de_AT and takes de, and sr_RS@latin takes sr@latin. Only names inside [Desktop Entry]
// count, even if another group stands before it. Without one the result is empty, and
// FileInfo::read then keeps the file name, as broken.desktop shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryNames,
    ::testing::Values(
        NameCase{"SwissGerman", kLocalised, "de_CH.UTF-8", "Dateie"},
        NameCase{"AustrianGerman", kLocalised, "de_AT.UTF-8", "Dateien"},
        NameCase{"GermanLanguage", kLocalised, "de", "Dateien"},
        NameCase{"SerbianLatin", kLocalised, "sr_RS@latin", "Datoteke"},
        NameCase{"AmericanEnglish", kLocalised, "en_US.UTF-8", "Files"},
        NameCase{"CLocale", kLocalised, "C", "Files"}, NameCase{"EmptyLocale", kLocalised, "", "Files"},
        // An empty translation does not hide the plain name.
        NameCase{"EmptyTranslation", kLocalised, "fr_FR", "Files"},
        // Escapes, spaces around "=", and only the first group counts.
        NameCase{"EscapesAndSpaces", "[Desktop Entry]\nName = Two\\sWords\\\\\n", "C", "Two Words\\"},
        NameCase{"FirstGroupOnly", "[Desktop Action new]\nName=Action\n[Desktop Entry]\nName=Main\n", "C",
                 "Main"},
        NameCase{"NameInOtherGroup", "[Desktop Entry]\nType=Application\n[Other]\nName=Elsewhere\n", "C", ""},
        NameCase{"NoGroup", "Name=Outside\n", "C", ""},
        NameCase{"WindowsLineEnds", "[Desktop Entry]\r\nName=Windows\r\n", "C", "Windows"}),
    quenbrook::test::CaseNameOf{});

}  // namespace
