/*
 * Maps each TunnelStatus value to "TunnelStatus." followed by the value's name.
 */
#include "services/tunnel_status.h"

QString tunnelStatusText(TunnelStatus status)
{
    switch (status) {
    case TunnelStatus::disconnected: return QStringLiteral("TunnelStatus.disconnected");
    case TunnelStatus::connecting: return QStringLiteral("TunnelStatus.connecting");
    case TunnelStatus::connected: return QStringLiteral("TunnelStatus.connected");
    case TunnelStatus::switching: return QStringLiteral("TunnelStatus.switching");
    case TunnelStatus::disconnecting: return QStringLiteral("TunnelStatus.disconnecting");
    case TunnelStatus::error: return QStringLiteral("TunnelStatus.error");
    }
    // This is reached only by a value that matches no listed case, and such a value reads as
    // disconnected.
    return QStringLiteral("TunnelStatus.disconnected");
}
