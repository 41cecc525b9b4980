/*
 * Exercises the emoji catalogue without any widget: decoding a category document, finding and
 * filtering the files, ranking by use, searching, and forming an emoji's text and id. The fixture
 * writes small JSON files below a temporary folder, points the model's resource root at it and
 * waits for the load that a new QBEmojiPickerModel starts, so the files have to exist before the
 * model is made. The resource root, the test loader and the shared EmojiUsageMemory belong to the
 * process, not to a model, and are therefore reset around the fixture's tests.
 */
#include "CaseNames.h"
#include "EmojiFixtures.h"
#include "FakeClock.h"
#include "TempHome.h"
#include "WaitFor.h"

#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmojiPickerModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace quenbrook {
namespace {

using test::categoryJSON;
using test::codePoints;
using test::emojiJSON;
using test::makeEmoji;
using test::writeFile;

// Malformed documents: each must drop its whole file.
struct DecodeCase {
    const char* name;
    QByteArray json;
};

// decodeCategory takes the bytes themselves, so these cases need neither a folder nor a model.
class EmojiDecodingTest : public ::testing::TestWithParam<DecodeCase> {};

// One bad member anywhere must give no value at all. A category that merely left out the faulty
// emoji would fail here.
TEST_P(EmojiDecodingTest, AMistypedOrMissingMemberDropsTheFile) {
    EXPECT_FALSE(QBEmojiPickerModel::decodeCategory(GetParam().json).has_value());
}

// A valid emoji for the documents whose type is wrong, so that only the type can cause the
// rejection. The version is passed as text but lands in the JSON without quotes, as a number.
const QByteArray kGood = emojiJSON({0x1F600}, false, QStringLiteral("grinning face"), "1.0");

// Each document has a single defect, so a failing case points at one check in the decoder. The
// case names hold spaces, which GoogleTest does not accept in a test name, hence the conversion by
// caseName.
INSTANTIATE_TEST_SUITE_P(
    Files, EmojiDecodingTest,
    ::testing::Values(
        DecodeCase{"type 9", categoryJSON(9, {kGood})},
        DecodeCase{"type negative", categoryJSON(-1, {kGood})},
        DecodeCase{"type fraction", R"({"type": 1.5, "emojis": []})"},
        DecodeCase{"type as text", R"({"type": "1", "emojis": []})"},
        DecodeCase{"type missing", R"({"emojis": []})"}, DecodeCase{"emojis missing", R"({"type": 1})"},
        DecodeCase{"emojis an object", R"({"type": 1, "emojis": {}})"},
        DecodeCase{
            "emoji lacks searchKey",
            R"({"type": 1, "emojis": [{"emojiKeys": [1], "isSkinToneSupport": false, "version": 1.0}]})"},
        DecodeCase{
            "boolean written 1",
            R"({"type": 1, "emojis": [{"emojiKeys": [1], "isSkinToneSupport": 1, "searchKey": "a", "version": 1}]})"},
        DecodeCase{
            "code point 1.5",
            R"({"type": 1, "emojis": [{"emojiKeys": [1.5], "isSkinToneSupport": false, "searchKey": "a", "version": 1}]})"},
        DecodeCase{
            "code point as text",
            R"({"type": 1, "emojis": [{"emojiKeys": ["1"], "isSkinToneSupport": false, "searchKey": "a", "version": 1}]})"},
        DecodeCase{
            "version as text",
            R"({"type": 1, "emojis": [{"emojiKeys": [1], "isSkinToneSupport": false, "searchKey": "a", "version": "1"}]})"},
        DecodeCase{
            "search key a number",
            R"({"type": 1, "emojis": [{"emojiKeys": [1], "isSkinToneSupport": false, "searchKey": 1, "version": 1}]})"},
        DecodeCase{"emoji not an object", R"({"type": 1, "emojis": [7]})"},
        DecodeCase{"top level an array", R"([{"type": 1, "emojis": []}])"},
        DecodeCase{"not JSON", "{\"type\": 1,"}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The other side of the strict decoding: unknown members are tolerated, both beside "emojis" and
// inside an emoji. Type 8 must become flags, and the code points 127465 and 127466 must give the
// id "127465-127466".
TEST(EmojiDecoding, OtherMembersAreIgnoredAndTheTypeComesFromTheFile) {
    const auto category = QBEmojiPickerModel::decodeCategory(
        R"({"type": 8, "extra": true, "emojis": [{"emojiKeys": [127465, 127466], "isSkinToneSupport": false,
            "searchKey": "flag: Germany", "version": 2, "note": "x"}]})");
    // Has to stop the test on failure, because the lines below dereference the optional.
    ASSERT_TRUE(category.has_value());
    EXPECT_EQ(category->type, QBEmojiCategoryType::flags);
    ASSERT_EQ(category->emojis.size(), 1);
    EXPECT_EQ(category->emojis.first().id(), QStringLiteral("127465-127466"));
    EXPECT_EQ(category->emojis.first().version, 2.0);
}

