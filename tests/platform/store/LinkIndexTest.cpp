#include "platform/store/LinkIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using quenbrook::platform::LinkIndex;
using quenbrook::platform::LinkSet;

namespace {

// The index answers like a map of key to set after every step: each key present reads its own
// links, every other key none, and it lists exactly the map's keys.
void expectIndexAsMap(const LinkIndex& index, const std::map<qint64, std::set<qint64>>& expected,
                      qint64 largestKey) {
    ASSERT_EQ(index.size(), expected.size());
    for (qint64 key = -2; key <= largestKey; ++key) {
        const LinkSet* links = index.find(key);
        const auto it = expected.find(key);
        if (it == expected.end()) {
            EXPECT_EQ(links, nullptr) << "key " << key;
            continue;
        }
        ASSERT_NE(links, nullptr) << "key " << key;
        EXPECT_EQ(std::set<qint64>(links->begin(), links->end()), it->second) << "key " << key;
    }
    std::map<qint64, std::set<qint64>> listed;
    for (const auto& [key, links] : index) {
        listed[key] = std::set<qint64>(links.begin(), links.end());
    }
    EXPECT_EQ(listed, expected);
}

// Sets added, grown and taken out in a random order, over keys that crowd into the same runs of
// slots (every removal closes its run up again), through several growths of the index.
TEST(LinkIndex, AnswersLikeAMapThroughAddsAndRemovals) {
    std::mt19937 random(7);
    constexpr qint64 kKeys = 300;
    LinkIndex index;
    std::map<qint64, std::set<qint64>> expected;
    for (int step = 0; step < 4000; ++step) {
        const qint64 key = static_cast<qint64>(random() % kKeys) * 1024;
        if (random() % 3 == 0) {
            EXPECT_EQ(index.erase(key), expected.erase(key) == 1);
        } else {
            const qint64 link = static_cast<qint64>(random() % 5);
            index[key].insert(link);
            expected[key].insert(link);
        }
        if (step % 500 == 0) {
            expectIndexAsMap(index, expected, kKeys * 1024);
        }
    }
    expectIndexAsMap(index, expected, kKeys * 1024);
    index.shrinkToFit();
    expectIndexAsMap(index, expected, kKeys * 1024);
    for (const auto& [key, links] : std::map<qint64, std::set<qint64>>(expected)) {
        EXPECT_TRUE(index.erase(key));
        expected.erase(key);
    }
    expectIndexAsMap(index, expected, kKeys * 1024);
    EXPECT_FALSE(index.erase(0));
}

}  // namespace
