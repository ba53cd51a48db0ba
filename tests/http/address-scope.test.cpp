/*
 * Runs a table of literal addresses through AddressScope and checks the scope of each, and that
 * isPublic agrees with it. The rows cover both sides of several range edges, and IPv4 addresses
 * mapped into IPv6, which must get the scope of the IPv4 address they carry.
 */
#include "core/http/address-scope.h"

#include "test-environment.h"

#include <QHostAddress>
#include <QTest>

using Scope = AddressScope::Scope;
// Lets the enum travel as a QVariant through the table's column and back out with QFETCH.
Q_DECLARE_METATYPE(AddressScope::Scope)

class AddressScopeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scopeOfEachAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Scope>("scope");
        QTest::newRow("public v4") << "93.184.216.34" << Scope::Public;
        QTest::newRow("public v6") << "2606:2800:220:1::1" << Scope::Public;
        QTest::newRow("just outside 10/8") << "11.0.0.1" << Scope::Public;
        QTest::newRow("just outside 172.16/12") << "172.32.0.1" << Scope::Public;
        QTest::newRow("just outside 100.64/10") << "100.128.0.1" << Scope::Public;
        QTest::newRow("loopback") << "127.0.0.1" << Scope::Loopback;
        QTest::newRow("another loopback host") << "127.0.0.3" << Scope::Loopback;
        QTest::newRow("loopback v6") << "::1" << Scope::Loopback;
        QTest::newRow("10/8") << "10.20.30.40" << Scope::Private;
        QTest::newRow("172.16/12 low") << "172.16.0.1" << Scope::Private;
        QTest::newRow("172.16/12 high") << "172.31.255.254" << Scope::Private;
        QTest::newRow("192.168/16") << "192.168.1.1" << Scope::Private;
        QTest::newRow("carrier-grade NAT") << "100.64.0.1" << Scope::SharedCarrier;
        QTest::newRow("carrier-grade NAT high") << "100.127.255.254" << Scope::SharedCarrier;
        QTest::newRow("link-local v4") << "169.254.169.254" << Scope::LinkLocal;
        QTest::newRow("link-local v6") << "fe80::1" << Scope::LinkLocal;
        QTest::newRow("unique-local fc") << "fc00::1" << Scope::UniqueLocal;
        QTest::newRow("unique-local fd") << "fd12:3456::1" << Scope::UniqueLocal;
        QTest::newRow("unspecified v4") << "0.0.0.0" << Scope::Unspecified;
        QTest::newRow("this network") << "0.1.2.3" << Scope::Unspecified;
        QTest::newRow("unspecified v6") << "::" << Scope::Unspecified;
        QTest::newRow("multicast v4") << "239.255.255.250" << Scope::Multicast;
        QTest::newRow("multicast v6") << "ff02::1" << Scope::Multicast;
        QTest::newRow("v4-mapped loopback") << "::ffff:127.0.0.1" << Scope::Loopback;
        QTest::newRow("v4-mapped private") << "::ffff:192.168.0.10" << Scope::Private;
        QTest::newRow("v4-mapped link-local") << "::ffff:169.254.169.254" << Scope::LinkLocal;
        QTest::newRow("v4-mapped public") << "::ffff:93.184.216.34" << Scope::Public;
        // An empty string parses to a null QHostAddress, which must be reported as Invalid and so
        // not public.
        QTest::newRow("not an address") << "" << Scope::Invalid;
    }
    void scopeOfEachAddress()
    {
        QFETCH(QString, address);
        QFETCH(Scope, scope);
        const QHostAddress parsed(address);
        QCOMPARE(AddressScope::of(parsed), scope);
        QCOMPARE(AddressScope::isPublic(parsed), scope == Scope::Public);
    }
};

VANTLE_TEST_MAIN(AddressScopeTest)
#include "address-scope.test.moc"
