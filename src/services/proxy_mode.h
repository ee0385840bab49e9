#pragma once

#include <QString>

// How unmatched and rule-matched traffic is routed; declaration order is part
// of the stored and shown forms.
enum class ProxyMode { rules, global, direct };

// Text form "ProxyMode." followed by the value's name.
inline QString proxyModeText(ProxyMode mode)
{
    switch (mode) {
    case ProxyMode::rules: return QStringLiteral("ProxyMode.rules");
    case ProxyMode::global: return QStringLiteral("ProxyMode.global");
    case ProxyMode::direct: return QStringLiteral("ProxyMode.direct");
    }
    return QStringLiteral("ProxyMode.rules");
}
