#pragma once

class QHostAddress;

// Where a network address leads: the public internet, or a place only this machine or its own
// network reaches (the machine itself, a home or office network, a carrier's shared space). An
// address a third party chose is used only when it is public, so the app cannot be sent to a
// router's or a local service's page.
class AddressScope {
public:
    enum class Scope {
        Public,
        Loopback, // 127/8, ::1
        Private, // 10/8, 172.16/12, 192.168/16
        SharedCarrier, // 100.64/10
        LinkLocal, // 169.254/16, fe80::/10
        UniqueLocal, // fc00::/7
        Unspecified, // 0/8, ::
        Multicast, // 224/4, ff00::/8
        Invalid,
    };

    // An IPv6 address that carries an IPv4 one (::ffff:a.b.c.d) has the scope of the IPv4 address.
    static Scope of(const QHostAddress &address);
    static bool isPublic(const QHostAddress &address) { return of(address) == Scope::Public; }
};
