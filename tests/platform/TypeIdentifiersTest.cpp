/*
 * Pins down which type identifier a MIME name, an extension or a path gets, and which identifiers
 * conform to which others. The tables cover the fixed answers one row at a time; the tests after
 * them cover paths, answers kept between calls, and calls from several threads at once.
 * Identifiers come in two forms, dotted ones such as public.image and plain MIME names for types
 * without one, and conformance has to work across both. Many expected answers rest on the MIME
 * database that Qt reads, so they hold only where it knows these types and their inheritance.
 */
#include "platform/files/TypeIdentifiers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using quenbrook::platform::TypeIdentifiers;

namespace {

struct MappingCase {
    const char* mime;
    const char* identifier;
};

class MimeMapping : public ::testing::TestWithParam<MappingCase> {};

// Several MIME types may share one identifier: image/png and image/svg+xml both give public.image,
// so the mapping cannot be turned back. A type without an identifier of its own is not replaced by
// its ancestor's: text/markdown stays as it is, and finding out that it is text is left to
// conformsTo. An empty name gives an empty identifier.
TEST_P(MimeMapping, StoresTheProgramsIdentifierOrTheMimeName) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(TypeIdentifiers::identifierForMimeType(QString::fromUtf8(c.mime)),
              QString::fromUtf8(c.identifier));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MimeMapping,
    ::testing::Values(MappingCase{"inode/directory", "public.folder"},
                      MappingCase{"application/x-desktop", "com.apple.application-bundle"},
                      MappingCase{"image/png", "public.image"}, MappingCase{"image/svg+xml", "public.image"},
                      MappingCase{"video/mp4", "public.movie"},
                      MappingCase{"video/x-matroska", "public.movie"},
                      MappingCase{"audio/mpeg", "public.audio"}, MappingCase{"text/plain", "public.text"},
                      MappingCase{"application/pdf", "com.adobe.pdf"},
                      MappingCase{"application/vnd.oasis.opendocument.text", "public.composite-content"},
                      // An alias stores the canonical name.
                      MappingCase{"application/x-pdf", "com.adobe.pdf"},
                      // Unmapped types keep their own name.
                      MappingCase{"text/x-python", "text/x-python"},
                      MappingCase{"text/markdown", "text/markdown"},
                      MappingCase{"application/zip", "application/zip"}, MappingCase{"", ""}),
    [](const ::testing::TestParamInfo<MappingCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and wants them
        // unique within the suite, while MIME names hold slashes, dots and plus signs. The last
        // row passes an empty string, so caseName has to yield something usable for that too.
        return quenbrook::test::caseName(info.param.mime);
    });

// The question runs one way, from identifier up to parent; swapping the two fields gives a
// different case.
struct ConformanceCase {
    const char* identifier;
    const char* parent;
    bool conforms;
};

class Conformance : public ::testing::TestWithParam<ConformanceCase> {};

// Everything but the empty identifier conforms to itself, and a more special kind conforms to a
// more general one but not the reverse: public.folder is a public.directory, while
// public.directory is no public.folder.
TEST_P(Conformance, FollowsTheHierarchyAndMimeInheritance) {
    const ConformanceCase& c = GetParam();
    EXPECT_EQ(TypeIdentifiers::conformsTo(QString::fromUtf8(c.identifier), QString::fromUtf8(c.parent)),
              c.conforms)
        << c.identifier << " -> " << c.parent;
}

// Asked of a list, the answer is the listed parent's, whatever else the list holds.
TEST_P(Conformance, AListAnswersAsItsMatchingEntry) {
    const ConformanceCase& c = GetParam();
    const QString identifier = QString::fromUtf8(c.identifier);
    const QString parent = QString::fromUtf8(c.parent);
    // The parent stands last, behind an empty entry and one that matches no row, so the search
    // must pass over both. In the row with the empty identifier the list even holds an equal,
    // empty entry, and the answer still has to be false.
    EXPECT_EQ(
        TypeIdentifiers::conformsToAny(identifier, {QString(), QStringLiteral("org.example.none"), parent}),
        c.conforms)
        << c.identifier << " -> " << c.parent;
    EXPECT_EQ(TypeIdentifiers::conformsToAny(identifier, {parent}), c.conforms);
    // With no parents to match, the answer is false even for an identifier that conforms to
    // itself.
    EXPECT_FALSE(TypeIdentifiers::conformsToAny(identifier, {}));
}

