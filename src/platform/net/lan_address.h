#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

#include <optional>

// The address other devices of the local network reach this machine at: what
// the LAN-sharing block shows beside the shared proxy's port. Loopback, down
// and point-to-point interfaces, tunnel adapters (the client's own TUN
// interface among them) and link-local addresses cannot be reached from the
// Wi-Fi; a private-range address is preferred over any other one, and within
// a rank the interfaces' own order decides.
class LanAddress {
public:
    struct Interface {
        QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
        QNetworkInterface::InterfaceFlags flags;
        QList<QHostAddress> addresses;
    };

    // The IPv4 address in text form, or none.
    static std::optional<QString> pick(const QList<Interface> &interfaces);
    // The machine's interfaces in the platform's order.
    static QList<Interface> current();
};
