/*
 * Sorts an address into a scope by looking it up in a table of subnets, one table for each IP
 * family. Whatever no row covers counts as public, so a range missing from the tables is treated
 * as reachable internet.
 */
#include "core/http/address-scope.h"

#include <QHostAddress>
#include <array>

namespace {

using Scope = AddressScope::Scope;

struct Range {
    const char *subnet;
    Scope scope;
};

constexpr std::array ipv4Ranges {
    Range {"0.0.0.0/8", Scope::Unspecified},
    Range {"10.0.0.0/8", Scope::Private},
    Range {"100.64.0.0/10", Scope::SharedCarrier},
    Range {"127.0.0.0/8", Scope::Loopback},
    Range {"169.254.0.0/16", Scope::LinkLocal},
    Range {"172.16.0.0/12", Scope::Private},
    Range {"192.168.0.0/16", Scope::Private},
    Range {"224.0.0.0/4", Scope::Multicast},
};

constexpr std::array ipv6Ranges {
    Range {"::/128", Scope::Unspecified},
    Range {"::1/128", Scope::Loopback},
    Range {"fc00::/7", Scope::UniqueLocal},
    Range {"fe80::/10", Scope::LinkLocal},
    Range {"ff00::/8", Scope::Multicast},
};

template <std::size_t N> Scope scopeIn(const QHostAddress &address, const std::array<Range, N> &ranges)
{
    for (const Range &range : ranges) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(range.subnet))))
            return range.scope;
    }
    return Scope::Public;
}

} // namespace

AddressScope::Scope AddressScope::of(const QHostAddress &address)
{
    // Unset addresses are turned away before the lookup, where no match would mean Public.
    if (address.isNull())
        return Scope::Invalid;
    bool carriesIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&carriesIpv4);
    if (carriesIpv4)
        return scopeIn(QHostAddress(ipv4), ipv4Ranges);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return Scope::Invalid;
    return scopeIn(address, ipv6Ranges);
}