class EmojiCatalogueTest : public ::testing::Test {
  protected:
    // The members are constructed before SetUp runs, so the reset happens with the temporary home
    // and the fake clock in place, and uses recorded by an earlier test do not count here.
    void SetUp() override {
        EmojiUsageMemory::resetShared();
        ASSERT_TRUE(root_.isValid());
    }
    // Runs before the members are destroyed. Without clearing the root and the loader, a later
    // test in the same process would look into a deleted folder or call a loader left over from
    // this one.
    void TearDown() override {
        EmojiUsageMemory::resetShared();
        QBEmojiPickerModel::setResourceRoot(QString());
        QBEmojiPickerModel::setLoaderForTesting({});
    }
    // Only forms a path in the EmojiDefinitions folder; writeFile creates that folder when needed.
    // Tests of the other two places go through root_.filePath.
    QString file(const QString& name) const {
        return root_.filePath(QStringLiteral("EmojiDefinitions/") + name);
    }

    // A model over the fixture folder, loaded.
    std::unique_ptr<QBEmojiPickerModel> loadedModel() {
        // Must come before the constructor, which starts the load at once.
        QBEmojiPickerModel::setResourceRoot(root_.path());
        auto model = std::make_unique<QBEmojiPickerModel>();
        // EXPECT instead of ASSERT, since an ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(test::waitUntil([&] { return !model->isLoading(); }));
        return model;
    }

    test::TempHome home_;
    test::FakeClock clock_;
    QTemporaryDir root_;
};

// The limit is inclusive: 15.0 stays and 15.1 goes. The remaining emoji keep their order in the
// file.
TEST_F(EmojiCatalogueTest, EmojiAboveVersionFifteenAreDropped) {
    writeFile(file(QStringLiteral("emotionsAndPeople.json")),
              categoryJSON(1, {emojiJSON({1}, false, QStringLiteral("fifteen"), "15.0"),
                               emojiJSON({2}, false, QStringLiteral("newer"), "15.1"),
                               emojiJSON({3}, false, QStringLiteral("old"), "0.6")}));
    const auto categories = QBEmojiPickerModel::loadDefaultCategories(root_.path());
    // Guards the call of first() below, which needs a list that isn't empty.
    ASSERT_EQ(categories.size(), 1);
    QStringList keys;
    for (const QBEmoji& emoji : categories.first().emojis) {
        keys.append(emoji.searchKey);
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("fifteen"), QStringLiteral("old")}));
}

// Three kinds of failure stand between two good files: a type out of range, an emoji without a
// search key, and a path that cannot be read as a file. People and flags must survive in their
// order, and the files that do not exist at all must not matter either.
TEST_F(EmojiCatalogueTest, ABadFileDropsOnlyItsCategory) {
    writeFile(file(QStringLiteral("emotionsAndPeople.json")), categoryJSON(1, {kGood}));
    writeFile(file(QStringLiteral("animalsAndNature.json")), categoryJSON(9, {kGood}));
    writeFile(file(QStringLiteral("foodAndDrinks.json")),
              R"({"type": 3, "emojis": [{"emojiKeys": [1], "isSkinToneSupport": false, "version": 1.0}]})");
    QDir().mkpath(file(QStringLiteral("activities.json")));  // a folder where the file should be
    writeFile(file(QStringLiteral("flags.json")), categoryJSON(8, {kGood}));
    const auto categories = QBEmojiPickerModel::loadDefaultCategories(root_.path());
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories.at(0).type, QBEmojiCategoryType::people);
    EXPECT_EQ(categories.at(1).type, QBEmojiCategoryType::flags);
}

