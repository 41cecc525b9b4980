/*
 * Puts a compact attribute row through single writes, batch updates, moves and text sharing, and
 * checks what it reads back against a plain model or the original value. The first tests replay a
 * list of steps on the row and on standard maps, or on several rows by different routes, and then
 * compare all attribute slots. The later ones build rows as a file read does: a builder collects
 * the values in attribute order, and assign() takes them with a bit mask naming the attributes
 * present. Shared texts live outside the row, which refers to them by pointer, so their owner has
 * to outlive the row or the row has to be pointed elsewhere first.
 */
#include "CaseNames.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/TextColumnSharing.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QVariantMap>

#include <map>
#include <memory>
#include <string>
#include <vector>

using quenbrook::platform::StoreRow;

namespace {

// One step on a row: set (a valid value), clear (an invalid one), or mark unloaded.
struct Step {
    // Unload ignores the step's value, and Clear does too, which is why the cases pass 0 there.
    enum Kind { Set, Clear, Unload } kind;
    size_t index;
    int value = 0;
};

struct RowCase {
    std::string name;
    std::vector<Step> steps;
};

class StoreRowSteps : public testing::TestWithParam<RowCase> {};

// The compact row answers like a plain array of 64 values would after the same steps.
TEST_P(StoreRowSteps, ReadsLikeAFullArray) {
    StoreRow row;
    // The model: an index absent from expected must read as an invalid value. Marks are modelled
    // apart from values, and nothing removes one here, so a case that set an attribute after
    // unloading it would expect the mark to stay.
    std::map<size_t, int> expected;
    std::map<size_t, bool> unloaded;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
            case Step::Set:
                row.setAttribute(step.index, QVariant(step.value));
                expected[step.index] = step.value;
                break;
            case Step::Clear:
                // An invalid QVariant is how a value is removed; the attribute then has to read
                // like one that was never set.
                row.setAttribute(step.index, QVariant());
                expected.erase(step.index);
                break;
            case Step::Unload:
                row.setUnloaded(step.index, true);
                unloaded[step.index] = true;
                break;
        }
    }
    // All slots are checked, not just those the steps touched, so a value that lands on a
    // neighbouring index fails too. For ClearedInTheMiddle, 1 reads 1, 2 is invalid and 3 still
    // reads 3.
    for (size_t i = 0; i < StoreRow::kMaximumAttributes; ++i) {
        const auto it = expected.find(i);
        if (it == expected.end()) {
            EXPECT_FALSE(row.attribute(i).isValid()) << "attribute " << i;
        } else {
            EXPECT_EQ(row.attribute(i).toInt(), it->second) << "attribute " << i;
        }
        EXPECT_EQ(row.isUnloaded(i), unloaded.count(i) > 0) << "attribute " << i;
    }
}

