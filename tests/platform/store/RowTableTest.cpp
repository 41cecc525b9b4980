/*
 * Runs a RowTable and a std::map side by side through the same scripted steps and checks after
 * every step that both give the same answers. The step number is written into each row as its
 * generation, so a row kept from an earlier step can be told from one offered later under the same
 * key. The map needs to hold only the generation, as the rest of a row follows from its key. The
 * keys to ask about pile up over a whole case, so an erased key is still looked up in later steps.
 */
#include "CaseNames.h"
#include "platform/store/RowTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using quenbrook::platform::RowTable;
using quenbrook::platform::StoreRow;

namespace {

// A row that says which key it was made for.
StoreRow tableRowFor(qint64 pk, int generation = 0) {
    StoreRow row;
    // The key is narrowed to int, so keys that differ only above the low 32 bits get the same
    // attribute: 1 << 40 and 1 << 62 both give 0. A check has to narrow the key in the same way
    // before it compares.
    row.setAttribute(0, QVariant(static_cast<int>(pk)));
    row.setAttribute(1, QVariant(generation));
    return row;
}

// The table answers like a map of key to row after every step: each key present reads its own row,
// each other key none, and the keys it lists are exactly the map's.
void expectTableAsMap(const RowTable& table, const std::map<qint64, int>& expected,
                      const std::set<qint64>& asked) {
    // A failed ASSERT leaves only this helper; the calling test goes on to its next step.
    ASSERT_EQ(table.size(), expected.size());
    for (const qint64 pk : asked) {
        const StoreRow* row = table.find(pk);
        const auto it = expected.find(pk);
        if (it == expected.end()) {
            EXPECT_EQ(row, nullptr) << "key " << pk;
            continue;
        }
        ASSERT_NE(row, nullptr) << "key " << pk;
        EXPECT_EQ(row->attribute(0).toInt(), static_cast<int>(pk));
        EXPECT_EQ(row->attribute(1).toInt(), it->second) << "key " << pk;
    }
    // Gathering into a map makes the order of the places irrelevant. A key listed twice would
    // collapse into one entry, and because the sizes were found equal above, the listing would
    // then come out smaller than expected and fail.
    std::map<qint64, int> listed;
    for (size_t place = 0; place < table.size(); ++place) {
        EXPECT_EQ(table.rowAt(place).attribute(0).toInt(), static_cast<int>(table.keyAt(place)));
        listed[table.keyAt(place)] = table.rowAt(place).attribute(1).toInt();
    }
    EXPECT_EQ(listed, expected);
}

// Steps on a table: rows read at once, added one by one, taken out.
struct TableStep {
    enum Kind { Append, Emplace, Erase } kind;
    std::vector<qint64> keys;
};

struct TableCase {
    std::string name;
    std::vector<TableStep> steps;
};

// Both ends are inclusive, but last appears only if the stride lands on it: keyRange(1, 1000, 6)
// ends at 997. The stride must be above zero for the loop to end.
std::vector<qint64> keyRange(qint64 first, qint64 last, qint64 by = 1) {
    std::vector<qint64> keys;
    for (qint64 pk = first; pk <= last; pk += by) {
        keys.push_back(pk);
    }
    return keys;
}

class RowTableSteps : public testing::TestWithParam<TableCase> {};

TEST_P(RowTableSteps, AnswersLikeAMap) {
    RowTable table;
    std::map<qint64, int> expected;
    // Every key a step named, and its neighbours.
    std::set<qint64> asked;
    int generation = 0;
    for (const TableStep& step : GetParam().steps) {
        ++generation;
        for (const qint64 pk : step.keys) {
            asked.insert({pk - 1, pk, pk + 1});
        }
        switch (step.kind) {
            case TableStep::Append: {
                std::vector<RowTable::Entry> entries;
                for (const qint64 pk : step.keys) {
                    entries.push_back(RowTable::Entry{pk, tableRowFor(pk, generation)});
                    // std::map::emplace leaves an existing entry alone, which sets the rule for
                    // the table: the first row of a key wins. Key 7, appended in step 1 and again
                    // in step 2, must still read generation 1.
                    expected.emplace(pk, generation);
                }
                table.append(std::move(entries));
                break;
            }
            case TableStep::Emplace:
                for (const qint64 pk : step.keys) {
                    const StoreRow& row = table.emplace(pk, tableRowFor(pk, generation));
                    // emplace returns the entry that is present whether or not it was inserted, so
                    // for a known key this is the older generation.
                    const int kept = expected.emplace(pk, generation).first->second;
                    EXPECT_EQ(row.attribute(1).toInt(), kept) << "key " << pk;
                }
                break;
            case TableStep::Erase:
                for (const qint64 pk : step.keys) {
                    EXPECT_EQ(table.erase(pk), expected.erase(pk) == 1) << "key " << pk;
                }
                break;
        }
        expectTableAsMap(table, expected, asked);
    }
}

// In the last case 334 keys go in and every second one is taken out; the next step brings some of
// those back, such as 7, now with generation 3, and also offers keys still present, such as 22,
// which stay at generation 1. The final step names every odd key up to 1999, present or not, and
// leaves only even ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowTableSteps,
    testing::Values(TableCase{"empty", {{TableStep::Erase, {1}}}},
                    TableCase{
                        "read at once then added one by one",
                        {{TableStep::Append, keyRange(1, 3000)}, {TableStep::Emplace, keyRange(3001, 3100)}}},
                    TableCase{"several reads, the later ones into room made",
                              {{TableStep::Append, keyRange(1, 500)},
                               {TableStep::Append, keyRange(501, 1000)},
                               {TableStep::Append, {2000}}}},
                    TableCase{"a key read twice keeps its first row",
                              {{TableStep::Append, {5, 6, 5, 7, 6}},
                               {TableStep::Append, {7, 8}},
                               {TableStep::Emplace, {8, 9}}}},
                    TableCase{"taken out from the front, the middle and the end",
                              {{TableStep::Append, keyRange(1, 200)},
                               {TableStep::Erase, {1, 100, 200, 201}},
                               {TableStep::Emplace, {100}}}},
                    TableCase{"every row taken out, then the table used again",
                              {{TableStep::Emplace, keyRange(1, 40)},
                               {TableStep::Erase, keyRange(1, 40)},
                               {TableStep::Emplace, keyRange(30, 50)}}},
                    TableCase{"keys far apart and negative",
                              {{TableStep::Emplace, {-1, 0, qint64(1) << 40, qint64(1) << 62, 3}},
                               {TableStep::Erase, {qint64(1) << 40, -1}}}},
                    TableCase{"rows taken out while the index grows",
                              {{TableStep::Emplace, keyRange(1, 1000, 3)},
                               {TableStep::Erase, keyRange(1, 1000, 6)},
                               {TableStep::Emplace, keyRange(2, 2000, 5)},
                               {TableStep::Erase, keyRange(1, 2000, 2)}}}),
    quenbrook::test::CaseNameOf());

}  // namespace
