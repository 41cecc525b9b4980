#include "platform/files/FileInfo.h"
#include "platform/files/NativePath.h"
#include "platform/files/NoReplaceRename.h"
#include "platform/foundation/LosslessUtf8.h"
#include "platform/store/SQLiteStatement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>

using namespace quenbrook::platform;

namespace {

struct NativeNameCase {
    const char* label;
    QByteArray bytes;
    bool valid;  // valid UTF-8: the text is exactly what Qt makes of it
};

void PrintTo(const NativeNameCase& c, std::ostream* os) {
    *os << c.label;
}

class NativeNameBytes : public ::testing::TestWithParam<NativeNameCase> {};

// Every name the file system can hold comes back byte for byte; a valid one is the text Qt reads.
TEST_P(NativeNameBytes, RoundTripThroughText) {
    const NativeNameCase& c = GetParam();
    const QString text = decodePath(c.bytes);
    EXPECT_EQ(encodePath(text), c.bytes);
    EXPECT_EQ(holdsRawBytes(text), !c.valid);
    if (c.valid) {
        EXPECT_EQ(text, QString::fromUtf8(c.bytes));
        EXPECT_EQ(encodePath(text), QFile::encodeName(text));
    } else {
        // Shown with replacement characters, never with a lone surrogate.
        const QString shown = displayPath(text);
        EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter));
        EXPECT_FALSE(holdsRawBytes(shown));
        EXPECT_EQ(shown, withReplacementCharacters(shown));
    }
}

// Through a file URL and back: the percent-encoding carries the bytes.
TEST_P(NativeNameBytes, RoundTripThroughAFileURL) {
    const NativeNameCase& c = GetParam();
    const QString path = QStringLiteral("/tmp/") + decodePath(c.bytes);
    const QUrl url = fileURL(path);
    ASSERT_TRUE(url.isValid());
    ASSERT_TRUE(url.isLocalFile());
    EXPECT_EQ(localPath(url), path);
    EXPECT_EQ(QByteArray::fromPercentEncoding(url.toEncoded(QUrl::FullyEncoded)),
              QByteArray("file:///tmp/") + c.bytes);
    if (c.valid) {
        EXPECT_EQ(url, QUrl::fromLocalFile(path));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeNameBytes,
    ::testing::Values(NativeNameCase{"Ascii", "notes.txt", true},
                      NativeNameCase{"Accented", "caf\xC3\xA9.txt", true},
                      NativeNameCase{"FourByteCharacter", "\xF0\x9F\x93\x84 report", true},
                      // U+10080: its low surrogate lies in the range that holds raw bytes.
                      NativeNameCase{"PairEndingInTheRawRange", "\xF0\x90\x82\x80.txt", true},
                      NativeNameCase{"Latin1Name", "caf\xE9.txt", false},
                      NativeNameCase{"LoneFF", "\xFF", false},
                      NativeNameCase{"TruncatedSequence", "ab\xC3", false},
                      NativeNameCase{"Overlong", "\xC0\xAF.txt", false},
                      NativeNameCase{"EncodedSurrogate", "\xED\xA0\x80.txt", false},
                      NativeNameCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", false},
                      NativeNameCase{"RawBeforeValid", "\xE9\xC3\xA9\xE9", false},
                      NativeNameCase{"RawAfterAPair", "\xF0\x90\x82\x80\x80", false}),
    [](const ::testing::TestParamInfo<NativeNameCase>& info) {
        return quenbrook::test::caseName(info.param.label);
    });

// Text that never came from a name keeps Qt's spelling: a lone surrogate outside the raw range, a
// high surrogate alone.
TEST(LosslessUtf8, OtherLoneSurrogatesAreSpeltAsQtSpellsThem) {
    for (const char16_t lone : {char16_t(0xD800), char16_t(0xDC00), char16_t(0xDFFF)}) {
        const QString text = QStringLiteral("a") + QChar(lone) + QStringLiteral("b");
        EXPECT_EQ(toLosslessUtf8(text), text.toUtf8());
        EXPECT_FALSE(holdsRawBytes(text));
        EXPECT_EQ(withReplacementCharacters(text), QStringLiteral("a\uFFFDb"));
    }
}

// The store keeps a name's bytes as they are, and gives back the same text; valid text is stored as
// the UTF-8 it always was.
TEST(LosslessUtf8, TheStoreKeepsTheBytesOfAName) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (v TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    const QString raw1 = QStringLiteral("/home/a/") + decodePath("caf\xE9.txt");
    const QString valid = QStringLiteral("/home/a/caf\u00E9.txt");
    for (const QString& value : {raw1, valid}) {
        SQLiteStatement insert(raw, QStringLiteral("INSERT INTO t (v) VALUES (?)"));
        insert.bindText(1, value);
        ASSERT_EQ(insert.step(), SQLITE_DONE);
    }
    SQLiteStatement select(raw, QStringLiteral("SELECT v FROM t ORDER BY rowid"));
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(QByteArray(select.textBytes(0).data(), qsizetype(select.textBytes(0).size())),
              QByteArray("/home/a/caf\xE9.txt"));
    EXPECT_EQ(select.text(0), raw1);
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(QByteArray(select.textBytes(0).data(), qsizetype(select.textBytes(0).size())), valid.toUtf8());
    EXPECT_EQ(select.text(0), valid);
}

// A real file whose name is not UTF-8: read as the folder lists it, its values are read, its name is
// shown with a replacement character, and it is renamed by its real bytes.
TEST(NativePath, AFileNamedInBytesIsReadAndRenamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray bytes = folder + "/caf\xE9.txt";
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);

    QString listed;
    DIR* stream = ::opendir(folder.constData());
    ASSERT_NE(stream, nullptr);
    while (const dirent* entry = ::readdir(stream)) {
        if (entry->d_name[0] != '.') {
            listed = dir.path() + QLatin1Char('/') + decodePath(entry->d_name);
        }
    }
    ::closedir(stream);
    ASSERT_EQ(encodePath(listed), bytes);

    Error error;
    const std::optional<FileInfo> info = FileInfo::read(listed, &error);
    ASSERT_TRUE(info) << error.message.toStdString();
    EXPECT_EQ(info->localizedName(), QStringLiteral("caf\uFFFD.txt"));
    EXPECT_FALSE(info->isDirectory());

    const QString renamed = dir.path() + QStringLiteral("/cafe.txt");
    ASSERT_TRUE(renameNoReplace(listed, renamed, &error)) << error.message.toStdString();
    EXPECT_TRUE(QFile::exists(renamed));
    EXPECT_NE(::access(bytes.constData(), F_OK), 0);
}