// The ascending and descending cases end with the same contents (0 holds 1, 3 holds 2, 21 holds
// 3), so the order of insertion must not show. ClearingAnEmptyOne clears 8 and 10, on either side
// of the one value at 9, which has to stay. Index 63 is the highest of the 64 slots.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRowSteps,
    testing::Values(
        RowCase{"Empty", {}},
        RowCase{"InAscendingOrder", {{Step::Set, 0, 1}, {Step::Set, 3, 2}, {Step::Set, 21, 3}}},
        RowCase{"InDescendingOrder", {{Step::Set, 21, 3}, {Step::Set, 3, 2}, {Step::Set, 0, 1}}},
        RowCase{"Overwritten", {{Step::Set, 5, 1}, {Step::Set, 7, 2}, {Step::Set, 5, 9}}},
        RowCase{"ClearedInTheMiddle",
                {{Step::Set, 1, 1}, {Step::Set, 2, 2}, {Step::Set, 3, 3}, {Step::Clear, 2, 0}}},
        RowCase{"ClearedAndSetAgain", {{Step::Set, 4, 1}, {Step::Clear, 4, 0}, {Step::Set, 4, 5}}},
        RowCase{"ClearingAnEmptyOne", {{Step::Set, 9, 1}, {Step::Clear, 8, 0}, {Step::Clear, 10, 0}}},
        RowCase{"LastOfSixtyFour", {{Step::Set, 63, 7}, {Step::Set, 62, 6}, {Step::Set, 0, 1}}},
        RowCase{"UnloadedBesideValues", {{Step::Unload, 6, 0}, {Step::Set, 5, 1}, {Step::Set, 7, 2}}}),
    [](const testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// The changes must not contain Unload: the test treats any kind other than Set as a clear.
struct UpdateCase {
    std::string name;
    std::vector<Step> before;
    std::vector<Step> changes;  // Set or Clear, ascending indexes
};

class StoreRowUpdate : public testing::TestWithParam<UpdateCase> {};

// Builds a row by replaying the steps one at a time. The update test calls it once for each row it
// compares, so the rows start equal but are built separately.
StoreRow rowAfter(const std::vector<Step>& steps) {
    StoreRow row;
    for (const Step& step : steps) {
        if (step.kind == Step::Unload) {
            row.setUnloaded(step.index, true);
        } else {
            row.setAttribute(step.index, step.kind == Step::Set ? QVariant(step.value) : QVariant());
        }
    }
    return row;
}

// A saved change applied at once leaves the row as the same changes applied one by one, and so
// does an update worked out beside the row and taken afterwards.
TEST_P(StoreRowUpdate, EndsLikeTheChangesOneByOne) {
    const UpdateCase& c = GetParam();
    // Three routes to the same end: update() in one go, single setters as the reference, and
    // updated() followed by take().
    StoreRow atOnce = rowAfter(c.before);
    StoreRow oneByOne = rowAfter(c.before);
    StoreRow prepared = rowAfter(c.before);
    quenbrook::platform::IndexMap<QVariant> changes;
    for (const Step& step : c.changes) {
        const QVariant value = step.kind == Step::Set ? QVariant(step.value) : QVariant();
        changes[static_cast<int>(step.index)] = value;
        oneByOne.setAttribute(step.index, value);
        // A saved change also makes the attribute known, so the reference drops its unloaded mark
        // even when the change clears the value. In UnloadedOnesBecomeRead, 3 ends as 30 and 8
        // ends empty, and neither is unloaded any more.
        oneByOne.setUnloaded(step.index, false);
    }
    atOnce.update(changes);
    // updated() works out the new contents without applying them and may return nothing; the
    // change is then applied in place, so the row has to end the same either way.
    if (std::optional<StoreRow::Update> update = prepared.updated(changes)) {
        prepared.take(std::move(*update));
    } else {
        prepared.update(changes);
    }
    for (size_t i = 0; i < StoreRow::kMaximumAttributes; ++i) {
        EXPECT_EQ(atOnce.attribute(i), oneByOne.attribute(i)) << "attribute " << i;
        EXPECT_EQ(atOnce.isUnloaded(i), oneByOne.isUnloaded(i)) << "attribute " << i;
        EXPECT_EQ(prepared.attribute(i), oneByOne.attribute(i)) << "attribute " << i;
        EXPECT_EQ(prepared.isUnloaded(i), oneByOne.isUnloaded(i)) << "attribute " << i;
    }
}

// NewBetweenKept puts new values before, between and after the old ones: 1, 9 and 20 stay, and the
// row ends with 0, 1, 5, 9, 20 and 30 holding 5, 1, 6, 9, 20 and 7. ClearedAndAddedTogether
// removes one and adds one, so the number of values stays at three while their positions change.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRowUpdate,
    testing::Values(UpdateCase{"NewAttributesOnAnEmptyRow",
                               {},
                               {{Step::Set, 0, 1}, {Step::Set, 5, 2}, {Step::Set, 63, 3}}},
                    UpdateCase{"ChangedValuesOnly",
                               {{Step::Set, 1, 1}, {Step::Set, 4, 4}},
                               {{Step::Set, 1, 10}, {Step::Set, 4, 40}}},
                    UpdateCase{"NewBetweenKept",
                               {{Step::Set, 1, 1}, {Step::Set, 9, 9}, {Step::Set, 20, 20}},
                               {{Step::Set, 0, 5}, {Step::Set, 5, 6}, {Step::Set, 30, 7}}},
                    UpdateCase{"ClearedAndAddedTogether",
                               {{Step::Set, 2, 2}, {Step::Set, 3, 3}, {Step::Set, 4, 4}},
                               {{Step::Clear, 3, 0}, {Step::Set, 6, 6}}},
                    UpdateCase{"ClearingWhatIsNotThere",
                               {{Step::Set, 2, 2}},
                               {{Step::Clear, 1, 0}, {Step::Clear, 40, 0}}},
                    UpdateCase{"EverythingCleared",
                               {{Step::Set, 2, 2}, {Step::Set, 7, 7}},
                               {{Step::Clear, 2, 0}, {Step::Clear, 7, 0}}},
                    UpdateCase{"UnloadedOnesBecomeRead",
                               {{Step::Unload, 3, 0}, {Step::Unload, 8, 0}, {Step::Set, 5, 5}},
                               {{Step::Set, 3, 30}, {Step::Clear, 8, 0}}}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

// Every kind of value a row takes reads back exactly as it was set: the same type, the same
// text (null or empty, valid or not), the same date in its own zone, beside values of other kinds
// and repeated texts, and after the row changed around it.
struct ValueCase {
    std::string name;
    QVariant value;
};

class StoreRowValues : public testing::TestWithParam<ValueCase> {};

// Stricter than comparing two QVariants, whose equality can hold across different numeric types;
// the type is therefore compared first. A failed ASSERT here leaves this helper but not the
// calling test, which goes on to its next check.
void expectSame(const QVariant& read, const QVariant& expected) {
    ASSERT_EQ(read.metaType(), expected.metaType());
    EXPECT_EQ(read, expected);
    if (expected.typeId() == QMetaType::QString) {
        // Qt's == treats a null string and an empty one as equal, so the difference has to be
        // checked separately.
        EXPECT_EQ(read.toString().isNull(), expected.toString().isNull());
        EXPECT_EQ(read.toString().size(), expected.toString().size());
    }
    if (expected.typeId() == QMetaType::QDateTime) {
        // QDateTime's == compares the moment in time, so a date that came back in another zone
        // would still pass as equal. The time spec and offset catch that: the case with an offset
        // must still read 3600 seconds.
        EXPECT_EQ(read.toDateTime().timeSpec(), expected.toDateTime().timeSpec());
        EXPECT_EQ(read.toDateTime().offsetFromUtc(), expected.toDateTime().offsetFromUtc());
    }
}

TEST_P(StoreRowValues, ReadBackAsSet) {
    const QVariant& value = GetParam().value;
    // Stored on both sides of the tested value, at 1 and 9, so the row holds a repeated text.
    // Several cases overlap it: one is its end, one its middle, and one is a longer text that ends
    // with it. Each has to come back with its own start and length.
    const QVariant text(QStringLiteral("/home/user/Documents/r\u00e9sum\u00e9.txt"));
    quenbrook::platform::IndexMap<QVariant> changes;
    changes[1] = text;
    changes[4] = value;
    changes[9] = text;
    StoreRow row;
    row.update(changes);
    expectSame(row.attribute(4), value);
    expectSame(row.attribute(1), text);
    expectSame(row.attribute(9), text);

    // Kept when others around it come and go, and when worked out beside the row.
    quenbrook::platform::IndexMap<QVariant> around;
    around[0] = QVariant(7);
    // Removes one of the two equal texts while 0 and 12 are added at either end. The other copy,
    // at 9, must still read whole, so it cannot depend on the one at 1.
    around[1] = QVariant();
    around[12] = QVariant(true);
    std::optional<StoreRow::Update> update = row.updated(around);
    // Here updated() is required to return a result; unlike the update test, there is no fall back
    // to update().
    ASSERT_TRUE(update);
    row.take(std::move(*update));
    expectSame(row.attribute(4), value);
    expectSame(row.attribute(9), text);
    EXPECT_FALSE(row.attribute(1).isValid());
    // Now a single setter inserts a text just before the tested value, after the batch change has
    // already rebuilt the row.
    row.setAttribute(2, QVariant(QStringLiteral("kind")));
    expectSame(row.attribute(4), value);
}

// The lone surrogates have no valid UTF-8 form, so a plain round trip through UTF-8 would lose
// them. The date before 1970 is one millisecond more than a day before the epoch, which catches
// rounding towards zero, and 1 shifted by 40 does not fit in 32 bits. GoogleTest allows only
// letters, digits and underscores in test names, so these names with spaces go through CaseNameOf.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRowValues,
    testing::Values(
        ValueCase{"ascii text", QVariant(QStringLiteral("document-00001.txt"))},
        ValueCase{"the end of the row's other text", QVariant(QStringLiteral("r\u00e9sum\u00e9.txt"))},
        ValueCase{"the middle of the row's other text", QVariant(QStringLiteral("/user/Documents"))},
        ValueCase{"a text the row's other text ends",
                  QVariant(QStringLiteral("/mnt/backup/home/user/Documents/r\u00e9sum\u00e9.txt"))},
        ValueCase{"text beyond ascii", QVariant(QStringLiteral("\u65e5\u672c\u8a9e \U0001F600 caf\u00e9"))},
        ValueCase{"empty text", QVariant(QStringLiteral(""))}, ValueCase{"null text", QVariant(QString())},
        ValueCase{"a byte that is not utf 8", QVariant(QString(QChar(u'a')) + QChar(char16_t(0xDCE9)))},
        ValueCase{"a lone high surrogate", QVariant(QString(QChar(char16_t(0xD83D))) + QLatin1Char('x'))},
        ValueCase{"text with a nul", QVariant(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"))},
        ValueCase{"int", QVariant(-123456)}, ValueCase{"false", QVariant(false)},
        ValueCase{"true", QVariant(true)},
        ValueCase{"utc date", QVariant(QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::UTC))},
        ValueCase{"date before 1970", QVariant(QDateTime::fromMSecsSinceEpoch(-86400001, Qt::UTC))},
        ValueCase{"local date", QVariant(QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::LocalTime))},
        ValueCase{"date with an offset",
                  QVariant(QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::OffsetFromUTC, 3600))},
        ValueCase{"invalid date", QVariant(QDateTime())},
        ValueCase{"long long", QVariant(qlonglong(1) << 40)}, ValueCase{"double", QVariant(2.5)},
        ValueCase{"bytes", QVariant(QByteArray("\x00\x01bookmark", 10))},
        ValueCase{"dictionary", QVariant(QVariantMap{{QStringLiteral("k"), QVariant(1)}})}),
    quenbrook::test::CaseNameOf());