// The false rows matter as much as the true ones. Packages and application bundles are kept apart
// from public.folder, so a check for folders does not catch them. A MIME name may climb in steps:
// text/x-python3 conforms to text/x-python, which conforms to public.text. A fifo is an item but
// not data, so public.item holds more than things with content.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conformance,
    ::testing::Values(ConformanceCase{"public.folder", "public.folder", true},
                      ConformanceCase{"public.folder", "public.directory", true},
                      ConformanceCase{"public.folder", "public.item", true},
                      ConformanceCase{"public.folder", "com.apple.package", false},
                      ConformanceCase{"public.directory", "public.folder", false},
                      ConformanceCase{"com.apple.package", "public.folder", false},
                      ConformanceCase{"com.apple.application-bundle", "com.apple.bundle", true},
                      ConformanceCase{"com.apple.application-bundle", "com.apple.package", true},
                      ConformanceCase{"com.apple.application-bundle", "com.apple.application", true},
                      ConformanceCase{"com.apple.application-bundle", "public.folder", false},
                      ConformanceCase{"com.apple.application-bundle", "public.text", false},
                      ConformanceCase{"public.image", "public.data", true},
                      ConformanceCase{"public.image", "public.content", true},
                      ConformanceCase{"public.image", "public.movie", false},
                      ConformanceCase{"com.adobe.pdf", "public.composite-content", true},
                      ConformanceCase{"com.adobe.pdf", "public.text", false},
                      ConformanceCase{"public.file-url", "public.url", true},
                      ConformanceCase{"public.url", "public.file-url", false},
                      // Stored MIME names conform through inheritance to the identifiers of their ancestors.
                      ConformanceCase{"text/x-python", "public.text", true},
                      ConformanceCase{"text/x-python3", "public.text", true},
                      ConformanceCase{"text/x-python3", "text/x-python", true},
                      ConformanceCase{"text/markdown", "public.text", true},
                      ConformanceCase{"text/markdown", "public.item", true},
                      ConformanceCase{"text/x-python", "public.image", false},
                      ConformanceCase{"application/zip", "public.data", true},
                      ConformanceCase{"application/zip", "public.text", false},
                      ConformanceCase{"image/x-canon-cr2", "public.image", true},
                      ConformanceCase{"inode/fifo", "public.item", true},
                      ConformanceCase{"inode/fifo", "public.data", false},
                      // Unknown identifiers conform to themselves only; empty ones to nothing.
                      ConformanceCase{"com.example.unknown", "com.example.unknown", true},
                      ConformanceCase{"com.example.unknown", "public.item", false},
                      ConformanceCase{"x-unknown/never-heard-of", "public.data", false},
                      ConformanceCase{"", "public.item", false}, ConformanceCase{"public.item", "", false}),
    [](const ::testing::TestParamInfo<ConformanceCase>& info) {
        // An identifier appears in several rows, so the name is built from both sides to stay
        // unique. The std::string is needed because a character pointer and a literal cannot be
        // added.
        return quenbrook::test::caseName(std::string(info.param.identifier) + " to " + info.param.parent);
    });

struct ExtensionCase {
    const char* extension;
    const char* identifier;
};

class ExtensionLookup : public ::testing::TestWithParam<ExtensionCase> {};

// Extensions are given without the dot, and case does not matter for "JPG". An unknown or empty
// extension gives an empty identifier, not a general one such as public.data, so callers can tell
// that nothing was found.
TEST_P(ExtensionLookup, KnowsTheTypesOfCommonExtensions) {
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(TypeIdentifiers::identifierForExtension(QString::fromUtf8(c.extension)),
              QString::fromUtf8(c.identifier));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtensionLookup,
    ::testing::Values(ExtensionCase{"png", "public.image"}, ExtensionCase{"JPG", "public.image"},
                      ExtensionCase{"pdf", "com.adobe.pdf"}, ExtensionCase{"mkv", "public.movie"},
                      ExtensionCase{"desktop", "com.apple.application-bundle"},
                      ExtensionCase{"py", "text/x-python"}, ExtensionCase{"no-such-extension-here", ""},
                      ExtensionCase{"", ""}),
    [](const ::testing::TestParamInfo<ExtensionCase>& info) {
        return quenbrook::test::caseName(info.param.extension);
    });