// A rename edits the shown name: what the person left as it was keeps the file's own bytes.
TEST(NativePath, AnEditedNameKeepsTheBytesLeftAsTheyWere) {
    const QString name = decodePath("bad-\xFF\xFE-name.txt");
    EXPECT_EQ(displayPath(name), QStringLiteral("bad-\uFFFD\uFFFD-name.txt"));
    // Text added at the end, at the start, or a part changed on one side of the stray bytes.
    EXPECT_EQ(encodePath(editedName(name, QStringLiteral("bad-\uFFFD\uFFFD-name.txt-r"))),
              QByteArray("bad-\xFF\xFE-name.txt-r"));
    EXPECT_EQ(encodePath(editedName(name, QStringLiteral("old-bad-\uFFFD\uFFFD-name.txt"))),
              QByteArray("old-bad-\xFF\xFE-name.txt"));
    EXPECT_EQ(encodePath(editedName(name, QStringLiteral("good-\uFFFD\uFFFD-name.txt"))),
              QByteArray("good-\xFF\xFE-name.txt"));
    // The stray bytes themselves replaced, or the name typed anew: the new text as typed.
    EXPECT_EQ(editedName(name, QStringLiteral("bad-ok-name.txt")), QStringLiteral("bad-ok-name.txt"));
    EXPECT_EQ(editedName(name, QStringLiteral("x")), QStringLiteral("x"));
    // A name that is UTF-8 is whatever was typed, a U+FFFD of its own included.
    EXPECT_EQ(editedName(QStringLiteral("a\uFFFD.txt"), QStringLiteral("a\uFFFD.txt-r")),
              QStringLiteral("a\uFFFD.txt-r"));
}

}  // namespace