// Rows as a read of the file builds them: a folder shared by the table's rows, a path and a name
// held in place. Each text reads back whole, also once the row changed around it and once the
// folder is gone from the row.
struct SharedFolderCase {
    // The three texts need not fit together: the path may lie outside the folder or equal it, and
    // the name may be longer than the path's last part.
    std::string name;
    QString folder;
    QString path;
    QString fileName;
};

class StoreRowSharedFolder : public testing::TestWithParam<SharedFolderCase> {};

TEST_P(StoreRowSharedFolder, TextsReadBackWhole) {
    const SharedFolderCase& c = GetParam();
    // The UTF-8 arrays are kept as locals because the string views below point into them.
    const QByteArray folderBytes = c.folder.toUtf8();
    const QByteArray pathBytes = c.path.toUtf8();
    const QByteArray nameBytes = c.fileName.toUtf8();
    // Declared before the row, so it is destroyed after it; the builder is given its address.
    const quenbrook::platform::SharedRowValue shared(
        QVariant(c.folder),
        std::string_view(folderBytes.constData(), static_cast<size_t>(folderBytes.size())));
    quenbrook::platform::RowValues::Builder builder;
    builder.addText(std::string_view(nameBytes.constData(), static_cast<size_t>(nameBytes.size())));
    builder.addShared(&shared);
    builder.addText(std::string_view(pathBytes.constData(), static_cast<size_t>(pathBytes.size())));
    StoreRow row;
    // The mask has bits 1, 2 and 4 set, and the builder's values go to them in ascending order:
    // name to 1, folder to 2, path to 4. Adding the values in another order would put them under
    // the wrong attributes.
    row.assign(0b10110, builder.take());
    expectSame(row.attribute(1), QVariant(c.fileName));
    expectSame(row.attribute(2), QVariant(c.folder));
    expectSame(row.attribute(4), QVariant(c.path));

    // Adds a value before the three texts and one after them, so their places among the row's
    // values change.
    quenbrook::platform::IndexMap<QVariant> around;
    around[0] = QVariant(3);
    around[7] = QVariant(true);
    row.update(around);
    expectSame(row.attribute(1), QVariant(c.fileName));
    expectSame(row.attribute(2), QVariant(c.folder));
    expectSame(row.attribute(4), QVariant(c.path));

    // The name and the path must read whole without the folder beside them.
    quenbrook::platform::IndexMap<QVariant> folderGone;
    folderGone[2] = QVariant();
    row.update(folderGone);
    EXPECT_FALSE(row.attribute(2).isValid());
    expectSame(row.attribute(1), QVariant(c.fileName));
    expectSame(row.attribute(4), QVariant(c.path));
}

