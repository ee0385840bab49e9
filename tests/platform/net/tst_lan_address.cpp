/*
 * Checks that LanAddress::pick, given hand-built interface descriptions, returns the address other
 * devices on the LAN should be given, or nothing. Each row of pick_data pairs an interface list
 * with the expected address, and pick compares the result. The rows cover loopback, the core's TUN
 * adapter, links that are down or unplugged, point-to-point VPNs, link-local, carrier-grade and
 * public IPv4, IPv6-only interfaces, and interface order.
 */
#include <QtTest>

#include "platform/net/lan_address.h"

// Registering the struct as a metatype is what lets QList<Iface> serve as a QTest data column.
Q_DECLARE_METATYPE(LanAddress::Interface)

// The LAN block tells other devices where the shared proxy is: an address
// they cannot reach (the core's TUN adapter, a VPN, a cable that is out, a
// link-local fallback) would send them nowhere.
class TestLanAddress : public QObject {
    Q_OBJECT

    using Iface = LanAddress::Interface;

    // The default flags are up and running, so a row passes flags only when it describes a link
    // that is down, loopback or point-to-point; the strings become addresses in the order given.
    static Iface iface(QNetworkInterface::InterfaceType type, const QStringList &ips,
                       QNetworkInterface::InterfaceFlags flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning)
    {
        Iface i;
        i.type = type;
        i.flags = flags;
        for (const QString &ip : ips)
            i.addresses << QHostAddress(ip);
        return i;
    }

private Q_SLOTS:
    void pick_data()
    {
        using N = QNetworkInterface;
        QTest::addColumn<QList<Iface>>("interfaces");
        QTest::addColumn<QString>("expected"); // "" for none

        const Iface loop = iface(N::Loopback, {"127.0.0.1", "::1"}, N::IsUp | N::IsRunning | N::IsLoopBack);
        // The IPv6 link-local address comes first, so every row using wifi also checks that the
        // IPv4 address behind it is the one chosen.
        const Iface wifi = iface(N::Wifi, {"fe80::1", "192.168.1.23"});
        const Iface tun = iface(N::Virtual, {"172.19.0.1"}, N::IsUp | N::IsRunning | N::IsPointToPoint);

        QTest::newRow("wifi after loopback") << QList<Iface>{loop, wifi} << "192.168.1.23";
        QTest::newRow("only loopback") << QList<Iface>{loop} << "";
        QTest::newRow("nothing") << QList<Iface>{} << "";
        // The TUN adapter comes before wifi and has a private address, yet wifi's address is
        // expected: its point-to-point flag rules it out.
        QTest::newRow("the core's TUN adapter comes first") << QList<Iface>{loop, tun, wifi} << "192.168.1.23";
        QTest::newRow("only the TUN adapter") << QList<Iface>{loop, tun} << "";
        // IsUp without IsRunning stands for a lost carrier; the empty flags in the next row stand
        // for a link that is down.
        QTest::newRow("cable unplugged") << QList<Iface>{iface(N::Ethernet, {"10.0.0.5"}, N::IsUp), wifi}
                                         << "192.168.1.23";
        QTest::newRow("interface down") << QList<Iface>{iface(N::Ethernet, {"10.0.0.5"}, {}), wifi} << "192.168.1.23";
        QTest::newRow("point-to-point VPN")
            << QList<Iface>{iface(N::Ppp, {"10.8.0.2"}, N::IsUp | N::IsRunning | N::IsPointToPoint), wifi}
            << "192.168.1.23";
        QTest::newRow("link-local fallback skipped")
            << QList<Iface>{iface(N::Ethernet, {"169.254.10.2"}), wifi} << "192.168.1.23";
        QTest::newRow("private preferred over carrier-grade range")
            << QList<Iface>{iface(N::Ethernet, {"100.72.1.9"}), iface(N::Ethernet, {"172.20.3.4"})} << "172.20.3.4";
        QTest::newRow("public address when nothing private")
            << QList<Iface>{loop, iface(N::Ethernet, {"203.0.113.7"})} << "203.0.113.7";
        QTest::newRow("IPv6 only") << QList<Iface>{iface(N::Ethernet, {"2001:db8::5"})} << "";
        QTest::newRow("first private in interface order")
            << QList<Iface>{iface(N::Ethernet, {"10.1.2.3"}), wifi} << "10.1.2.3";
    }
    void pick()
    {
        QFETCH(QList<Iface>, interfaces);
        QFETCH(QString, expected);
        // value_or(QString()) turns "no address" into the empty string the rows expect.
        QCOMPARE(LanAddress::pick(interfaces).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestLanAddress)
#include "tst_lan_address.moc"
