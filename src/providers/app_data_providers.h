#pragma once

// Every state entry of the application shell: the settings, the servers and
// the tunnel, and the account's content.
#include "providers/content_providers.h"
#include "providers/server_providers.h"
#include "providers/settings_providers.h"