// The parts of a file read side by side each share their own copy of a folder; the rows are then
// pointed at one copy and the others freed. Every text reads back whole from the copy kept.
TEST_P(StoreRowSharedFolder, TextsReadBackWholeFromTheCopyKept) {
    const SharedFolderCase& c = GetParam();
    const QByteArray folderBytes = c.folder.toUtf8();
    const QByteArray pathBytes = c.path.toUtf8();
    const QByteArray nameBytes = c.fileName.toUtf8();
    const std::string_view folderView(folderBytes.constData(), static_cast<size_t>(folderBytes.size()));
    // Held by pointer so that it can be freed while the row is still alive. The copy to keep has
    // the same text at another address, which lets the test tell the two apart.
    auto partCopy = std::make_unique<quenbrook::platform::SharedRowValue>(QVariant(c.folder), folderView);
    const quenbrook::platform::SharedRowValue kept(QVariant(c.folder), folderView);
    quenbrook::platform::RowValues::Builder builder;
    builder.addText(std::string_view(nameBytes.constData(), static_cast<size_t>(nameBytes.size())));
    builder.addShared(partCopy.get());
    builder.addText(std::string_view(pathBytes.constData(), static_cast<size_t>(pathBytes.size())));
    builder.addInt32(7);
    StoreRow row;
    // Bits 1, 2, 4 and 5: the same texts as before, plus the number 7 at 5, which must come
    // through the replacement untouched.
    row.assign(0b110110, builder.take());
    int asked = 0;
    // The callback receives the shared value a row points at and returns the one to use instead.
    // It must be asked once, since of the four values just the folder was added as shared.
    row.replaceShared([&](const quenbrook::platform::SharedRowValue* shared) {
        ++asked;
        EXPECT_EQ(shared, partCopy.get());
        return &kept;
    });
    EXPECT_EQ(asked, 1);
    // The old copy has to go before the reads below: they can then succeed just from the kept one,
    // and a pointer left behind would reach freed memory.
    partCopy.reset();
    expectSame(row.attribute(1), QVariant(c.fileName));
    expectSame(row.attribute(2), QVariant(c.folder));
    expectSame(row.attribute(4), QVariant(c.path));
    expectSame(row.attribute(5), QVariant(7));
}

