#pragma once

#include "services/connect_request.h"

class Container;

// The connect settings as the state entries hold them right now, read
// without waiting for anything: app routes, custom rules, LAN, PAC, proxy
// mode, the current value of the local rule-set paths (none while it has
// none), the service domains, the subscription's rules, TUN, the signed-in
// user's UUID ("" without one), unmatched traffic through the proxy and the
// enabled modules' rules. A caller that wants the rule-set paths loaded
// awaits their future first.
ConnectRequest readConnectRequest(Container &container);