// The place is chosen for each file by itself. symbols.json lies in the root and in
// Resources/EmojiDefinitions, flags.json in the root and in EmojiDefinitions; the copy in the root
// loses both times, and one catalogue is put together from two places.
TEST_F(EmojiCatalogueTest, FilesAreFoundInTheThreePlacesInOrder) {
    writeFile(root_.filePath(QStringLiteral("symbols.json")),
              categoryJSON(7, {emojiJSON({1}, false, "top", "1")}));
    writeFile(root_.filePath(QStringLiteral("flags.json")),
              categoryJSON(8, {emojiJSON({2}, false, "top", "1")}));
    writeFile(file(QStringLiteral("flags.json")), categoryJSON(8, {emojiJSON({3}, false, "folder", "1")}));
    writeFile(root_.filePath(QStringLiteral("Resources/EmojiDefinitions/symbols.json")),
              categoryJSON(7, {emojiJSON({4}, false, "resources", "1")}));
    const auto categories = QBEmojiPickerModel::loadDefaultCategories(root_.path());
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories.at(0).emojis.first().searchKey, QStringLiteral("resources"));
    EXPECT_EQ(categories.at(1).emojis.first().searchKey, QStringLiteral("folder"));
}

// categories() starts with the frequently used one even when it is empty, which makes 1 + 2 = 3
// here. visibleCategories() leaves the empty one out, so 2 remain and nature moves to position 0.
TEST_F(EmojiCatalogueTest, WithNoUsesTheFirstVisibleCategoryIsTheFirstRead) {
    writeFile(file(QStringLiteral("animalsAndNature.json")), categoryJSON(2, {kGood}));
    writeFile(file(QStringLiteral("flags.json")), categoryJSON(8, {kGood}));
    auto model = loadedModel();
    ASSERT_EQ(model->categories().size(), 3);
    EXPECT_EQ(model->categories().first().type, QBEmojiCategoryType::frequentlyUsed);
    EXPECT_TRUE(model->categories().first().emojis.isEmpty());
    ASSERT_EQ(model->visibleCategories().size(), 2);
    EXPECT_EQ(model->visibleCategories().first().type, QBEmojiCategoryType::nature);
    EXPECT_EQ(model->selectedCategoryIndex(), 0);
}

// The load must still end when it finds nothing. The selected index stays 0 although no category
// is there, so code that uses it as an index has to check for an empty list first.
TEST_F(EmojiCatalogueTest, NoFileGivesNoVisibleCategory) {
    auto model = loadedModel();
    EXPECT_TRUE(model->defaultCategories().isEmpty());
    EXPECT_TRUE(model->visibleCategories().isEmpty());
    EXPECT_EQ(model->selectedCategoryIndex(), 0);
}