// Accented and Japanese letters make byte and character lengths differ: the folder ending in café
// has 15 characters but 16 bytes in UTF-8. The name a/b covers the last three characters of
// /data/a/b, and its first letter lies inside the folder part.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRowSharedFolder,
    testing::Values(SharedFolderCase{"a file in the folder", QStringLiteral("/home/user/Documents"),
                                     QStringLiteral("/home/user/Documents/report.txt"),
                                     QStringLiteral("report.txt")},
                    SharedFolderCase{"texts beyond ascii", QStringLiteral("/home/user/Résumés"),
                                     QStringLiteral("/home/user/Résumés/日本.txt"),
                                     QStringLiteral("日本.txt")},
                    SharedFolderCase{"the folder ends beyond ascii", QStringLiteral("/home/user/café"),
                                     QStringLiteral("/home/user/café/menu"), QStringLiteral("menu")},
                    SharedFolderCase{"a name reaching into the folder", QStringLiteral("/data/a"),
                                     QStringLiteral("/data/a/b"), QStringLiteral("a/b")},
                    SharedFolderCase{"a path outside the folder", QStringLiteral("/home/user/Documents"),
                                     QStringLiteral("/mnt/report.txt"), QStringLiteral("report.txt")},
                    SharedFolderCase{"a path that is the folder", QStringLiteral("/home/user"),
                                     QStringLiteral("/home/user"), QStringLiteral("user")}),
    quenbrook::test::CaseNameOf());

