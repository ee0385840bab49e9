#pragma once

// Everything a provider file or a screen needs from the state container.
#include "state/async_notifier.h"
#include "state/async_value.h"
#include "state/change_notifier_provider.h"
#include "state/container.h"
#include "state/future_provider.h"
#include "state/notifier.h"
#include "state/provider.h"
#include "state/ref.h"
#include "state/state_provider.h"
