#include "platform/store/PersistentStoreImpl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using quenbrook::platform::StoreRow;

namespace {

// One step on a row: set (a valid value), clear (an invalid one), or mark unloaded.
struct Step {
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
    std::map<size_t, int> expected;
    std::map<size_t, bool> unloaded;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
            case Step::Set:
                row.setAttribute(step.index, QVariant(step.value));
                expected[step.index] = step.value;
                break;
            case Step::Clear:
                row.setAttribute(step.index, QVariant());
                expected.erase(step.index);
                break;
            case Step::Unload:
                row.setUnloaded(step.index, true);
                unloaded[step.index] = true;
                break;
        }
    }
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

TEST(StoreRow, ANullButTypedValueStaysTyped) {
    StoreRow row;
    row.setAttribute(2, QVariant(QString()));
    EXPECT_TRUE(row.attribute(2).isValid());
    EXPECT_EQ(row.attribute(2).metaType(), QMetaType::fromType<QString>());
}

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

}  // namespace