// The caller states the kind of each path. Only the regular files are really written; the folders
// and the pipe do not exist, so their answers can come only from the name and the stated kind.
TEST(TypeIdentifiers, PathsAreTypedByNameAndByContentOnlyWhenTheNameSaysNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed when the lambda returns, which flushes the bytes before identifierForPath
    // may read them. EXPECT_TRUE is used because ASSERT_TRUE returns without a value, which a
    // lambda returning a path does not allow.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // Sixteen leading bytes are enough for content matching; no complete picture is needed.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // No extension: the content decides.
    EXPECT_EQ(TypeIdentifiers::identifierForPath(write(QStringLiteral("picture"), png),
                                                 TypeIdentifiers::Kind::RegularFile),
              QStringLiteral("public.image"));
    // The name decides and the content is not read (a text file named .png is typed an image).
    EXPECT_EQ(TypeIdentifiers::identifierForPath(write(QStringLiteral("notes.png"), "just text\n"),
                                                 TypeIdentifiers::Kind::RegularFile),
              QStringLiteral("public.image"));
    EXPECT_EQ(TypeIdentifiers::identifierForPath(write(QStringLiteral("script.py"), "print(1)\n"),
                                                 TypeIdentifiers::Kind::RegularFile),
              QStringLiteral("text/x-python"));
    // For a directory the ending decides: none gives a plain folder, ".app" an application bundle
    // and ".pages" a package.
    EXPECT_EQ(TypeIdentifiers::identifierForPath(dir.filePath(QStringLiteral("Folder")),
                                                 TypeIdentifiers::Kind::Directory),
              QStringLiteral("public.folder"));
    EXPECT_EQ(TypeIdentifiers::identifierForPath(dir.filePath(QStringLiteral("Some.app")),
                                                 TypeIdentifiers::Kind::Directory),
              QStringLiteral("com.apple.application-bundle"));
    EXPECT_EQ(TypeIdentifiers::identifierForPath(dir.filePath(QStringLiteral("Report.pages")),
                                                 TypeIdentifiers::Kind::Directory),
              QStringLiteral("com.apple.package"));
    // A fifo without a telling name is never opened (that would block).
    EXPECT_EQ(TypeIdentifiers::identifierForPath(dir.filePath(QStringLiteral("pipe")),
                                                 TypeIdentifiers::Kind::Other),
              QStringLiteral("public.item"));
}

