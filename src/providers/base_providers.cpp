/*
 * Defines the four base providers by name only; each needs a start-up override before it can be
 * read.
 */
#include "providers/base_providers.h"

Provider<std::shared_ptr<AuthStore>> authStoreProvider("authStoreProvider");
Provider<std::shared_ptr<PanelAdapter>> panelAdapterProvider("panelAdapterProvider");
Provider<std::shared_ptr<RemoteConfig>> remoteConfigProvider("remoteConfigProvider");
Provider<std::shared_ptr<PreferencesStore>> sharedPreferencesProvider("sharedPreferencesProvider");
