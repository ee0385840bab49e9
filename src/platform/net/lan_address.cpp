/*
 * Filters interface snapshots down to those other LAN hosts could reach, then returns the first
 * private IPv4 address, or else the first other usable IPv4 one.
 */
#include "platform/net/lan_address.h"

namespace {

bool reachable(const LanAddress::Interface &i)
{
    const auto f = i.flags;
    if (!f.testFlag(QNetworkInterface::IsUp) || !f.testFlag(QNetworkInterface::IsRunning))
        return false;
    // A loopback interface reaches only this machine, and a point-to-point link reaches only its
    // far end.
    if (f.testFlag(QNetworkInterface::IsLoopBack) || f.testFlag(QNetworkInterface::IsPointToPoint))
        return false;
    // tun/tap adapters, VPN and the core's own TUN interface.
    return i.type != QNetworkInterface::Loopback && i.type != QNetworkInterface::Virtual;
}

bool isPrivate(const QHostAddress &ip)
{
    return ip.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8) ||
           ip.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12) ||
           ip.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

} // namespace

std::optional<QString> LanAddress::pick(const QList<Interface> &interfaces)
{
    std::optional<QString> other;
    for (const Interface &i : interfaces) {
        if (!reachable(i))
            continue;
        for (const QHostAddress &ip : i.addresses) {
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            if (isPrivate(ip))
                return ip.toString();
            // Only the first non-private address is kept as the fallback.
            if (!other)
                other = ip.toString();
        }
    }
    return other;
}

// Copies each interface into a plain Interface value, so pick() works on data alone.
QList<LanAddress::Interface> LanAddress::current()
{
    QList<Interface> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        Interface i;
        i.type = iface.type();
        i.flags = iface.flags();
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            i.addresses.append(entry.ip());
        out.append(i);
    }
    return out;
}