// Types by name are kept per ending (the text from the first dot on). Names with one ending can
// still differ by a pattern that looks at more than the ending (whole names, "README*",
// "Makefile.*", "*.[1-9]", "*~"), by case where a pattern minds it, and by an ending a longer pattern
// claims ("*.tar.gz" before "*.gz"): every name must get what the database itself answers, whichever
// was asked first and from whichever thread.
TEST(TypeIdentifiers, NamesWithOneEndingGetTheDatabasesOwnAnswer) {
    // Some names stress the rule of the first dot: a.b.tar.gz has the ending ".b.tar.gz" although
    // it is the same type as pack.tar.gz, and in ".hidden.txt" the ending is the whole name. The
    // two ".zzqq" names are there for an ending that no pattern should claim. A name added here is
    // checked by both the ordered and the threaded part.
    const QStringList names = {
        QStringLiteral("notes.txt"),    QStringLiteral("README.txt"),     QStringLiteral("readme.txt"),
        QStringLiteral("x.am"),         QStringLiteral("Makefile.am"),    QStringLiteral("pack.tar.gz"),
        QStringLiteral("log.gz"),       QStringLiteral("a.b.tar.gz"),     QStringLiteral("prog.c"),
        QStringLiteral("prog.C"),       QStringLiteral("page.1"),         QStringLiteral("manual.1"),
        QStringLiteral("libz.so.1"),    QStringLiteral("z.so.1"),         QStringLiteral("draft.txt~"),
        QStringLiteral("Makefile"),     QStringLiteral("CMakeLists.txt"), QStringLiteral("x.txt"),
        QStringLiteral(".hidden.txt"),  QStringLiteral("photo.JPG"),      QStringLiteral("photo.jpg"),
        QStringLiteral("unknown.zzqq"), QStringLiteral("other.zzqq"),
    };
    // No such files: names that say nothing are typed as unreadable content.
    const QString folder =
        QDir::temp().filePath(QStringLiteral("no-such-folder-%1/").arg(QCoreApplication::applicationPid()));
    // Works out the answer from QMimeDatabase alone, without anything TypeIdentifiers keeps: first
    // by name, then by content if the name gives only the default type. Both sides share
    // identifierForMimeType, so a difference points to the choice of the type and not to its
    // mapping. QMimeDatabase may be used from several threads, which the threaded part relies on.
    const auto expected = [&](const QString& name) {
        QMimeDatabase database;
        QMimeType mime = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (mime.isDefault()) {
            mime = database.mimeTypeForFile(folder + name, QMimeDatabase::MatchContent);
        }
        return TypeIdentifiers::identifierForMimeType(mime.name());
    };
    const auto actual = [&](const QString& name) {
        return TypeIdentifiers::identifierForPath(folder + name, TypeIdentifiers::Kind::RegularFile);
    };
    // The second pass runs backwards, so each name is asked after different neighbours, and with
    // the answers of the first pass already kept. A kept answer that belonged to one name but was
    // given to another with the same ending would show up as a difference.
    for (const QStringList& order : {names, QStringList(names.rbegin(), names.rend())}) {
        for (const QString& name : order) {
            EXPECT_EQ(actual(name), expected(name)) << name.toStdString();
        }
    }
    std::vector<std::thread> threads;
    // Four threads may add to it at the same time, hence the atomic. It is read only after all of
    // them have been joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // The 23 names share no factor with the step of 7, so a thread meets all of them
                // within 23 rounds and goes round at least twice in 50. The thread number shifts
                // the start: thread 1 in round 4 asks for index 29 % 23 = 6, "log.gz".
                const QString& name = names[(round * 7 + t) % names.size()];
                if (actual(name) != expected(name)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // The threads use the lambdas and lists above by reference, so they must end before the
        // test returns; destroying a thread that was not joined would also end the program.
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Threads asking about the same few kinds, while others ask about many the program has not met yet,
// each get the answers one thread alone gets: a kind's ancestors, worked out once and kept, stay valid
// while more are added, and a thread's last answer is never another kind's.
TEST(TypeIdentifiers, ConformanceHoldsWhileOtherThreadsAddKinds) {
    const QStringList mimeNames = [] {
        QStringList names;
        for (const QMimeType& mime : QMimeDatabase().allMimeTypes()) {
            names << mime.name();
        }
        return names;
    }();
    // With a nearly empty MIME database the adding threads would have too little to add, and the
    // test would pass without exercising anything.
    ASSERT_GT(mimeNames.size(), 100);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads repeat three questions whose right answers are true, false and true. Because
    // neighbours differ, an answer carried over from the question before is noticed: the folder
    // would then be taken for a package.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const bool bundle = TypeIdentifiers::conformsToAny(
                    QStringLiteral("com.apple.application-bundle"), {QStringLiteral("com.apple.bundle")});
                const bool folderPackage = TypeIdentifiers::conformsTo(QStringLiteral("public.folder"),
                                                                       QStringLiteral("com.apple.package"));
                const bool image = TypeIdentifiers::conformsToAny(QStringLiteral("public.image"),
                                                                  {QStringLiteral("public.data")});
                if (!bundle || folderPackage || !image) {
                    ++wrong;
                }
            }
        });
    }
    // The two adding threads share the names out: one starts at index 0, the other at 1, and both
    // step by 2, so each name is asked about once. The thread number is captured by value, since
    // the loop changes it while the threads run.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (qsizetype i = t; i < mimeNames.size(); i += 2) {
                // The answer is dropped; asking is what makes the kind's ancestors be worked out
                // while the other threads read.
                TypeIdentifiers::conformsTo(mimeNames[i], QStringLiteral("public.data"));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Both forms can be known, dotted identifiers and MIME names. Looking like a MIME name is not
// enough: "x-unknown/never-heard-of" has the right shape but is still unknown, and so is an empty
// string.
TEST(TypeIdentifiers, KnownIdentifiers) {
    EXPECT_TRUE(TypeIdentifiers::isKnown(QStringLiteral("public.folder")));
    EXPECT_TRUE(TypeIdentifiers::isKnown(QStringLiteral("text/x-python")));
    EXPECT_FALSE(TypeIdentifiers::isKnown(QStringLiteral("com.example.unknown")));
    EXPECT_FALSE(TypeIdentifiers::isKnown(QStringLiteral("x-unknown/never-heard-of")));
    EXPECT_FALSE(TypeIdentifiers::isKnown(QString()));
}

}  // namespace