// A QVariant holding a null QString is valid, unlike QVariant(), so storing it must not act as a
// clear.
TEST(StoreRow, ANullButTypedValueStaysTyped) {
    StoreRow row;
    row.setAttribute(2, QVariant(QString()));
    EXPECT_TRUE(row.attribute(2).isValid());
    EXPECT_EQ(row.attribute(2).metaType(), QMetaType::fromType<QString>());
}

// Zero stands for no key: writing 0 to an untouched relationship and writing 0 over 42 both read
// as 0, the same as one never set. Key 0 is set after key 3, and 1, between them, must stay 0.
TEST(StoreRow, ToOneKeysReadZeroUntilSet) {
    StoreRow row;
    EXPECT_EQ(row.toOne(3), 0);
    row.setToOne(3, 0);
    EXPECT_EQ(row.toOne(3), 0);
    row.setToOne(3, 42);
    row.setToOne(0, 7);
    EXPECT_EQ(row.toOne(3), 42);
    EXPECT_EQ(row.toOne(0), 7);
    EXPECT_EQ(row.toOne(1), 0);
    row.setToOne(3, 0);
    EXPECT_EQ(row.toOne(3), 0);
}

// The unloaded bits and the to-one keys are held together: setting either, in either order, the
// last attribute's bit included, leaves the other as it was, and a moved row takes both along.
struct ExtrasCase {
    std::string name;
    std::vector<size_t> unloadedBefore;
    std::vector<std::pair<size_t, qint64>> keys;
    std::vector<size_t> unloadedAfter;
};

class StoreRowExtras : public testing::TestWithParam<ExtrasCase> {};

TEST_P(StoreRowExtras, KeepEachOtherAndMoveAlong) {
    const ExtrasCase& c = GetParam();
    StoreRow row;
    row.setAttribute(1, QVariant(5));
    std::map<size_t, bool> unloaded;
    std::map<size_t, qint64> keys;
    for (const size_t i : c.unloadedBefore) {
        row.setUnloaded(i, true);
        unloaded[i] = true;
    }
    for (const auto& [r, key] : c.keys) {
        row.setToOne(r, key);
        keys[r] = key;
    }
    for (const size_t i : c.unloadedAfter) {
        // Flips the mark instead of setting it. An index not marked before starts as false in the
        // map and becomes unloaded; in TheLastAttributeLoadedAgain, 63 is marked first and so ends
        // loaded, while 3 stays unloaded.
        row.setUnloaded(i, !unloaded[i]);
        unloaded[i] = !unloaded[i];
    }
    // Checks a row against the two maps, which are no longer changed by the steps, so the same
    // expectations serve after each move. Relationships 0 to 5 cover the highest one the cases
    // use, and the value at 1 shows that the attributes moved as well.
    const auto expectRow = [&](const StoreRow& read, const char* when) {
        for (size_t i = 0; i < StoreRow::kMaximumAttributes; ++i) {
            EXPECT_EQ(read.isUnloaded(i), unloaded[i]) << when << ", attribute " << i;
        }
        for (size_t r = 0; r < 6; ++r) {
            EXPECT_EQ(read.toOne(r), keys.count(r) ? keys[r] : 0) << when << ", relationship " << r;
        }
        EXPECT_EQ(read.attribute(1), QVariant(5)) << when;
    };
    expectRow(row, "set");
    StoreRow moved(std::move(row));
    expectRow(moved, "moved");
    StoreRow assigned;
    // Gives the target marks and keys of its own, so that the move has to replace them instead of
    // merging. No case sets key 2, so a leftover 99 would show, as would bit 63 in the cases that
    // do not mark it.
    assigned.setToOne(2, 99);
    assigned.setUnloaded(63, true);
    assigned = std::move(moved);
    expectRow(assigned, "assigned");
}

