/*
 * Creates the default tunnel service, with options taken from the compiled build settings.
 */
#include "providers/server_providers.h"

#include "config/build_settings.h"
#include "services/tunnel_service.h"

std::shared_ptr<TunnelServiceBase> makeDefaultTunnelService()
{
    return std::make_shared<TunnelService>(TunnelService::defaultOptions(BuildSettings::compiled()));
}
