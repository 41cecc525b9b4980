/*
 * Checks which peer addresses OutboundGuard treats as restricted, and that a default-built guard
 * admits exactly the others on port 80. One table of addresses drives both checks.
 */
#include "platform/net/OutboundGuard.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <algorithm>

using quenbrook::platform::OutboundGuard;

namespace {

struct AddressCase {
    const char* address;
    bool restricted;
};

class OutboundGuardTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(OutboundGuardTest, ClassifiesPeer) {
    const QHostAddress address(QString::fromLatin1(GetParam().address));
    // A mistyped table entry parses to a null address; stopping here keeps it from being
    // classified as if it were meant.
    ASSERT_FALSE(address.isNull()) << GetParam().address;
    EXPECT_EQ(OutboundGuard::isRestrictedAddress(address), GetParam().restricted) << GetParam().address;
    EXPECT_EQ(OutboundGuard().admitsPeer(address, 80), !GetParam().restricted) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OutboundGuardTest,
    ::testing::Values(
        AddressCase{"127.0.0.1", true}, AddressCase{"127.255.255.254", true}, AddressCase{"0.0.0.0", true},
        AddressCase{"0.1.2.3", true}, AddressCase{"10.0.0.1", true}, AddressCase{"10.255.255.255", true},
        AddressCase{"172.16.0.1", true}, AddressCase{"172.31.255.255", true},
        AddressCase{"172.32.0.1", false}, AddressCase{"172.15.255.255", false},
        AddressCase{"192.168.1.1", true}, AddressCase{"192.169.0.1", false}, AddressCase{"100.64.0.1", true},
        AddressCase{"100.127.255.255", true}, AddressCase{"100.128.0.1", false},
        AddressCase{"100.63.255.255", false}, AddressCase{"169.254.169.254", true},
        AddressCase{"169.255.0.1", false}, AddressCase{"224.0.0.1", true},
        AddressCase{"239.255.255.250", true}, AddressCase{"255.255.255.255", true},
        AddressCase{"8.8.8.8", false}, AddressCase{"93.184.216.34", false}, AddressCase{"::", true},
        AddressCase{"::1", true}, AddressCase{"fe80::1", true}, AddressCase{"febf::1", true},
        AddressCase{"fec0::1", false}, AddressCase{"fc00::1", true}, AddressCase{"fdff::1", true},
        AddressCase{"fe00::1", false}, AddressCase{"ff02::1", true}, AddressCase{"2001:db8::1", false},
        AddressCase{"2a00:1450::1", false}, AddressCase{"::ffff:127.0.0.1", true},
        AddressCase{"::ffff:10.1.2.3", true}, AddressCase{"::ffff:192.168.0.1", true},
        AddressCase{"::ffff:169.254.1.1", true}, AddressCase{"::ffff:8.8.8.8", false},
        AddressCase{"::2", false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) {
        // One '_' per separator, so "::1" and "::" stay apart.
        std::string name = info.param.address;
        // GoogleTest names may not contain dots or colons, and they must be unique in the suite.
        // With this replacement "::1" becomes "__1" and "::" becomes "__".
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c == '.' || c == ':'; }, '_');
        return name;
    });

}  // namespace
