#include "providers/server_providers.h"

#include <stdexcept>

std::shared_ptr<TunnelServiceBase> makeDefaultTunnelService()
{
    throw std::logic_error("the tunnel engine is not built into this client yet");
}