// AKeyClearedBesideUnloaded writes relationship 0 twice, first 1 and then 0; the later write wins,
// and the marks at 4 and 5 must both be there at the end.
INSTANTIATE_TEST_SUITE_P(Cases, StoreRowExtras,
                         testing::Values(ExtrasCase{"NeitherSet", {}, {}, {}},
                                         ExtrasCase{"UnloadedOnly", {0, 6, 62}, {}, {}},
                                         ExtrasCase{"TheLastAttributeUnloaded", {63, 3}, {}, {}},
                                         ExtrasCase{"TheLastAttributeLoadedAgain", {63, 3}, {}, {63}},
                                         ExtrasCase{"KeysOnly", {}, {{0, 7}, {4, 42}}, {}},
                                         ExtrasCase{"KeysAfterUnloaded", {2, 63}, {{1, 11}, {5, 55}}, {}},
                                         ExtrasCase{"UnloadedAfterKeys", {}, {{3, 33}}, {9, 63}},
                                         ExtrasCase{"AKeyClearedBesideUnloaded", {4}, {{0, 1}, {0, 0}}, {5}}),
                         [](const testing::TestParamInfo<ExtrasCase>& info) { return info.param.name; });

// A text column read row by row: the values it repeats are shared however far apart they come back
// (folders visited in turn, more of them than a few dozen), a column that does not repeat keeps its
// texts in its rows, and every value reads back as the file held it.
struct ColumnCase {
    // expectedShared is the number of values the column must have put in the shared set by the
    // end, not the number of rows that use them.
    std::string name;
    int rows;
    int distinct;
    size_t expectedShared;
};

class TextColumnSharingValues : public testing::TestWithParam<ColumnCase> {};

TEST_P(TextColumnSharingValues, RepeatedValuesAreSharedAndReadBack) {
    const ColumnCase& c = GetParam();
    // Declared before the rows so that it outlives them, since they may point at the values it
    // holds.
    quenbrook::platform::SharedValues kept;
    quenbrook::platform::TextColumnSharing column(&kept);
    quenbrook::platform::RowValues::Builder builder;
    std::vector<StoreRow> rows;
    for (int i = 0; i < c.rows; ++i) {
        const QByteArray bytes = QStringLiteral("/home/user/folder-%1").arg(i % c.distinct).toUtf8();
        // The bytes live for one turn of the loop, so the text has to be copied before the turn
        // ends. One builder serves all the rows, with take() handing over its single value each
        // time for attribute 0.
        column.add(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), builder);
        StoreRow row;
        row.assign(1, builder.take());
        rows.push_back(std::move(row));
    }
    EXPECT_EQ(kept.size(), c.expectedShared);
    // Reads start after the whole column was added, so values shared early must still be reachable
    // once the set has grown and the rows have moved within their vector.
    for (int i = 0; i < c.rows; ++i) {
        expectSame(rows[static_cast<size_t>(i)].attribute(0),
                   QVariant(QStringLiteral("/home/user/folder-%1").arg(i % c.distinct)));
    }
}

// With 1000 rows and 100 folders, each folder comes back ten times, 100 rows apart, and all 100
// must be shared. With 600 different values none may be, and 600 equal ones leave a single shared
// value.
INSTANTIATE_TEST_SUITE_P(Cases, TextColumnSharingValues,
                         testing::Values(ColumnCase{"runs of one value", 600, 1, 1},
                                         ColumnCase{"a hundred folders in turn", 1000, 100, 100},
                                         ColumnCase{"no value twice", 600, 600, 0}),
                         quenbrook::test::CaseNameOf());

}  // namespace