TEST_F(EmojiCatalogueTest, RankingCountsUsesThenRecency) {
    // a: three old uses; b: two uses, the newest now; c: two uses, the newest a minute ago.
    QList<QByteArray> emojis;
    // The fourth emoji, "d" (0x64), is never used and must therefore be missing from the ranking.
    for (qint64 key : {0x61, 0x62, 0x63, 0x64}) {
        emojis.append(emojiJSON({key}, false, QString(QChar(char16_t(key))), "1"));
    }
    writeFile(file(QStringLiteral("symbols.json")), categoryJSON(7, emojis));
    EmojiUsageMemory& memory = EmojiUsageMemory::shared();
    for (int i = 0; i < 3; ++i) {
        memory.recordUsage(QStringLiteral("a"));
    }
    clock_.advance(600);
    // Counting from the start of the test, both are used at 600, c again at 660 and b again at
    // 720. They tie at two uses, and b wins by its later one; a has three uses and leads although
    // they are the oldest.
    memory.recordUsage(QStringLiteral("c"));
    memory.recordUsage(QStringLiteral("b"));
    clock_.advance(60);
    memory.recordUsage(QStringLiteral("c"));
    clock_.advance(60);
    memory.recordUsage(QStringLiteral("b"));
    auto model = loadedModel();
    QStringList order;
    for (const QBEmoji& emoji : model->categories().first().emojis) {
        order.append(emoji.baseString());
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(model->visibleCategories().first().type, QBEmojiCategoryType::frequentlyUsed);
}

// Records 31 emoji once each, one clock step apart, so recency alone decides. The newest, 0x1F61E,
// comes first, 0x1F601 is the thirtieth, and 0x1F600 no longer fits.
TEST_F(EmojiCatalogueTest, TheFrequentlyUsedCategoryHoldsThirty) {
    QList<QByteArray> emojis;
    for (qint64 key = 0x1F600; key < 0x1F600 + 31; ++key) {
        emojis.append(emojiJSON({key}, false, QStringLiteral("face"), "1"));
        EmojiUsageMemory::shared().recordUsage(QString::fromUcs4(reinterpret_cast<const char32_t*>(&key), 1));
        clock_.advance(1);
    }
    writeFile(file(QStringLiteral("emotionsAndPeople.json")), categoryJSON(1, emojis));
    auto model = loadedModel();
    EXPECT_EQ(model->categories().first().emojis.size(), 30);
    // The oldest use falls out.
    EXPECT_EQ(model->categories().first().emojis.last().emojiKeys, (QList<qint64>{0x1F601}));
}

struct SearchCase {
    const char* name;
    QString text;
    // Kept apart from the results, because a search that finds nothing is still a search.
    bool searching;
    // Compared in order and with repeats.
    QStringList found;  // search keys
};

// WithParamInterface adds only the parameter. TestWithParam would bring in ::testing::Test a
// second time beside the one from the fixture.
class EmojiSearchTest : public EmojiCatalogueTest, public ::testing::WithParamInterface<SearchCase> {};

// The query is matched in two ways: as one piece of text within a search key, or as the emoji
// itself in the form the picker shows.
TEST_P(EmojiSearchTest, MatchesTheTrimmedLowerCasedTextOrTheEmoji) {
    const SearchCase& c = GetParam();
    writeFile(
        file(QStringLiteral("emotionsAndPeople.json")),
        categoryJSON(1, {emojiJSON({0x1F600}, false, QStringLiteral("grinning face"), "1"),
                         emojiJSON({0x1F44B}, true, QStringLiteral("waving hand"), "1"),
                         emojiJSON({0x263A, 0xFE0F}, false, QStringLiteral("smiling face, smile"), "1")}));
    // The same emoji again in a second category. Results are not merged, so "face" must list
    // "grinning face" twice, first from people and last from symbols.
    writeFile(file(QStringLiteral("symbols.json")),
              categoryJSON(7, {emojiJSON({0x1F600}, false, QStringLiteral("grinning face"), "1")}));
    // The number comes first, then the untoned emoji as the key. 4 stands for U+1F3FD here, the
    // tone that the pasted text in the cases below has to carry to match.
    EmojiUsageMemory::shared().setStoredSkinTone(4, QString::fromUcs4(U"\U0001F44B"));
    auto model = loadedModel();
    model->setSearchText(c.text);
    EXPECT_EQ(model->isSearching(), c.searching);
    QStringList found;
    for (const QBEmoji& emoji : model->searchResults()) {
        found.append(emoji.searchKey);
    }
    EXPECT_EQ(found, c.found);
}

// "  FACE " becomes "face" and matches three emoji, while three spaces become nothing and start no
// search. "face grinning" fails because the words are not looked up one by one. The hand with
// U+1F3FF fails because the stored tone is U+1F3FD.
INSTANTIATE_TEST_SUITE_P(
    Queries, EmojiSearchTest,
    ::testing::Values(
        SearchCase{"only spaces", QStringLiteral("   "), false, {}},
        SearchCase{"capitals with spaces around",
                   QStringLiteral("  FACE "),
                   true,
                   {QStringLiteral("grinning face"), QStringLiteral("smiling face, smile"),
                    QStringLiteral("grinning face")}},
        SearchCase{"two words as one piece",
                   QStringLiteral("grinning face"),
                   true,
                   {QStringLiteral("grinning face"), QStringLiteral("grinning face")}},
        SearchCase{"words out of order", QStringLiteral("face grinning"), true, {}},
        SearchCase{"a pasted emoji",
                   QString::fromUcs4(U"\u263A\uFE0F"),
                   true,
                   {QStringLiteral("smiling face, smile")}},
        SearchCase{"the emoji with its stored tone",
                   QString::fromUcs4(U"\U0001F44B\U0001F3FD"),
                   true,
                   {QStringLiteral("waving hand")}},
        SearchCase{"the emoji with another tone", QString::fromUcs4(U"\U0001F44B\U0001F3FF"), true, {}}),
    [](const auto& info) { return test::caseName(info.param.name); });

struct TextCase {
    const char* name;
    // Signed and 64 bits wide, so a case can hold values that are no code points at all, such as
    // -1 or 0x110000.
    QList<qint64> keys;
    QBEmojiSkinTone tone;
    const char* text;
};

class EmojiTextTest : public ::testing::TestWithParam<TextCase> {};

// Each emoji is made with tone support switched on, so the tone of the case alone decides whether
// a modifier appears.
TEST_P(EmojiTextTest, FormsTheTextFromTheCodePoints) {
    const TextCase& c = GetParam();
    EXPECT_EQ(codePoints(makeEmoji(c.keys, true).string(c.tone)), QString::fromLatin1(c.text));
}

// Values that are not Unicode scalars are skipped one by one and the rest is kept: 0xD800 is a
// surrogate, and 0x110000 is one past the last code point. A tone goes right behind the first code
// point, before the joiner 200D, because a modifier applies to the character in front of it.
INSTANTIATE_TEST_SUITE_P(
    Texts, EmojiTextTest,
    ::testing::Values(
        TextCase{"plain", {0x1F600}, QBEmojiSkinTone::none, "1F600"},
        TextCase{"surrogate left out", {0x1F600, 0xD800, 0x263A}, QBEmojiSkinTone::none, "1F600 263A"},
        TextCase{"above the last scalar left out", {0x110000, 0x41}, QBEmojiSkinTone::none, "41"},
        TextCase{"negative left out", {-1, 0x41}, QBEmojiSkinTone::none, "41"},
        TextCase{"tone after the first",
                 {0x1F9D1, 0x200D, 0x1F4BB},
                 QBEmojiSkinTone::medium,
                 "1F9D1 1F3FD 200D 1F4BB"},
        TextCase{"tone alone without code points", {}, QBEmojiSkinTone::light, "1F3FB"}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST(EmojiIdentity, JoinsTheCodePointsInDecimal) {
    EXPECT_EQ(makeEmoji({128512}).id(), QStringLiteral("128512"));
    EXPECT_EQ(makeEmoji({127465, 127466}).id(), QStringLiteral("127465-127466"));
    // Both have the code point 1 and thus the same id; only the tone support differs, so the hash
    // must take in more than the id.
    EXPECT_NE(qHash(makeEmoji({1}, false, "a")), qHash(makeEmoji({1}, true, "a")));
}

// Holds a load open until its model is destroyed, then lets it end. The loader runs beside the
// test, so it shares ownership of what it uses and borrows no local variable.
TEST_F(EmojiCatalogueTest, ALoadThatEndsAfterItsModelIsGoneIsDropped) {
    auto release = std::make_shared<std::promise<void>>();
    // A shared_future can be copied along with the lambda, which a plain future cannot.
    std::shared_future<void> released = release->get_future().share();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QBEmojiPickerModel::setLoaderForTesting([released, finished] {
        released.wait();
        finished->store(true);
        return QList<QBEmojiCategory>{QBEmojiCategory{QBEmojiCategoryType::flags, {makeEmoji({1})}}};
    });
    auto model = std::make_unique<QBEmojiPickerModel>();
    EXPECT_TRUE(model->isLoading());
    // The loader is still waiting at this point, so the destructor must not wait for the load: the
    // release comes only on the next line, and the test would hang.
    model.reset();
    release->set_value();
    ASSERT_TRUE(test::waitUntil([&] { return finished->load(); }));
    // Lets the main thread work off what is queued, so a result sent to the destroyed model would
    // be handled within this test.
    EXPECT_TRUE(test::drainMainQueue());
}

}  // namespace
}  // namespace quenbrook
