#pragma once

#include <QHostAddress>

namespace quenbrook::platform {

// Decides where automatic fetches may connect when the user did not name the host: a page or a
// redirect must not steer the program at the loopback interface or the local network.
class OutboundGuard {
  public:
    virtual ~OutboundGuard() = default;

    // Asked for the resolved peer of every connection to a host the request did not name, before the
    // socket is opened.
    virtual bool admitsPeer(const QHostAddress& address, quint16 port) const;

    // Loopback, private, link-local, unique-local, carrier-grade NAT, multicast, broadcast or
    // unspecified, IPv4-mapped forms included.
    static bool isRestrictedAddress(const QHostAddress& address);
};

}  // namespace quenbrook::platform
