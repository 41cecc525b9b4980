// The store's set of linked row keys, run against std::set through sequences of inserts and erases
// that grow tables, wrap runs around the table's end and empty them again.
#include "CaseNames.h"
#include "platform/store/LinkSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <vector>

using quenbrook::platform::LinkSet;

namespace {

// One generated run. The seed fixes every draw, so a failing step comes back with the same keys on
// the next run. The names hold spaces, which CaseNameOf gets to deal with when the suite is
// instantiated.
struct SequenceCase {
    const char* name;
    qint64 lowest;
    qint64 highest;  // keys drawn from [lowest, highest], times `stride`
    int operations;
    int erasePercent;
    unsigned seed;
    // Applied after the draw, so lowest and highest bound the number drawn and not the key. The
    // case with stride 8 draws 1 to 4000 and so works on keys 8 to 32000.
    qint64 stride = 1;
};

class LinkSetSequence : public ::testing::TestWithParam<SequenceCase> {};

// LinkSet promises no order in which it lists its keys, so lists are sorted before they are
// compared.
std::vector<qint64> sorted(const LinkSet& set) {
    std::vector<qint64> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_P(LinkSetSequence, AgreesWithAnOrderedSetAfterEveryStep) {
    const SequenceCase& c = GetParam();
    std::mt19937 random(c.seed);
    std::uniform_int_distribution<qint64> keys(c.lowest, c.highest);
    std::uniform_int_distribution<int> percent(0, 99);
    LinkSet set;
    std::set<qint64> expected;
    for (int step = 0; step < c.operations; ++step) {
        const qint64 key = keys(random) * c.stride;
        // percent draws 0 to 99, so an erasePercent of 40 erases on the 40 draws from 0 to 39.
        // Erasing a key that is absent is part of the run, and both sets must then report false.
        if (percent(random) < c.erasePercent) {
            ASSERT_EQ(set.erase(key), expected.erase(key) == 1) << "erase " << key << " at step " << step;
        } else {
            ASSERT_EQ(set.insert(key), expected.insert(key).second)
                << "insert " << key << " at step " << step;
        }
        ASSERT_EQ(set.size(), expected.size()) << "step " << step;
        // Every key that was ever drawn near this one is still found exactly when it is a member.
        for (int d = -3; d <= 3; ++d) {
            // Dividing by the stride gives back the drawn number, and neighbours outside the drawn
            // range are skipped. The bound is moved rather than the key, since with highest at the
            // largest qint64 adding d to the key could overflow. With lowest 1, a drawn 3 and d =
            // -3, the test is 3 < 4, so the probe is skipped.
            if ((d > 0 && key / c.stride > c.highest - d) || (d < 0 && key / c.stride < c.lowest - d)) {
                continue;
            }
            const qint64 probe = key + d * c.stride;
            ASSERT_EQ(set.contains(probe), expected.count(probe) == 1)
                << "probe " << probe << " at step " << step;
        }
    }
    EXPECT_EQ(sorted(set), std::vector<qint64>(expected.begin(), expected.end()));
    // Erases every remaining member through the set alone; expected stays as it is and only
    // supplies the keys.
    for (qint64 key : std::vector<qint64>(expected.begin(), expected.end())) {
        EXPECT_TRUE(set.erase(key));
    }
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.begin(), set.end());
}

const SequenceCase kSequences[] = {
    {"a handful of keys in the smallest table", 1, 6, 200, 40, 1},
    {"at most three keys, in the set and out of it", 1, 3, 300, 50, 10},
    {"dense keys mostly inserted", 1, 3000, 6000, 10, 2},
    {"dense keys half erased", 1, 500, 20000, 50, 3},
    {"sparse keys over the whole range", 1, std::numeric_limits<qint64>::max(), 4000, 30, 4},
    {"negative and positive keys", -2000, 2000, 8000, 45, 5},
    {"grown to thousands then emptied by erases", 1, 100000, 30000, 65, 6},
    {"keys eight apart", 1, 4000, 12000, 30, 7, 8},
    {"keys a power of two apart", 1, 3000, 9000, 30, 8, 4096},
    {"keys in runs of a few", 1, 20000, 15000, 20, 9, 3},
};

INSTANTIATE_TEST_SUITE_P(Sequences, LinkSetSequence, ::testing::ValuesIn(kSequences),
                         quenbrook::test::CaseNameOf());

TEST(LinkSet, CopiesAreIndependent) {
    LinkSet original;
    for (qint64 key = 1; key <= 100; ++key) {
        original.insert(key);
    }
    LinkSet copy = original;
    // One key out and one key in leave the copy at 100 members, the same size as the original, so
    // it is the contains checks that tell the two apart.
    copy.erase(50);
    copy.insert(1000);
    EXPECT_TRUE(original.contains(50));
    EXPECT_FALSE(original.contains(1000));
    EXPECT_EQ(original.size(), 100u);
    EXPECT_FALSE(copy.contains(50));
    EXPECT_TRUE(copy.contains(1000));
    EXPECT_EQ(copy.size(), 100u);

    LinkSet moved = std::move(copy);
    EXPECT_EQ(moved.size(), 100u);
    copy = original;  // a moved-from set takes a new value
    EXPECT_EQ(sorted(copy), sorted(original));
}

TEST(LinkSet, SmallSetsCopyAndMoveLikeLargeOnes) {
    LinkSet two;
    two.insert(4);
    two.insert(9);
    LinkSet copy = two;
    copy.erase(4);
    copy.insert(12);
    copy.insert(13);  // grows out of the set into a table
    EXPECT_EQ(sorted(two), (std::vector<qint64>{4, 9}));
    EXPECT_EQ(sorted(copy), (std::vector<qint64>{9, 12, 13}));
    LinkSet moved = std::move(two);
    EXPECT_EQ(sorted(moved), (std::vector<qint64>{4, 9}));
    // Assigns over a set that already holds 4 and 9; neither may be left among the three members
    // taken from copy.
    moved = copy;
    EXPECT_EQ(sorted(moved), (std::vector<qint64>{9, 12, 13}));
    copy = LinkSet();
    copy.insert(1);
    moved = std::move(copy);
    EXPECT_EQ(sorted(moved), (std::vector<qint64>{1}));
}

TEST(LinkSet, ReserveKeepsTheMembers) {
    LinkSet set;
    set.insert(7);
    set.insert(-7);
    set.reserve(5000);
    EXPECT_EQ(sorted(set), (std::vector<qint64>{-7, 7}));
    for (qint64 key = 0; key < 5000; ++key) {
        set.insert(key * 31);
    }
    EXPECT_EQ(set.size(), 5002u);  // 7 is no multiple of 31 and -7 is negative: both stay apart
}

}  // namespace
