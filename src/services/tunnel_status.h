#pragma once

#include "services/proxy_mode.h"

#include <QString>

// State of the tunnel engine, in this order. The engine never sets switching;
// screens treat it as a state of its own.
enum class TunnelStatus { disconnected, connecting, connected, switching, disconnecting, error };

// Text form "TunnelStatus." followed by the value's name.
QString tunnelStatusText(TunnelStatus status);
