/*
 * Classifies a resolved address as restricted or open, and admits a peer when it is not
 * restricted. IPv4 addresses are matched against a list of networks. IPv6 addresses are first
 * tested for an embedded IPv4 address, which goes through the same list, and then for their own
 * restricted prefixes.
 */
#include "platform/net/OutboundGuard.h"

namespace quenbrook::platform {

namespace {

bool inV4Net(quint32 address, quint32 network, int prefix) {
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (network & mask);
}

bool isRestrictedV4(quint32 a) {
    return inV4Net(a, 0x00000000, 8)      // 0.0.0.0/8, "this network" and unspecified
           || inV4Net(a, 0x0A000000, 8)   // 10/8
           || inV4Net(a, 0x64400000, 10)  // 100.64/10
           || inV4Net(a, 0x7F000000, 8)   // 127/8
           || inV4Net(a, 0xA9FE0000, 16)  // 169.254/16
           || inV4Net(a, 0xAC100000, 12)  // 172.16/12
           || inV4Net(a, 0xC0A80000, 16)  // 192.168/16
           || inV4Net(a, 0xE0000000, 4)   // multicast
           || a == 0xFFFFFFFF;            // broadcast
}

}  // namespace

bool OutboundGuard::admitsPeer(const QHostAddress& address, quint16 /*port*/) const {
    return !isRestrictedAddress(address);
}

bool OutboundGuard::isRestrictedAddress(const QHostAddress& address) {
    // A null address names no peer that could be checked, so it counts as restricted.
    if (address.isNull()) {
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return isRestrictedV4(address.toIPv4Address());
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    // ::ffff:a.b.c.d reaches the IPv4 address a.b.c.d.
    bool mapped = true;
    for (int i = 0; i < 10; ++i) {
        mapped = mapped && v6[i] == 0;
    }
    mapped = mapped && v6[10] == 0xFF && v6[11] == 0xFF;
    if (mapped) {
        const quint32 v4 =
            (quint32(v6[12]) << 24) | (quint32(v6[13]) << 16) | (quint32(v6[14]) << 8) | v6[15];
        return isRestrictedV4(v4);
    }
    bool zeroPrefix = true;
    for (int i = 0; i < 15; ++i) {
        zeroPrefix = zeroPrefix && v6[i] == 0;
    }
    if (zeroPrefix && (v6[15] == 0 || v6[15] == 1)) {
        return true;  // :: and ::1
    }
    // The prefix is ten bits long, so only the top two bits of the second byte count: febf::
    // matches, fec0:: does not.
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) {
        return true;  // fe80::/10
    }
    if ((v6[0] & 0xFE) == 0xFC) {
        return true;  // fc00::/7
    }
    return v6[0] == 0xFF;  // multicast
}

}  // namespace quenbrook::platform
